#pragma once
// The page frame every report shares: at the top of each page the owner
// name and the report's title lines, at the foot a rule, the product line,
// the owner name again and the page number. A report derives from
// REPORTFRAME, gives its frame values and title lines, and draws its own
// column headings (and picks its body font) in COLUMNHEADINGS.
#include "reports/pdf/Razev.h"

#include <string>
#include <string_view>
#include <vector>

namespace vdz::reports {

// What differs from one report's frame to another's, in millimetres.
struct FRAMEPARAMS {
  // The footer rule runs from (10, ruleY) to (ruleRight, ruleY).
  double ruleY = 200;
  double ruleRight = 285;
  double footerHeight = 15;  // height of the three footer cells
  double middleWidth = 195;  // width of the owner cell in the footer
  double firstTitleHeight = 7;
  double gap = 8;            // space below the title lines
};

// Landscape reports: rule at 200 across to 285, footer cells 15 high.
FRAMEPARAMS landscapeFrame(double firstTitleHeight, double gap);
// Portrait reports: rule at 285 across to 200, owner cell 110 wide.
FRAMEPARAMS portraitFrame(double footerHeight, double firstTitleHeight, double gap);

// "Rilevazione presenze ZEV Murro   -   " and the maker's web address.
std::string productLine();

class REPORTFRAME : public RAZEV {
public:
  REPORTFRAME(std::string_view orientation, std::string fontDir, FRAMEPARAMS params);

  // Owner line, title lines, gap, then the report's headings.
  void HEADER(bool arg) override;
  // Rule, product line, owner, "Pagina " + n.
  void FOOTER() override;

  const FRAMEPARAMS &frame() const { return params_; }

protected:
  // The first title line and, for reports that have one, the second.
  virtual std::vector<std::string> TITLES() = 0;
  // The report's column headings and body font; none by default.
  virtual void COLUMNHEADINGS() {}

private:
  FRAMEPARAMS params_;
};

} // namespace vdz::reports
