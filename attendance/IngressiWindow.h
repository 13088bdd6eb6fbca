#pragma once
// INGRESSI, the punch viewer "Ingressi e Uscite": the punches of one day,
// of every employee or of one, in a read-only browse; a department head
// sees only the department's. Stampa hands the day and the employee to the
// punch report dialog.
#include <QWidget>

#include "attendance/Ingressi.h"
#include "widgets/WindowBase.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;

namespace vdz {

class DATABROWSER;

// Opens the punch report dialog on the viewer's punch table with a day and
// an employee ("" for all). Registered by the reports; without one, Stampa
// only logs that the command is not available.
using IngrestaOpener =
    std::function<void(QWidget *owner, tables::TableServer &mopers, const Date &date, const std::string &name)>;
void setIngrestaOpener(IngrestaOpener opener);

class INGRESSI : public ListWindow {
  Q_OBJECT
public:
  INGRESSI();
  ~INGRESSI() override;

  void PREINIT();
  void POSTINIT();
  // The picker's date became the shown date.
  void DATETIMESELECTIONCHANGED();
  // A name (or "Tutti") was chosen.
  void LISTBOXSELECT();
  void STAMPA();
  void ABBANDONA();

  const PunchView &view() const { return view_; }
  tables::TableServer &server() { return *mopers_; }
  const std::vector<std::string> &names() const { return names_; }

  QGroupBox *GB1 = nullptr;
  QPushButton *AIUTOBUTTON = nullptr;     // id 107
  QDateEdit *CPDATA = nullptr;            // id 100
  QLabel *SC_NOME = nullptr;              // id 104
  QComboBox *CBNOME = nullptr;            // id 101
  QPushButton *STAMPABUTTON = nullptr;    // id 106
  QPushButton *ABBANDONABUTTON = nullptr; // id 102
  QFrame *AREA = nullptr;                 // id 105
  DATABROWSER *INGRESSIBROW = nullptr;

private:
  void showView();
  void tellReadFailure();

  std::unique_ptr<tables::MOPERS> mopers_;
  std::vector<std::string> names_;
  std::vector<SpecialExit> exits_;
  PunchView view_;
  std::string damageShown_; // the bag's failure already told
};

// Makes "&Ingressi" and "&Verifica settimanale" live: window classes
// "INGRESSI" and "VERISETT".
void registerAttendanceCheckWindows();

} // namespace vdz
