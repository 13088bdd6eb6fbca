#pragma once
// RICALC, the recalculation dialog: a period and an employee (or all of
// them), a confirmation that says what will be lost, then the hour
// computation over that period.
#include <QDialog>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vdz {

class Date;

// The computation the dialog runs on confirmation: the start date, the end
// date and the employee name (empty for every employee).
using RecalcRun = std::function<void(const Date &first, const Date &last, std::string_view name)>;
// Replaces the computation (tests); an empty function restores CALCORE.
void setRecalcRun(RecalcRun run);

class RICALC : public QDialog {
  Q_OBJECT
public:
  explicit RICALC(QWidget *owner);

  // Builds the employee list.
  void PREINIT();
  // Dates from the first of this month to today, every employee.
  void POSTINIT();
  // Checks the dates, asks, and runs the computation.
  void CONFERMA();
  void ANNULLA();
  void AIUTO();

  const std::vector<std::string> &employees() const { return employees_; }

  QGroupBox *GB1 = nullptr;
  QPushButton *AIUTOBUTTON = nullptr;    // id 109, "AIUTO"
  QPushButton *CONFERMABUTTON = nullptr; // id 107, "CONFERMA"
  QPushButton *ANNULLABUTTON = nullptr;  // id 108, "ANNULLA"
  QLabel *SCDAL = nullptr;
  QLineEdit *CFROMDATA = nullptr;
  QLabel *SCAL = nullptr;
  QLineEdit *CTODATA = nullptr;
  QLabel *SC_NOME = nullptr;
  QComboBox *CBNOME = nullptr;

public slots:
  // Escape and the frame keep the dialog open while a computation runs.
  void reject() override;

private:
  std::vector<std::string> employees_;
  bool running_ = false;
};

// Makes the menu command "&Ricalcolo Ore" live: window class "RICALC".
void registerRecalcWindows();

} // namespace vdz
