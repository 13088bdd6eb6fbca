#pragma once
// Colour rules of a browse column: each looks at a cell's value and, when its
// condition holds, sets the cell's text colour and background to numbered
// colours; otherwise the cell keeps the colours it had.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vdz {

// The runtime's numbered colours that the rules use.
enum class NumberedColour { Black = 0, Green = 2, Red = 4, Yellow = 6, White = 7 };

// A cell's colours; an empty one means the column's default.
struct CellColours {
  std::optional<NumberedColour> text;
  std::optional<NumberedColour> background;
  bool operator==(const CellColours &) const = default;
};

// A cell's value as the rules see it: nothing, a number or a text (a text
// is never a number, "0" included).
using CellValue = std::variant<std::monostate, double, std::string>;

// A rule as a column holds it: the column's name, the cell's value, the
// colours to change.
using ColourRule = std::function<void(std::string_view column, const CellValue &value, CellColours &colours)>;

void COLORACELLAN(const CellValue &value, CellColours &colours);
void GIAC_0(const CellValue &value, CellColours &colours);
void COSTOU_0(const CellValue &value, CellColours &colours);
void COSTOM_0(const CellValue &value, CellColours &colours);
void PREZ_0(const CellValue &value, CellColours &colours);
void COLORACELLA(const CellValue &value, CellColours &colours);
// Remembers green text for good once a GIACENZA cell holds 0, and gives every
// cell of every column the remembered colours (none until then).
void COLORARIGA(std::string_view column, const CellValue &value, CellColours &colours);

// The rules above as column rules.
ColourRule colourRule(void (*rule)(const CellValue &, CellColours &));
ColourRule colourRuleCOLORARIGA();

} // namespace vdz
