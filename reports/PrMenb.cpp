#include "reports/PrMenb.h"

#include "platform/date.h"
#include "platform/fsutil.h"
#include "platform/xbase.h"
#include "shell/services/HourTexts.h"
#include "shell/services/Log.h"

#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace vdz::reports {
namespace {

constexpr double kNameX = 10;
constexpr double kNameWidth = 25;
constexpr double kDaysX = 35;
constexpr double kDaysSpan = 239;
constexpr double kTotalWidth = 12;
constexpr double kLine = 5;
// No job order text equals it, so the first row always opens a group.
constexpr const char *kNoJobOrderYet = "u##?'!1)";

} // namespace

PRMENB::PRMENB(std::string fontDir) : REPORTFRAME("L", std::move(fontDir), landscapeFrame(7, 8)) {}

bool PRMENB::weekend(int day) const {
  const int wd = Date::fromYmd(options_.year, options_.month, day).dayOfWeek();
  return wd == 1 || wd == 7;
}

std::vector<std::string> PRMENB::TITLES() {
  return {"Riepilogo Mensile presenze " + RTrim(jobOrder_), options_.title};
}

void PRMENB::COLUMNHEADINGS() {
  const double top = GETY();
  SETFONT("Arial", "B", 10);
  CELL(kNameWidth, 2 * kLine, "Addetto", 1, 0, "C");
  FITCELL(dayWidth_ * days_, kLine, "Ore giornaliere " + AllTrim(company_), 1, 0, "C");
  CELL(kTotalWidth, 2 * kLine, "Totale", 1, 1, "C");
  SETFILLCOLOR(255, 255, 0);
  SETXY(kDaysX, top + kLine);
  for (int d = 1; d <= days_; ++d) {
    if (weekend(d))
      RECT(kDaysX + dayWidth_ * (d - 1), top + kLine, dayWidth_, kLine, "F");
    CELL(dayWidth_, kLine, std::to_string(d), 1, 0, "C");
  }
  LN(kLine);
  SETFONT("Times", "", 7);
}

void PRMENB::totalLine(const std::string &label) {
  FITCELL(kNameWidth + dayWidth_ * days_, kLine, label, 0, 0, "R");
  CELL(kTotalWidth, kLine, jobOrderTotal_, 1, 1, "R");
}

void PRMENB::line(const RIGACOMM &row) {
  // The name cell comes first: a line that does not fit moves whole.
  // A name too long for the cell even when set smaller makes the row taller,
  // so that every name prints whole and no two read alike.
  SETX(kNameX);
  const std::string name = RTrim(row.name);
  const double h = std::max(kLine, FITHEIGHT(kNameWidth, name));
  FITCELL(kNameWidth, h, name, 1, 0, "");
  SETFILLCOLOR(255, 255, 0);
  for (int d = 1; d <= days_; ++d) {
    if (weekend(d))
      RECT(kDaysX + dayWidth_ * (d - 1), GETY(), dayWidth_, h, "F");
    const std::optional<std::string> &value = row.days[size_t(d - 1)];
    if (value)
      lineTotal_ = SUMORE(lineTotal_, *value, true);
    CELL(dayWidth_, h, RTrim(value.value_or(std::string())), 1, 0, "R");
  }
  CELL(kTotalWidth, h, lineTotal_, 1, 1, "R");
  jobOrderTotal_ = SUMORE(jobOrderTotal_, lineTotal_, true);
  lineTotal_.clear();
}

bool PRMENB::STPDF(const std::string &file, const std::vector<RIGACOMM> &rows, const OPZCOMM &options) {
  options_ = options;
  lineTotal_.clear();
  jobOrderTotal_.clear();
  jobOrder_ = kNoJobOrderYet;
  company_.clear();
  if (rows.empty()) {
    // An old report of this name must not pass for this run's; a file that
    // cannot be removed is named in the log.
    if (!fsutil::removeFile(file))
      LOGG("e", "Rapporto " + file + " non rimosso: " + std::strerror(errno));
    return false;
  }
  days_ = int(rows.front().days.size());
  dayWidth_ = kDaysSpan / days_;
  return MAKEPDF(file, [&] {
    OPEN();
    for (const RIGACOMM &row : rows) {
      if (jobOrder_ != row.jobOrder || company_ != row.company) {
        if (jobOrder_ != row.jobOrder) {
          if (jobOrder_ != kNoJobOrderYet)
            totalLine("Totale  " + RTrim(jobOrder_) + "   ");
          jobOrder_ = row.jobOrder;
          jobOrderTotal_.clear();
        }
        company_ = row.company;
        ADDPAGE();
      }
      line(row);
    }
    totalLine("Totali        ");
  });
}

} // namespace vdz::reports
