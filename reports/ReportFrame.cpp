#include "reports/ReportFrame.h"

#include "platform/xbase.h"
#include "shell/services/Globals.h"

#include <algorithm>

namespace vdz::reports {
namespace {

// Nothing is printed in the last 5 mm of a page.
constexpr double kBottomMargin = 5;

} // namespace

FRAMEPARAMS landscapeFrame(double firstTitleHeight, double gap) {
  FRAMEPARAMS p;
  p.ruleY = 200;
  p.ruleRight = 285;
  p.footerHeight = 15;
  p.middleWidth = 195;
  p.firstTitleHeight = firstTitleHeight;
  p.gap = gap;
  return p;
}

FRAMEPARAMS portraitFrame(double footerHeight, double firstTitleHeight, double gap) {
  FRAMEPARAMS p;
  p.ruleY = 285;
  p.ruleRight = 200;
  p.footerHeight = footerHeight;
  p.middleWidth = 110;
  p.firstTitleHeight = firstTitleHeight;
  p.gap = gap;
  return p;
}

std::string productLine() { return "Rilevazione presenze ZEV Murro   -   " + std::string(kMakerWeb); }

REPORTFRAME::REPORTFRAME(std::string_view orientation, std::string fontDir, FRAMEPARAMS params)
    : RAZEV(orientation, "mm", std::move(fontDir)), params_(params) {}

void REPORTFRAME::HEADER(bool) {
  // An empty owner name still takes its line, so the titles keep their place.
  SETFONT("Arial", "B", 14);
  FITCELL(0, 10, AllTrim(G().NOMEINST), 0, 1, "C");
  const std::vector<std::string> titles = TITLES();
  SETFONT("Arial", "B", 12);
  for (size_t i = 0; i < titles.size() && i < 2; ++i)
    FITCELL(0, i == 0 ? params_.firstTitleHeight : 7, AllTrim(titles[i]), 0, 1, "C");
  if (params_.gap > 0)
    LN(params_.gap);
  COLUMNHEADINGS();
}

void REPORTFRAME::FOOTER() {
  const double left = 10;
  LINE(left, params_.ruleY, params_.ruleRight, params_.ruleY);
  SETY(-15);
  SETFONT("Arial", "I", 8);
  const double h = params_.footerHeight;
  const std::string product = productLine();
  CELL(50, h, product, 0, 0, "L");
  // The owner keeps clear of a product line longer than its cell. On the
  // footer's line when it fits there; otherwise fitted like the header's,
  // within the band between the rule and the page's bottom margin.
  const double top = GETY();
  const std::string owner = AllTrim(G().NOMEINST);
  const double ownerX = std::max(left + 50, left + GETSTRINGWIDTH(product) + 2);
  const double pageX = left + 50 + params_.middleWidth;
  SETX(ownerX);
  if (FITHEIGHT(pageX - ownerX, owner) == 0) {
    CELL(pageX - ownerX, h, owner, 0, 0, "R");
  } else {
    const double bandTop = params_.ruleY + 0.5;
    SETXY(ownerX, bandTop);
    FITCELL(pageX - ownerX, PAGEH - kBottomMargin - bandTop, owner, 0, 0, "R");
  }
  SETXY(pageX, top);
  CELL(30, h, "Pagina " + std::to_string(PAGENO()), 0, 0, "R");
}

} // namespace vdz::reports
