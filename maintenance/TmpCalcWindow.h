#pragma once
// TMPCALC, the "Tempolatrice": the duration adding machine with its paper
// tape, a child window of the main window that closes only through OFF.
#include "maintenance/TimeCalculator.h"
#include "widgets/WindowBase.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace vdz {

class TMPCALC : public ListWindow {
  Q_OBJECT
public:
  TMPCALC();

  // The step of the calculator with the fields' entry, then the tape shown,
  // the fields emptied and the focus in the hours.
  void CALCT(const std::string &op);
  const TimeCalculator &calculator() const { return calc_; }

  QLineEdit *CORE = nullptr;
  QLabel *FIXEDTEXT7 = nullptr;
  QLineEdit *CMIN = nullptr;
  QLabel *FIXEDTEXT8 = nullptr;
  QLineEdit *CSEC = nullptr;
  QPushButton *TOT = nullptr;
  QPushButton *PIU = nullptr;
  QPushButton *MENO = nullptr;
  QPushButton *ABBANDONA = nullptr;
  QPushButton *CLS = nullptr;
  QListWidget *LWCALC = nullptr;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void EDITCHANGE(QLineEdit *field);
  void showTape();

  TimeCalculator calc_;
};

// The window class "TMPCALC" of the main window's menu.
void registerTimeCalculatorWindow();

} // namespace vdz
