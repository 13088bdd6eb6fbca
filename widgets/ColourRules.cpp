/*
 * Colour rules for browse cells, and the adapters that turn them into column rules. Each plain
 * rule reads only the value and writes into the CellColours it is handed, leaving them alone when
 * its condition fails; COLORARIGA instead keeps one pair of colours for the whole program, so what
 * it gives a cell depends on GIACENZA cells seen earlier.
 */
#include "widgets/ColourRules.h"

namespace vdz {
namespace {

bool isNumberZero(const CellValue &v) {
  // Only a number counts: the text "0" or an empty value is not zero.
  const double *n = std::get_if<double>(&v);
  return n && *n == 0.0;
}

bool isText(const CellValue &v, std::string_view text) {
  const std::string *s = std::get_if<std::string>(&v);
  return s && *s == text;
}

// The two colours COLORARIGA remembers: one pair for the program's life,
// shared by every column.
struct RememberedRowColours {
  std::optional<NumberedColour> text;
  std::optional<NumberedColour> background; // never set: the rule only reads it
};

// A function-local static: created on first use, then the same pair for every call.
RememberedRowColours &remembered() {
  static RememberedRowColours r;
  return r;
}

} // namespace

void COLORACELLAN(const CellValue &value, CellColours &colours) {
  if (isNumberZero(value))
    colours.text = NumberedColour::White;
}

void GIAC_0(const CellValue &value, CellColours &colours) {
  if (isNumberZero(value))
    colours.text = NumberedColour::Red;
}

void COSTOU_0(const CellValue &value, CellColours &colours) {
  if (isNumberZero(value))
    colours.text = NumberedColour::Red;
}

void COSTOM_0(const CellValue &value, CellColours &colours) {
  if (isNumberZero(value))
    colours.text = NumberedColour::Red;
}

void PREZ_0(const CellValue &value, CellColours &colours) {
  if (isNumberZero(value)) {
    colours.text = NumberedColour::White;
    colours.background = NumberedColour::Red;
  }
}

void COLORACELLA(const CellValue &value, CellColours &colours) {
  struct Code {
    std::string_view text;
    NumberedColour colour;
  };
  static constexpr Code kCodes[] = {{"R", NumberedColour::Red},
                                    {"V", NumberedColour::Green},
                                    {"G", NumberedColour::Yellow},
                                    {"Z", NumberedColour::Black}};
  // The first exact, case-sensitive match sets text and background to the same colour; an
  // unmatched or non-text value changes nothing.
  for (const Code &c : kCodes)
    if (isText(value, c.text)) {
      colours.text = c.colour;
      colours.background = c.colour;
      return;
    }
}

void COLORARIGA(std::string_view column, const CellValue &value, CellColours &colours) {
  RememberedRowColours &r = remembered();
  if (column == "GIACENZA" && isNumberZero(value))
    r.text = NumberedColour::Green;
  // Both fields are overwritten, so until a GIACENZA zero is seen every cell gets none (the
  // column's default), whatever colours it came with.
  colours.text = r.text;
  colours.background = r.background;
}

ColourRule colourRule(void (*rule)(const CellValue &, CellColours &)) {
  return [rule](std::string_view, const CellValue &value, CellColours &colours) { rule(value, colours); };
}

ColourRule colourRuleCOLORARIGA() { return &COLORARIGA; }

} // namespace vdz
