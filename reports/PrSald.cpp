/*
 * Draws the two totals reports on one shared portrait frame. TotalsReport supplies the titles and
 * headings from options_, plus the framed body line and the closing total line. PRSALD prints one
 * line per row and adds it to a grand total with SUMORE. PRSALDC prints consecutive rows of one
 * site as a run, closes each run with a subtotal line that is also added to the grand total, and
 * ends with the grand total.
 */
#include "reports/PrSald.h"

#include "platform/xbase.h"
#include "shell/services/HourTexts.h"

namespace vdz::reports {
namespace {

constexpr double kTextWidth = 160;
constexpr double kHoursWidth = 30;
constexpr double kLine = 5;

} // namespace

TotalsReport::TotalsReport(std::string fontDir) : REPORTFRAME("P", std::move(fontDir), portraitFrame(10, 10, 8)) {}

std::vector<std::string> TotalsReport::TITLES() { return {"Totali ore per " + options_.label, options_.period}; }

void TotalsReport::COLUMNHEADINGS() {
  SETFONT("Arial", "B", 10);
  FITCELL(kTextWidth, kLine, AllTrim(firstHeading()), 1, 0, "C");
  CELL(kHoursWidth, kLine, "Ore", 1, 1, "C");
  SETFONT("Times", "", 10);
}

void TotalsReport::bodyLine(const std::string &text, const std::string &hours) {
  FITCELL(kTextWidth, kLine, RTrim(text), 1, 0, "L");
  CELL(kHoursWidth, kLine, RTrim(hours), 1, 1, "R");
}

void TotalsReport::totalLine(const std::string &hours) {
  CELL(kTextWidth, kLine, "Totale", 0, 0, "R");
  CELL(kHoursWidth, kLine, RTrim(hours), 0, 1, "R");
}

bool PRSALD::STPDF(const std::string &file, const std::vector<RIGATOT> &rows, const OPZTOT &options) {
  // Set before MAKEPDF because TITLES and COLUMNHEADINGS read options_ while the pages are being
  // made.
  options_ = options;
  return MAKEPDF(file, [&] {
    std::string total;
    OPEN();
    ADDPAGE();
    for (const RIGATOT &row : rows) {
      bodyLine(row.group, row.hours);
      total = SUMORE(total, row.hours, true);
    }
    totalLine(total);
  });
}

void PRSALDC::closeSite(const std::string &site, std::string &subtotal, std::string &total) {
  SETX(90);
  FITCELL(80, kLine, "Totale ore " + RTrim(site), 0, 0, "L");
  CELL(kHoursWidth, kLine, RTrim(subtotal), 0, 1, "R");
  total = SUMORE(total, subtotal, true);
  // Resetting to "00:00" makes the next run's subtotal start from zero.
  subtotal = "00:00";
  LN(kLine);
}

bool PRSALDC::STPDF(const std::string &file, const std::vector<RIGASEDE> &rows, const OPZTOT &options) {
  options_ = options;
  return MAKEPDF(file, [&] {
    std::string site, subtotal, total;
    OPEN();
    ADDPAGE();
    // A site group is a run of rows of one site: a site met again after
    // another one opens a group of its own.
    for (size_t i = 0; i < rows.size(); ++i) {
      const RIGASEDE &row = rows[i];
      if (row.site != site) {
        // The first row has no earlier run to close.
        if (i > 0)
          closeSite(site, subtotal, total);
        site = row.site;
        FITCELL(0, kLine, AllTrim(site), 0, 1, "C");
      }
      bodyLine(row.name, row.hours);
      subtotal = SUMORE(subtotal, row.hours, true);
    }
    // The last run has no site change after it, so it is closed here.
    closeSite(site, subtotal, total);
    totalLine(total);
  });
}

} // namespace vdz::reports
