#pragma once
// Values of the special edits and the readers that turn an edit's shown text
// back into a value of its type, given the edit's picture. The inverse,
// formatting a value by a picture, is Transform (Transform.h).
//
// Pictures are xBase pictures: an optional "@" with function characters up
// to the first blank, then a template of one character per shown position.
#include "platform/date.h"

#include <string>
#include <string_view>
#include <variant>

namespace vdz::widgets {

// No value, text (C), number (N), date (D) or logic (L).
using Value = std::variant<std::monostate, std::string, double, Date, bool>;

// 'C', 'N', 'D', 'L', or 0 for no value.
char valueType(const Value &v);
// The value written as plain text, used to tell whether an assignment
// changed it (numbers without trailing zeros, dates "yyyymmdd").
std::string valueText(const Value &v);

// The settings the conversions read: separators, dates and the national
// words, with the values the program runs with (Italian).
struct XbaseSettings {
  char32_t decimalSep = U',';
  char32_t thousandSep = U'.';
  bool century = false;
  // Fields "DD", "MM" and "YY" or "YYYY" with any separators between them.
  std::string dateFormat = "DD/MM/YY";
  // Decimals of a number written without a template.
  int decimals = 2;
  // The nation's words and letters for true, false, yes and no, and the
  // letters a yes/no position accepts.
  std::string trueLetter = "V";
  std::string falseLetter = "F";
  std::string trueWord = "VERO";
  std::string falseWord = "FALSO";
  std::string yesLetter = "S";
  std::string noLetter = "N";
  std::string yesWord = "SI";
  std::string noWord = "NO";
  std::string yesNoLetters = "SN";

  // The date format in force, upper case: with the century switch on the
  // year field has four digits, with it off two.
  std::string currentDateFormat() const;
};

// Is the character one at which a value's character stands (and the user
// types): "A", "N", "X", "9", "#", "!", "Y" or "L".
bool ISEDITTEMPLCHAR(char32_t c);

// A picture split into its function characters (upper case, without the
// "@") and its template. `trimTemplate` removes blanks around the template,
// as numbers and logic values read it.
struct PictureParts {
  std::string functions;
  std::string templ;
  bool has(char function) const { return functions.find(function) != std::string::npos; }
};
PictureParts splitPicture(std::string_view picture, bool trimTemplate);

// A date in a format of "DD", "MM" and "YY"/"YYYY" fields: read from the
// digit groups of the text in the format's order (two-digit years by the
// century epoch), written with the format's separators; a text that is no
// date reads as the empty date, which is written with blanks for digits.
Date readDate(std::string_view text, std::string_view format);
std::string writeDate(const Date &date, std::string_view format);

// The plain reading of a number: leading blanks, a sign, digits, and the
// decimal separator (or ".") before the decimals; 0 when there is none.
double readPlainNumber(std::string_view text, const XbaseSettings &settings);

// A shown text back to a value. `typeSpec` is the type letter, followed by
// "0" when an empty text reads as no value (a nullable field). A letter
// other than C, N, D and L gives no value. Nothing is reported: a text that
// does not read gives 0, false, the empty date or no value.
Value TEXTTOVALUE(std::string_view text, std::string_view picture, std::string_view typeSpec,
                  const XbaseSettings &settings = {});
Value TEXTTONUMBER(std::string_view text, std::string_view picture, bool nullable,
                   const XbaseSettings &settings = {});
Value TEXTTOSTRING(std::string_view text, std::string_view picture, bool nullable);
bool TEXTTOLOGIC(std::string_view text, std::string_view picture, bool nullable,
                 const XbaseSettings &settings = {});
Value TEXTTODATE(std::string_view text, std::string_view picture, bool nullable,
                 const XbaseSettings &settings = {});

} // namespace vdz::widgets
