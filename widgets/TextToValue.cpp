/*
 * Turns the text an edit shows back into a typed value under an xBase picture. TEXTTOVALUE
 * upper-cases the picture once and dispatches on the type letter to the number, string, logic or
 * date reader. Each reader splits the picture with splitPicture and reads the text against the
 * template, with the shared XbaseSettings giving the decimal separator, date format and national
 * words; readDate and writeDate are the date reader and its inverse.
 */
#include "widgets/TextToValue.h"

#include "platform/textcodec.h"
#include "platform/xbase.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace vdz::widgets {

using textcodec::fromCodePoints;
using textcodec::toCodePoints;

namespace {

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

std::u32string trimmed(std::u32string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == U' ')
    ++b;
  while (e > b && s[e - 1] == U' ')
    --e;
  return std::u32string(s.substr(b, e - b));
}

bool endsWith(std::u32string_view s, std::u32string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Reads a number from digits taken out of a shown text.
double digitsValue(const std::u32string &digits, const XbaseSettings &settings) {
  return readPlainNumber(fromCodePoints(digits), settings);
}

// A number shown as a date: the text's day, month and year fields, at the
// places the date format gives them, run together in the format's order.
double numberShownAsDate(std::string_view text, const XbaseSettings &settings) {
  // Places are 1-based, and a field the format lacks has place 0 and is skipped. With "DD/MM/YY"
  // and text "25/12/24" the places are DD 1, MM 4, YY 7, and the digits join as "251224".
  const std::string format = settings.currentDateFormat();
  struct Place {
    size_t start;
    size_t length;
  };
  const size_t year4 = At("YYYY", format);
  std::array<Place, 3> places{{{At("MM", format), 2},
                               {At("DD", format), 2},
                               {year4 ? year4 : At("YY", format), year4 ? size_t(4) : size_t(2)}}};
  // Sorting puts the fields in the order they appear in the text, so the joined digits follow the
  // shown order.
  std::sort(places.begin(), places.end(), [](const Place &a, const Place &b) { return a.start < b.start; });
  std::string joined;
  for (const Place &p : places)
    if (p.start > 0)
      joined += SubStr(text, long(p.start), p.length);
  return readPlainNumber(joined, settings);
}

} // namespace

bool ISEDITTEMPLCHAR(char32_t c) {
  return c == U'A' || c == U'N' || c == U'X' || c == U'9' || c == U'#' || c == U'!' || c == U'Y' ||
         c == U'L';
}

// The indexes follow the order of Value's alternatives: 1 string, 2 double, 3 Date, 4 bool.
char valueType(const Value &v) {
  switch (v.index()) {
  case 1: return 'C';
  case 2: return 'N';
  case 3: return 'D';
  case 4: return 'L';
  default: return 0;
  }
}

std::string valueText(const Value &v) {
  if (const auto *s = std::get_if<std::string>(&v))
    return *s;
  if (const auto *n = std::get_if<double>(&v)) {
    char buf[40];
    // Negative zero is written as "0"; %.15g drops trailing zeros, so 2.50 becomes "2.5".
    std::snprintf(buf, sizeof buf, "%.15g", *n == 0 ? 0.0 : *n);
    return buf;
  }
  if (const auto *d = std::get_if<Date>(&v))
    return d->dtos();
  if (const auto *l = std::get_if<bool>(&v))
    return *l ? "T" : "F";
  return {};
}

// Only the first year field is widened or narrowed: "dd/mm/yy" with the century on gives
// "DD/MM/YYYY", and "DD/MM/YYYY" with it off gives "DD/MM/YY".
std::string XbaseSettings::currentDateFormat() const {
  std::string f = Upper(dateFormat);
  const size_t y4 = f.find("YYYY");
  if (century && y4 == std::string::npos) {
    const size_t y2 = f.find("YY");
    if (y2 != std::string::npos)
      f.replace(y2, 2, "YYYY");
  } else if (!century && y4 != std::string::npos) {
    f.replace(y4, 4, "YY");
  }
  return f;
}

