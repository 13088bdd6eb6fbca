#pragma once
// VERISETT, the weekly check "Verifica settimanale": a week of recorded
// hours per employee in a list, the selected employee's corrected hours in
// seven edits that a department head may change (written when an edit is
// left), the moves between weeks, and the week's report printed or shown.
#include <QWidget>

#include "attendance/WeeklyCheck.h"
#include "widgets/WindowBase.h"

#include <array>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace vdz {
namespace widgets {
class TOLVANESLE;
}

class VERISETT : public ListWindow {
  Q_OBJECT
public:
  // Works on `server` when given, else on an attendance table of its own.
  explicit VERISETT(tables::TableServer *server = nullptr);
  ~VERISETT() override;

  WeeklyCheck &check() { return *check_; }

  void POSTINIT();
  // Rebuilds the list for the check's week: `first` creates the columns.
  void COMPILA(bool first);
  void LISTVIEWITEMCHANGED();
  void PBPRE();
  void PBSUC();
  // Writes the report and prints it, or shows it with `preview`; then closes.
  void STAMPA(bool preview = false);
  void PREVIEW() { STAMPA(true); }
  void ABBANDONA();

  QGroupBox *GB1 = nullptr;
  QPushButton *AIUTOBUTTON = nullptr;
  QPushButton *ABBANDONABUTTON = nullptr;
  QTreeWidget *LVSETT = nullptr;
  QLineEdit *CADD = nullptr;
  std::array<widgets::TOLVANESLE *, 7> DAYS{}; // CLUN .. CDOM
  QPushButton *PBPREBUTTON = nullptr;
  QPushButton *PBSUCBUTTON = nullptr;
  QLabel *FTSETT = nullptr;
  QPushButton *STAMPABUTTON = nullptr;
  QPushButton *PREVIEWBUTTON = nullptr;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void fillList();
  void showCurrent();
  void showDay(int day);
  void dayLeft(int day);

  std::unique_ptr<tables::TableServer> ownServer_;
  std::unique_ptr<WeeklyCheck> check_;
  // What each day edit showed when it was filled: a change is a difference.
  std::array<QString, 7> shown_;
  bool filling_ = false;
};

} // namespace vdz
