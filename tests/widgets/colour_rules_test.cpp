// The colour rules of a browse column, as a table of cases: which values
// change a cell's colours and which leave them as they were.
#include "widgets/ColourRules.h"

#include <gtest/gtest.h>

#include <optional>

using namespace vdz;
using C = NumberedColour;

namespace {

using Rule = void (*)(const CellValue &, CellColours &);

struct Case {
  const char *rule;
  Rule fn;
  CellValue value;
  std::optional<C> text, background; // expected; unset = left as it was
};

// Colours a cell had before the rule ran: the rule must keep them when its
// condition fails.
const CellColours kBefore{C::Yellow, C::White};

} // namespace

TEST(ColourRules, EachRuleChangesOnlyWhenItsConditionHolds) {
  const std::string R = "R";
  const Case cases[] = {
      {"COLORACELLAN", COLORACELLAN, 0.0, C::White, {}},
      {"COLORACELLAN", COLORACELLAN, 1.0, {}, {}},
      {"GIAC_0", GIAC_0, 0.0, C::Red, {}},
      {"GIAC_0", GIAC_0, 0.5, {}, {}},
      {"GIAC_0", GIAC_0, -1.0, {}, {}},
      {"GIAC_0", GIAC_0, std::string("0"), {}, {}}, // a text is never the number 0
      {"GIAC_0", GIAC_0, std::monostate{}, {}, {}},
      {"COSTOU_0", COSTOU_0, 0.0, C::Red, {}},
      {"COSTOU_0", COSTOU_0, -0.0, C::Red, {}},
      {"COSTOM_0", COSTOM_0, 0.0, C::Red, {}},
      {"COSTOM_0", COSTOM_0, 0.01, {}, {}},
      {"PREZ_0", PREZ_0, 0.0, C::White, C::Red},
      {"PREZ_0", PREZ_0, 2.0, {}, {}},
      {"COLORACELLA", COLORACELLA, R, C::Red, C::Red},
      {"COLORACELLA", COLORACELLA, std::string("V"), C::Green, C::Green},
      {"COLORACELLA", COLORACELLA, std::string("G"), C::Yellow, C::Yellow},
      {"COLORACELLA", COLORACELLA, std::string("Z"), C::Black, C::Black},
      {"COLORACELLA", COLORACELLA, std::string("r"), {}, {}},
      {"COLORACELLA", COLORACELLA, std::string("R "), {}, {}},
      {"COLORACELLA", COLORACELLA, std::string("RV"), {}, {}},
      {"COLORACELLA", COLORACELLA, std::string(""), {}, {}},
      {"COLORACELLA", COLORACELLA, 0.0, {}, {}},
  };
  for (const Case &c : cases) {
    CellColours colours = kBefore;
    c.fn(c.value, colours);
    const CellColours want{c.text.value_or(*kBefore.text), c.background.value_or(*kBefore.background)};
    EXPECT_EQ(colours, want) << c.rule << " value index " << c.value.index();
  }
}

// COLORARIGA's memory lasts for the program's life and is shared by every
// column, so the whole story is told in one test, in order.
TEST(ColourRules, RowColoursAreRememberedForEveryColumnOnceAStockCellIsZero) {
  CellColours colours = kBefore;
  COLORARIGA("QUANTITA", 0.0, colours); // not GIACENZA: nothing remembered yet
  EXPECT_EQ(colours, CellColours{}) << "before any zero stock the cell's colours are cleared";

  colours = kBefore;
  COLORARIGA("GIACENZA", 3.0, colours);
  EXPECT_EQ(colours, CellColours{});

  colours = kBefore;
  COLORARIGA("GIACENZA", std::string("0"), colours); // a text zero is no zero
  EXPECT_EQ(colours, CellColours{});

  colours = kBefore;
  COLORARIGA("GIACENZA", 0.0, colours);
  EXPECT_EQ(colours, (CellColours{C::Green, std::nullopt}));

  // From now on every column, whatever its value, gets green text and no
  // background of its own.
  for (const char *column : {"GIACENZA", "DESCRIZ", "PREZZO"}) {
    colours = kBefore;
    COLORARIGA(column, 12.0, colours);
    EXPECT_EQ(colours, (CellColours{C::Green, std::nullopt})) << column;
  }
  // As a column rule it behaves the same.
  colours = {};
  colourRuleCOLORARIGA()("ALTRA", std::string("x"), colours);
  EXPECT_EQ(colours.text, C::Green);
}