// Without a leading "@" the whole picture is template; with "@" but no blank it is all functions
// and the template is empty. "@r 99/99" gives functions "R" and template "99/99".
PictureParts splitPicture(std::string_view picture, bool trimTemplate) {
  PictureParts parts;
  if (picture.empty() || picture.front() != '@') {
    parts.templ = std::string(picture);
    return parts;
  }
  const size_t blank = picture.find(' ');
  if (blank == std::string_view::npos) {
    parts.functions = Upper(picture.substr(1));
    return parts;
  }
  parts.functions = Upper(picture.substr(1, blank - 1));
  parts.templ = std::string(picture.substr(blank + 1));
  if (trimTemplate)
    parts.templ = AllTrim(parts.templ);
  return parts;
}

// The format only gives the order of the fields, and the text's runs of digits are matched to
// them, so separators are required: "5-12-24" under "DD/MM/YY" reads day 5, month 12, year 24,
// while "051224" is one run and reads as the empty date, as does a format lacking DD, MM or YY.
Date readDate(std::string_view text, std::string_view format) {
  const std::string f = Upper(format);
  struct Field {
    size_t at;
    int which; // 0 day, 1 month, 2 year
  };
  std::array<Field, 3> fields{{{f.find("DD"), 0}, {f.find("MM"), 1}, {f.find("YY"), 2}}};
  for (const Field &fl : fields)
    if (fl.at == std::string::npos)
      return {};
  std::sort(fields.begin(), fields.end(), [](const Field &a, const Field &b) { return a.at < b.at; });

  std::vector<std::string> groups;
  bool inGroup = false;
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9';
    if (digit && !inGroup)
      groups.emplace_back();
    if (digit)
      groups.back() += c;
    inGroup = digit;
  }
  if (groups.size() != 3)
    return {};
  std::array<std::string, 3> dmy;
  for (size_t i = 0; i < 3; ++i)
    dmy[size_t(fields[i].which)] = groups[i];
  // The day-first reader applies the century epoch to two-digit years.
  return Date::fromText(dmy[0] + "/" + dmy[1] + "/" + dmy[2]);
}

// YYYY is tested before YY so a four-digit year is not written as two short ones; every other
// character of the upper-cased format is copied. 5 March 2024 under "dd/mm/yyyy" gives
// "05/03/2024".
std::string writeDate(const Date &date, std::string_view format) {
  const std::string f = Upper(format);
  std::string out;
  char buf[8];
  for (size_t i = 0; i < f.size();) {
    const std::string_view rest = std::string_view(f).substr(i);
    int value = -1;
    size_t width = 0;
    if (rest.starts_with("YYYY")) {
      value = date.year();
      width = 4;
    } else if (rest.starts_with("YY")) {
      value = date.year() % 100;
      width = 2;
    } else if (rest.starts_with("DD")) {
      value = date.day();
      width = 2;
    } else if (rest.starts_with("MM")) {
      value = date.month();
      width = 2;
    }
    if (width == 0) {
      out += f[i++];
      continue;
    }
    if (date.empty()) {
      out.append(width, ' ');
    } else {
      std::snprintf(buf, sizeof buf, "%0*d", int(width), value);
      out += buf;
    }
    i += width;
  }
  return out;
}

double readPlainNumber(std::string_view text, const XbaseSettings &settings) {
  std::u32string t = toCodePoints(text);
  // Every decimal separator becomes "."; with the default "," the text "12,5" reads 12.5.
  std::replace(t.begin(), t.end(), settings.decimalSep, U'.');
  return Val(fromCodePoints(t));
}

