#pragma once
// UPG, the updater's only window: it runs the update by itself, shows one
// status text and the download's progress, and ends with an OK button.
#include "updater/Vodrik.h"

#include <QDialog>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vdz {
struct QlFtpOwner;
}

namespace vdz::vodrik {

class UPG : public QDialog {
  Q_OBJECT
public:
  explicit UPG(RunParams params, QWidget *owner = nullptr);
  ~UPG() override;

  // Caption and first status; the update starts once the window runs.
  void POSTINIT();
  void UPSTART();
  void ABBANDONA();

  const Result &outcome() const { return result_; }

  QLabel *FT1 = nullptr;
  QPushButton *UPSTARTBUTTON = nullptr;
  QPushButton *ABBANDONABUTTON = nullptr;
  QProgressBar *FTPPROGRESS = nullptr;

public slots:
  // Escape and the frame do nothing while the update runs.
  void reject() override;

private:
  void setStatus(const std::string &text);

  RunParams params_;
  Result result_;
  bool running_ = false;
  struct Bar;
  std::unique_ptr<Bar> bar_;
  std::shared_ptr<QlFtpOwner> ftpOwner_;
};

} // namespace vdz::vodrik
