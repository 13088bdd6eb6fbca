#pragma once
// MAOP, the employee list "Addetti": name, department, rights of the linked
// operator and telephone; searches by name and department; the employee
// form, the deletion and the badge dialog. A department head sees only his
// department and can neither add nor delete.
#include <QWidget>

#include "registry/Employees.h"
#include "widgets/WindowBase.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFrame;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace vdz {

class DATABROWSER;

class MAOP : public ListWindow {
  Q_OBJECT
public:
  explicit MAOP(QWidget *shell);
  ~MAOP() override;

  void POSTINIT();
  void NUOVO();
  void MODIFICA();
  void ELIMINA();
  void STAMPA();
  void ABBANDONA();
  // A search edit's text changed.
  void EDITCHANGE(QLineEdit *edit);

  tables::TableServer &server() { return *maccop_; }
  const EmployeeScope &scope() const { return scope_; }
  const std::string &mode() const { return mode_; }

  QGroupBox *GB1 = nullptr;
  QPushButton *AIUTOBUTTON = nullptr;     // id 101
  QPushButton *STAMPABUTTON = nullptr;    // id 107
  QPushButton *NUOVOBUTTON = nullptr;     // id 102
  QPushButton *MODIFICABUTTON = nullptr;  // id 103
  QPushButton *ELIMINABUTTON = nullptr;   // id 104
  QPushButton *ABBANDONABUTTON = nullptr; // id 105
  QFrame *AREA = nullptr;                 // id 106
  QLineEdit *CNOME = nullptr;             // id 108
  QLineEdit *CREP = nullptr;              // id 109
  DATABROWSER *MAOPBROWSE = nullptr;

private:
  void EDITFORM();
  void seek(const EmployeeSeek &where);

  QWidget *shell_;
  std::unique_ptr<tables::MACCOP> maccop_;
  std::shared_ptr<OperatorRights> rights_;
  EmployeeScope scope_;
  std::string mode_ = "S";
};

// Makes "&Addetti" live: window class "MAOP".
void registerEmployeeWindows();

} // namespace vdz
