/*
 * Turns a text, number, date or logical value into the text an xBase picture gives it. Transform
 * picks the formatter by valueType and splits the picture into a template and functions.
 * transformText copies the value through the template's edit places. Numbers are laid into the
 * template by numberInTemplate, then changed in a fixed order: blanking with Z, left-aligning with
 * B, parentheses, then " DB" or " CR". Dates go through writeDate, and logical values take letters
 * from the settings.
 */
#include "widgets/Transform.h"

#include "platform/textcodec.h"
#include "platform/xbase.h"

#include <cmath>

namespace vdz::widgets {

using textcodec::fromCodePoints;
using textcodec::toCodePoints;

namespace {

bool isDigitSlot(char32_t c) { return c == U'9' || c == U'#'; }

std::string transformText(const std::string &value, const PictureParts &p) {
  const bool upperAll = p.has('!');
  // With no template, the "!" function is the only thing applied.
  if (p.templ.empty())
    return upperAll ? Upper(value) : value;
  const std::u32string v = toCodePoints(value);
  const bool insertLiterals = p.has('R');
  std::u32string out;
  size_t k = 0;
  for (char32_t tc : toCodePoints(p.templ)) {
    if (ISEDITTEMPLCHAR(tc)) {
      // Places past the value's end take spaces. Assuming ISEDITTEMPLCHAR accepts "9", value
      // "1234" with template "99-99" gives "12-4 ", and with "@R" it gives "12-34".
      char32_t c = k < v.size() ? v[k] : U' ';
      ++k;
      out += tc == U'!' || upperAll ? UpperChar(c) : c;
    } else {
      out += tc;
      if (!insertLiterals)
        ++k; // the literal stands in place of the value's character
    }
  }
  return fromCodePoints(out);
}

// Digits of |v| rounded to `decimals`, split at the decimal point; false when
// they cannot be written at all.
bool roundedDigits(double v, int decimals, std::string &whole, std::string &fraction) {
  const std::string s = AllTrim(Str(std::fabs(v), 60, decimals));
  // A result that starts with "*" means Str could not fit the number in 60 places.
  if (s.empty() || s[0] == '*')
    return false;
  const size_t dot = s.find('.');
  whole = s.substr(0, dot);
  // Without a point, as with 0 decimals, the fraction stays empty.
  fraction = dot == std::string::npos ? std::string() : s.substr(dot + 1);
  return true;
}

bool allZero(const std::string &digits) { return digits.find_first_not_of('0') == std::string::npos; }

std::u32string numberInTemplate(double v, const std::u32string &templ, bool showMinus, char32_t dec, char32_t thou,
                                bool &isZero) {
  const size_t dot = templ.find(U'.');
  const size_t intEnd = dot == std::u32string::npos ? templ.size() : dot;
  int decSlots = 0;
  size_t intSlots = 0;
  for (size_t i = 0; i < templ.size(); ++i) {
    if (!isDigitSlot(templ[i]))
      continue;
    if (i < intEnd)
      ++intSlots;
    else
      ++decSlots;
  }

  std::u32string out = templ;
  // Overflow keeps the template's width: every place becomes "*" except the decimal point's place,
  // which takes the separator.
  const auto asterisks = [&] {
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = i == dot ? dec : U'*';
    return out;
  };
  std::string whole, fraction;
  if (!roundedDigits(v, decSlots, whole, fraction))
    return asterisks();
  isZero = allZero(whole) && allZero(fraction);
  // With no integer places, a zero whole part is dropped. For example, 0.5 in ".99" gives ".50",
  // while 1.5 still overflows.
  if (intSlots == 0 && allZero(whole))
    whole.clear();

  // The integer part fills from the decimal point leftwards.
  size_t k = whole.size();
  bool minusPending = showMinus && !isZero;
  // Runs from the point leftwards. Digit places take digits, then one place takes the minus, then
  // spaces. A comma shows the separator only while digits remain on its left: 1234 in "9,999"
  // gives "1,234", and 34 gives "   34".
  for (size_t i = intEnd; i-- > 0;) {
    const char32_t tc = templ[i];
    if (isDigitSlot(tc)) {
      if (k > 0) {
        out[i] = char32_t(whole[--k]);
      } else if (minusPending) {
        out[i] = U'-';
        minusPending = false;
      } else {
        out[i] = U' ';
      }
    } else if (tc == U',') {
      out[i] = k > 0 ? thou : U' ';
    }
  }
  // Leftover digits, or a minus without a free place, mean too wide: -123 in "999" gives "***".
  if (k > 0 || minusPending)
    return asterisks();
  if (dot != std::u32string::npos) {
    out[dot] = dec;
    size_t m = 0;
    for (size_t i = dot + 1; i < templ.size(); ++i)
      if (isDigitSlot(templ[i]))
        out[i] = m < fraction.size() ? char32_t(fraction[m++]) : U'0';
  }
  return out;
}

std::string transformNumber(double v, const PictureParts &p, const XbaseSettings &s) {
  char32_t dec = s.decimalSep;
  char32_t thou = s.thousandSep;
  if (p.has('E')) {
    // "E" overrides the separators from the settings.
    dec = U',';
    thou = U'.';
  }
  const bool parentheses = p.has('(');
  // A negative shows its minus unless parentheses or " DB" mark it.
  const bool showMinus = v < 0 && !parentheses && !p.has('X');
  std::u32string out;
  bool isZero = false;
  if (p.templ.empty()) {
    // As xBase writes a number without a picture: ten places for the
    // integer part, the set decimals when the value has a fraction.
    const int decimals = v == std::trunc(v) ? 0 : s.decimals;
    std::string whole, fraction;
    // isZero is computed here because this path bypasses numberInTemplate.
    isZero = roundedDigits(v, decimals, whole, fraction) && allZero(whole) && allZero(fraction);
    out = toCodePoints(Str(showMinus ? v : std::fabs(v), decimals > 0 ? 11 + decimals : 10, decimals));
    for (char32_t &c : out)
      if (c == U'.')
        c = dec;
  } else {
    out = numberInTemplate(v, toCodePoints(p.templ), showMinus, dec, thou, isZero);
  }
  // Any asterisk counts as overflow, and overflow suppresses Z and every sign mark.
  const bool overflow = out.find(U'*') != std::u32string::npos;
  const bool negative = v < 0 && !isZero && !overflow;
  const bool positive = v > 0 && !isZero && !overflow;

  if (p.has('Z') && isZero && !overflow)
    out.assign(out.size(), U' ');
  if (p.has('B')) {
    const size_t first = out.find_first_not_of(U' ');
    const size_t len = out.size();
    out = first == std::u32string::npos ? std::u32string() : out.substr(first);
    // Leading spaces move to the end, so the width stays the same.
    out.resize(len, U' ');
  }
  if (parentheses && negative) {
    const size_t first = out.find_first_not_of(U' ');
    // "(" takes the blank just before the first character, or is inserted when there is none. ")"
    // is always appended, so the text grows by one or two.
    if (first != std::u32string::npos && first > 0)
      out[first - 1] = U'(';
    else
      out.insert(out.begin(), U'(');
    out += U')';
  }
  if (p.has('X') && negative)
    out += U" DB";
  if (p.has('C') && positive)
    out += U" CR";
  return fromCodePoints(out);
}

std::string transformDate(const Date &d, const PictureParts &p, const XbaseSettings &s) {
  if (p.has('E'))
    return writeDate(d, s.century ? "DD/MM/YYYY" : "DD/MM/YY");
  return writeDate(d, s.currentDateFormat());
}

std::string transformLogic(bool b, const PictureParts &p, const XbaseSettings &s) {
  const std::string t = Upper(p.templ);
  // A "Y" in the template is checked before "L". Without either, the result is ".T." or ".F.".
  if (t.find('Y') != std::string::npos)
    return b ? s.yesLetter : s.noLetter;
  if (t.find('L') != std::string::npos || p.has('L'))
    return b ? s.trueLetter : s.falseLetter;
  return b ? ".T." : ".F.";
}

} // namespace

std::string Transform(const Value &value, std::string_view picture, const XbaseSettings &settings) {
  switch (valueType(value)) {
  case 'C': return transformText(std::get<std::string>(value), splitPicture(picture, false));
  case 'N': return transformNumber(std::get<double>(value), splitPicture(picture, true), settings);
  case 'D': return transformDate(std::get<Date>(value), splitPicture(picture, true), settings);
  case 'L': return transformLogic(std::get<bool>(value), splitPicture(picture, true), settings);
  default: return {};
  }
}

} // namespace vdz::widgets
