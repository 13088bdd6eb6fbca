#pragma once
// PRMENS, the monthly summary per employee: one page group per company, a
// block per employee with the recorded hours of every day on one line and
// the paid hours with the justification items in a band below, the
// employee's totals at the right, and after each company its pay summary.
// In the export form (the copy that goes with the payroll file) hours show
// as decimal numbers and codes as the payroll office's codes.
#include "reports/MonthlyData.h"
#include "reports/ReportFrame.h"
#include "tables/TableServer.h"

#include <memory>
#include <string>
#include <vector>

namespace vdz::reports {

// A justification code's total within an employee or a company.
struct TOTGIUST {
  std::string code;
  std::string desc;
  std::string hours;
};

class PRMENS : public REPORTFRAME {
public:
  explicit PRMENS(std::string fontDir);
  ~PRMENS() override;

  // Writes the whole report to `file`. TRUE only when the file was written
  // whole; a writer failure has shown its box and left no file. Without rows
  // there is nothing to print: no file, and a warning says so.
  [[nodiscard]] bool STPDF(const std::string &file, const std::vector<RIGAMESE> &rows, const OPZMESE &options);

  // Landscape geometry, in millimetres.
  static constexpr double kNameWidth = 18;
  static constexpr double kDaysWidth = 235;
  static constexpr double kTotalsUnit = 8;
  static constexpr double kPageBottom = 198; // blocks end above this
  double dayWidth() const { return dayWidth_; }

protected:
  std::vector<std::string> TITLES() override;
  void COLUMNHEADINGS() override;
  // The pay summary of one company at the cursor.
  void SUBPDF(double y, const std::string &companyPaid, const std::vector<TOTGIUST> &summary,
              const std::string &company);

private:
  void block(const RIGAMESE &row, const std::vector<RIGAGIUST> &items);
  void fillDay(int day, double y, double h);
  // A line of the totals column: a label and its hours.
  void totalLine(const std::string &label, const std::string &value);
  std::string hoursForm(const std::string &hours) const;
  std::string codeForm(const std::string &code);

  std::string period_;
  std::string company_;
  int days_ = 0;
  double dayWidth_ = 0;
  int month_ = 0;
  int year_ = 0;
  bool exportForm_ = false;
  std::vector<int> dayColour_; // per day: 0 none, 1 weekend, 2 holiday
  std::unique_ptr<tables::CAAS> caas_;
  std::string companyPaid_;
  std::vector<TOTGIUST> summary_;
};

} // namespace vdz::reports
