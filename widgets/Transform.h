#pragma once
// A value formatted by an xBase picture, as the special edits show it.
//
// Text: the template's "!" and the function "!" upper-case; literal template
// characters replace the value's character at their place, or with "@R" are
// inserted among the value's characters.
// Numbers: "9" and "#" hold digits, "." the decimal separator, "," a
// thousands separator (blank with no digit on its left); the value is
// rounded half away from zero to the template's decimals, and a value too
// wide for the template shows asterisks. Functions: "E" decimal comma and
// thousands point, "Z" blank when zero, "B" left-aligned, "(" parentheses
// around a negative, "X" " DB" after a negative, "C" " CR" after a positive.
// Dates: the date format in force; "@E" day first.
// Logic: "L" the nation's true/false letters, "Y" its yes/no letters.
#include "widgets/TextToValue.h"

#include <string>
#include <string_view>

namespace vdz::widgets {

// No value gives the empty text.
std::string Transform(const Value &value, std::string_view picture, const XbaseSettings &settings = {});

} // namespace vdz::widgets
