#pragma once
// PRESFORM, the attendance record form as a modal dialog over a PresForm:
// its controls show the form's values and hand each choice back to it.
// A Qt header first: moc reads the engine's <compare> only after one.
#include "widgets/WindowBase.h"

#include "attendance/PresForm.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vdz {

class PRESFORM : public FormWindow {
  Q_OBJECT
public:
  PRESFORM(QWidget *owner, tables::ROVU &server, std::string mode, std::vector<VOCECOMM> jobOrders,
           const Date &day, std::string preset = {});

  PresForm &form() { return form_; }

  void SALVA();
  void ABBANDONA();

  QPushButton *AIUTOBUTTON, *SALVABUTTON, *ABBANDONABUTTON;
  QComboBox *CBNOME, *CBCOMM, *CBGIUST;
  QLineEdit *CCOD, *CCOMM, *CLINEA, *CCAT, *CCANT, *CGIASS, *CFROMDATA, *CTODATA, *CORE, *CMIN, *COREC, *CMINC;
  QCheckBox *CBASS;
  QLabel *FTPRO, *FTAL;

private:
  void showValues();
  void readTyped();
  void enableJustification();

  PresForm form_;
  bool showing_ = false;
};

} // namespace vdz
