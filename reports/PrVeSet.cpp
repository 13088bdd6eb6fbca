#include "reports/PrVeSet.h"

#include "platform/xbase.h"
#include "shell/services/HourTexts.h"

namespace vdz::reports {
namespace {

constexpr const char *kDayNames[7] = {"Lunedì ",  "Martedì ", "Mercoledì ", "Giovedì ",
                                      "Venerdì ", "Sabato ",  "Domenica "};

// Columns of a block, in millimetres from the left edge.
constexpr double kDaysX = 70;
constexpr double kTotalsX = 245;
constexpr double kNameWidth = 60;
constexpr double kDayWidth = 25;
constexpr double kTotalsWidth = 40;
constexpr double kLabelWidth = 15;
constexpr double kLine = 5;

// The week's hours added up; an empty value counts as nothing.
std::string weekTotal(const std::array<std::string, 7> &hours) {
  std::string total;
  for (const std::string &h : hours)
    total = SUMORE(total, h, true);
  return total;
}

} // namespace

std::array<std::string, 7> weekHeadings(const Date &monday) {
  std::array<std::string, 7> out;
  for (int d = 0; d < 7; ++d)
    out[d] = kDayNames[d] + std::to_string((monday + d).day());
  return out;
}

PRVESET::PRVESET(std::string fontDir) : REPORTFRAME("L", std::move(fontDir), landscapeFrame(7, 5)) {}

std::vector<std::string> PRVESET::TITLES() {
  return {"Verifica settimanale dal " + options_.start.text() + "   al " + options_.end.text() + options_.subtitle};
}

void PRVESET::COLUMNHEADINGS() {
  SETFONT("Arial", "", 10);
  CELL(kNameWidth, kLine, "Addetto", 1, 0, "C");
  for (const std::string &h : weekHeadings(options_.start))
    FITCELL(kDayWidth, kLine, h, 1, 0, "C");
  CELL(kTotalsWidth, kLine, "Settimanale", 1, 1, "C");
  SETFONT("Times", "", 10);
}

void PRVESET::block(const RIGASETT &row) {
  const std::string recorded = weekTotal(row.ore);
  const std::string corrected = weekTotal(row.orer);
  // The name cell is the tallest of the block and comes first: a block that
  // does not fit moves whole to the next page.
  FITCELL(kNameWidth, 2 * kLine, AllTrim(row.text), 1, 0, "");
  for (const std::string &h : row.ore)
    CELL(kDayWidth, kLine, h, 1, 0, "C");
  RECT(kTotalsX, GETY(), kTotalsWidth, 2 * kLine);
  CELL(kLabelWidth, kLine, "Rilevate", 0, 0, "");
  CELL(kTotalsWidth - kLabelWidth, kLine, recorded, 0, 1, "R");
  SETX(kDaysX);
  for (const std::string &h : row.orer)
    CELL(kDayWidth, kLine, h, 1, 0, "C");
  CELL(kLabelWidth, kLine, "Corrette", 0, 0, "");
  CELL(kTotalsWidth - kLabelWidth, kLine, corrected, 0, 1, "R");
}

bool PRVESET::STPDF(const std::string &file, const std::vector<RIGASETT> &rows, const OPZSETT &options) {
  options_ = options;
  return MAKEPDF(file, [&] {
    OPEN();
    ADDPAGE();
    for (const RIGASETT &row : rows)
      block(row);
  });
}

} // namespace vdz::reports
