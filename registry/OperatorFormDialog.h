#pragma once
// OPERATORI_FORM, the operator form as a modal dialog over an OperatorForm:
// its controls show the form's values and hand what is typed back to it.
// A Qt header first: moc reads the engine's <compare> only after one.
#include "widgets/WindowBase.h"

#include "registry/Operators.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vdz {

class OPERATORI_FORM : public FormWindow {
  Q_OBJECT
public:
  OPERATORI_FORM(QWidget *owner, tables::OPER &server, std::string mode);

  OperatorForm &form() { return form_; }

  void SALVA();
  void ABBANDONA();

  QGroupBox *GB1, *BBPSW, *GBDIR;
  QPushButton *AIUTOBUTTON, *SALVABUTTON, *ABBANDONABUTTON;
  QLabel *SC_OPERATORE, *SC_COD, *FT2PSW;
  QLineEdit *COPERATORE, *CCOD, *CPSW, *C2PSW;
  QComboBox *CBDIRITTI;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void showValues();
  void readTyped();

  OperatorForm form_;
};

} // namespace vdz
