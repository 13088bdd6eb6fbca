#pragma once
// PRMENB, the monthly summary per job order: one landscape line per run of
// an employee's records on a job order, with his paid hours of every day and
// the line total; a page group for every job order and company, a total line
// per job order.
#include "reports/ReportFrame.h"
#include "reports/TotalsData.h"

#include <string>
#include <vector>

namespace vdz::reports {

class PRMENB : public REPORTFRAME {
public:
  explicit PRMENB(std::string fontDir);

  // Writes the whole document to `file`, after deleting any old copy. TRUE
  // only when the file was written whole. Without rows there is no month to
  // draw: nothing is written and the answer is FALSE.
  [[nodiscard]] bool STPDF(const std::string &file, const std::vector<RIGACOMM> &rows, const OPZCOMM &options);

  double dayWidth() const { return dayWidth_; }

protected:
  std::vector<std::string> TITLES() override;
  void COLUMNHEADINGS() override;

private:
  void line(const RIGACOMM &row);
  void totalLine(const std::string &label);
  bool weekend(int day) const;

  OPZCOMM options_;
  std::string jobOrder_;
  std::string company_;
  int days_ = 0;
  double dayWidth_ = 0;
  std::string lineTotal_;
  std::string jobOrderTotal_;
};

} // namespace vdz::reports