Value TEXTTOVALUE(std::string_view text, std::string_view picture, std::string_view typeSpec,
                  const XbaseSettings &settings) {
  if (typeSpec.empty())
    return {};
  // Only a two-character spec ending in "0", such as "N0", makes the field nullable.
  const bool nullable = typeSpec.size() == 2 && typeSpec[1] == '0';
  const std::string up = Upper(picture);
  // The byte goes through unsigned char so a high byte is not sign-extended; lower-case letters
  // are accepted.
  switch (UpperChar(char32_t(static_cast<unsigned char>(typeSpec[0])))) {
  case U'N': return TEXTTONUMBER(text, up, nullable, settings);
  case U'C': return TEXTTOSTRING(text, up, nullable);
  case U'L': return TEXTTOLOGIC(text, up, nullable, settings);
  case U'D': return TEXTTODATE(text, up, nullable, settings);
  default: return {};
  }
}

Value TEXTTONUMBER(std::string_view text, std::string_view picture, bool nullable,
                   const XbaseSettings &settings) {
  std::u32string t = toCodePoints(AllTrim(text));
  std::u32string templ = toCodePoints(picture);
  bool negative = false;

  // Function characters adjust the text first: X strips a trailing "DB" as negative, brackets
  // around the text mean negative, C strips "CR" without changing the sign, and D reads the
  // untrimmed text as a date.
  if (!picture.empty() && picture.front() == '@') {
    const PictureParts parts = splitPicture(picture, true);
    templ = toCodePoints(parts.templ);
    if (parts.has('X') && endsWith(t, U"DB")) {
      negative = true;
      t = trimmed(t.substr(0, t.size() - 2));
    }
    if ((parts.has('(') || parts.has(')')) && !t.empty() && t.front() == U'(' && t.back() == U')') {
      negative = true;
      t = trimmed(t.substr(1, t.size() - 2));
    } else if (parts.has('C') && endsWith(t, U"CR")) {
      t = trimmed(t.substr(0, t.size() - 2));
    }
    if (parts.has('D'))
      return numberShownAsDate(text, settings);
  }

  // More minus signs in the text than in the template, as "-12" under "999", make the number
  // negative.
  if (std::count(t.begin(), t.end(), U'-') > std::count(templ.begin(), templ.end(), U'-'))
    negative = true;

  Value result;
  if (templ.empty()) {
    // An empty field of a nullable number is no value, template or not.
    if (t.empty() && nullable)
      return {};
    result = std::fabs(readPlainNumber(fromCodePoints(t), settings));
  } else {
    const char32_t d = settings.decimalSep;
    const size_t n = t.size();
    const size_t tl = templ.size();
    // dT and dP are the 1-based places of the text's decimal separator and of the template's ".",
    // one past the end when absent.
    const size_t dT = t.find(d) == std::u32string::npos ? n + 1 : t.find(d) + 1;
    const size_t dP = templ.find(U'.') == std::u32string::npos ? tl + 1 : templ.find(U'.') + 1;
    // The text is aligned with the template on the decimal point.
    size_t i = dP < dT ? dT - dP : 0;
    size_t j = dP < dT ? 1 : dP - dT + 1;
    std::u32string digits;
    Value integerPart;
    bool decimalFound = false;
    for (; j <= tl; ++j) {
      ++i;
      if (i > n)
        break;
      const char32_t c = t[i - 1];
      // The integer part is fixed at the first separator; a nullable field with no integer digits
      // keeps no value there.
      if (c == d && !decimalFound) {
        if (digits.empty() && nullable)
          integerPart = Value{};
        else
          integerPart = digitsValue(digits, settings);
        digits.clear();
        decimalFound = true;
      }
      const char32_t tc = templ[j - 1];
      // Only value places collect digits; a "-" there sets the sign, and anything else, such as a
      // thousands separator, is dropped.
      if (tc == U'9' || tc == U'#' || tc == U'$' || tc == U'*') {
        if (isDigit(c))
          digits += c;
        else if (c == U'-')
          negative = true;
      }
    }
    if (i < n)
      digits += t.substr(i);

    if (decimalFound) {
      const bool blankDigits = trimmed(digits).empty();
      if (!digits.empty() && !(blankDigits && nullable)) {
        const double whole = std::holds_alternative<double>(integerPart) ? std::get<double>(integerPart) : 0.0;
        // The decimals scale by their count: "5" adds 0.5 and "05" adds 0.05, so "12,5" ends as
        // 12.5.
        result = whole + digitsValue(digits, settings) / std::pow(10.0, double(digits.size()));
      } else {
        result = integerPart;
      }
    } else if (digits.empty() && nullable) {
      result = Value{};
    } else {
      result = digitsValue(digits, settings);
    }
  }
  // No value stays no value; only numbers take the sign.
  if (negative && std::holds_alternative<double>(result))
    result = -std::get<double>(result);
  return result;
}

