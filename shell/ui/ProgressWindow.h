#pragma once
// The face of the progress window: a small dialog with a caption, one line of
// text and a bar, modal to the window that was active when it opened, so
// that the operator cannot start anything else while the pending events that
// each move of the bar lets run are handled.
#include "shell/services/Progress.h"

#include <QDialog>

class QLabel;
class QProgressBar;

namespace vdz {

class ProgressWindow : public QDialog, public PROGWIN {
  Q_OBJECT
public:
  // Modal to `modalTo`'s window when given (it does not own the dialog),
  // else to the whole application.
  explicit ProgressWindow(QWidget *modalTo = nullptr);

  void Show() override;
  void SetCaption(std::string_view caption) override;
  void SetMessage(std::string_view text) override;

  QLabel *messageLabel() const { return message_; }
  QProgressBar *progressBar() const { return bar_; }

protected:
  void BarChanged(BarChange what) override;
  // The operation owns the window: neither Esc nor the window manager closes it.
  void reject() override {}
  void closeEvent(QCloseEvent *event) override;

private:
  QLabel *message_;
  QProgressBar *bar_;
};

// Makes NewPROGWIN() give ProgressWindow dialogs (the program calls it once).
void installProgressWindows();

} // namespace vdz
