/*
 * Declares the two department windows: REPARTI, a ListWindow that owns the REP server and the
 * browse over it, and REPFORM, a FormWindow wrapping one DepartmentForm. The widget pointers are
 * public so that other code can reach them directly.
 */
#pragma once
// REPARTI, the department list "Reparti" over REP, and REPFORM, the form
// that adds a department or changes its head.
#include <QWidget>

#include "widgets/WindowBase.h"

#include "registry/Departments.h"

#include <memory>
#include <string>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vdz {

class DATABROWSER;

class REPFORM : public FormWindow {
  Q_OBJECT
public:
  REPFORM(QWidget *owner, tables::REP &server, std::string mode);

  // Gives callers the DepartmentForm the window drives, for example to read its values after exec
  // has returned.
  DepartmentForm &form() { return form_; }
  void SALVA();
  void ABBANDONA();

  QGroupBox *GB1;
  QPushButton *AIUTOBUTTON, *SALVABUTTON, *ABBANDONABUTTON;
  QLabel *FTREP, *FTCAPOR;
  QLineEdit *CREP;
  QComboBox *CBCAPO;

private:
  // Constructed and destroyed with the window; its values reach the widgets only once, in the
  // constructor.
  DepartmentForm form_;
};

class REPARTI : public ListWindow {
  Q_OBJECT
public:
  REPARTI();
  ~REPARTI() override;

  void NUOVO();
  void MODIFICA();
  void ELIMINA();
  void ABBANDONA();

  tables::REP &server() { return *server_; }

  QGroupBox *GB1 = nullptr;
  QPushButton *AIUTOBUTTON = nullptr, *NUOVOBUTTON = nullptr, *MODIFICABUTTON = nullptr,
              *ELIMINABUTTON = nullptr, *ABBANDONABUTTON = nullptr;
  QFrame *AREA = nullptr;
  DATABROWSER *REPBROW = nullptr;

private:
  void EDITFORM(const std::string &mode);

  // Created in the constructor; server() dereferences it, so it is only usable once construction
  // has finished.
  std::unique_ptr<tables::REP> server_;
};

} // namespace vdz
