#pragma once
// The period totals: PRSALD one portrait line per job order, line or
// company; PRSALDC one line per employee, grouped by site with a subtotal
// per run of rows of one site.
#include "reports/ReportFrame.h"
#include "reports/TotalsData.h"

#include <string>
#include <vector>

namespace vdz::reports {

// The frame and headings both totals reports share.
class TotalsReport : public REPORTFRAME {
public:
  explicit TotalsReport(std::string fontDir);

protected:
  std::vector<std::string> TITLES() override;
  void COLUMNHEADINGS() override;
  // The first column's heading.
  virtual std::string firstHeading() const = 0;

  // A framed body line: text left, hours right.
  void bodyLine(const std::string &text, const std::string &hours);
  // The closing line "Totale" and its sum, without frame.
  void totalLine(const std::string &hours);

  OPZTOT options_;
};

class PRSALD : public TotalsReport {
public:
  using TotalsReport::TotalsReport;
  // Writes the whole document to `file`, after deleting any old copy. TRUE
  // only when the file was written whole.
  [[nodiscard]] bool STPDF(const std::string &file, const std::vector<RIGATOT> &rows, const OPZTOT &options);

protected:
  std::string firstHeading() const override { return options_.label; }
};

class PRSALDC : public TotalsReport {
public:
  using TotalsReport::TotalsReport;
  [[nodiscard]] bool STPDF(const std::string &file, const std::vector<RIGASEDE> &rows, const OPZTOT &options);

protected:
  std::string firstHeading() const override { return "Addetto"; }

private:
  void closeSite(const std::string &site, std::string &subtotal, std::string &total);
};

} // namespace vdz::reports