// Under @R only characters at the template's edit places are kept, plus any text past the
// template: template "99/99" and text "12/34" give "1234". Without R the text, blanks included, is
// returned as is.
Value TEXTTOSTRING(std::string_view text, std::string_view picture, bool nullable) {
  std::string s(text);
  const PictureParts parts = splitPicture(picture, false);
  if (!picture.empty() && picture.front() == '@' && parts.has('R')) {
    // Literal characters were shown among the value's and are dropped.
    const std::u32string chars = toCodePoints(text);
    std::u32string taken;
    size_t j = 0;
    for (char32_t tc : toCodePoints(parts.templ)) {
      ++j;
      if (j > chars.size())
        break;
      if (ISEDITTEMPLCHAR(tc))
        taken += chars[j - 1];
    }
    if (j < chars.size())
      taken += chars.substr(j);
    s = fromCodePoints(taken);
  }
  if (AllTrim(s).empty() && nullable)
    return {};
  return s;
}

// Returns a bool, so a blank nullable field reads false. Without a template the whole trimmed text
// is compared; without R the first shown character; under R the character at the template's first
// Y or L place, false if the text is shorter. With the defaults "S" and "V" read true, "N" false.
bool TEXTTOLOGIC(std::string_view text, std::string_view picture, bool nullable, const XbaseSettings &settings) {
  const std::string t = AllTrim(text);
  const size_t n = CharLen(t);
  PictureParts parts;
  parts.templ = std::string(picture);
  bool literalsShown = false;
  if (!picture.empty() && picture.front() == '@') {
    parts = splitPicture(picture, true);
    literalsShown = parts.has('R');
  }
  if (t.empty() && nullable)
    return false;

  std::vector<std::string> words;
  if (parts.has('L') || parts.templ.find('L') != std::string::npos)
    // The English words, and the nation's, so that every letter an "L"
    // position accepts reads as it means.
    words = {"TRUE", ".T.", "T", "YES", "Y",
             settings.trueWord, settings.trueLetter, settings.yesWord, settings.yesLetter};
  else
    words = {settings.trueWord, ".T.", settings.trueLetter, settings.yesWord, settings.yesLetter};
  const auto isTrue = [&](const std::string &w) {
    const std::string u = Upper(w);
    return std::find(words.begin(), words.end(), u) != words.end();
  };

  if (parts.templ.empty())
    return isTrue(t);
  if (!literalsShown)
    return isTrue(Left(text, 1));
  size_t j = 0;
  for (char32_t tc : toCodePoints(parts.templ)) {
    ++j;
    if (j > n)
      return false;
    if (tc == U'Y' || tc == U'L')
      return isTrue(SubStr(text, long(j), 1));
  }
  return false;
}

Value TEXTTODATE(std::string_view text, std::string_view picture, bool nullable, const XbaseSettings &settings) {
  const std::string t = AllTrim(text);
  Date date;
  // @E forces day-first order whatever the date format; an unreadable text gives the empty date,
  // or no value when nullable.
  if (!picture.empty() && picture.front() == '@' && splitPicture(picture, false).has('E'))
    date = readDate(t, settings.century ? "DD/MM/YYYY" : "DD/MM/YY");
  else
    date = readDate(t, settings.currentDateFormat());
  if (date.empty() && nullable)
    return {};
  return date;
}

} // namespace vdz::widgets
