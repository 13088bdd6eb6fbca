// Shown texts back to values, values to shown texts, and the two together.
#include "widgets/TextToValue.h"
#include "widgets/Transform.h"

#include <gtest/gtest.h>

#include <string>

using namespace vdz;
using namespace vdz::widgets;

namespace {

// The program's settings, and two variants the cases need.
XbaseSettings italian() { return {}; }
// The Italian defaults read "7,25" as 7.25. This variant swaps the separators so the point is
// decimal and the comma groups thousands.
XbaseSettings decimalPoint() {
  XbaseSettings s;
  s.decimalSep = U'.';
  s.thousandSep = U',';
  return s;
}
// Four-digit years. `italian()` shows and reads two-digit years.
XbaseSettings withCentury() {
  XbaseSettings s;
  s.century = true;
  return s;
}

// Prefixes the type letter so a single string compare checks both the type and the content. Type 0
// means no value. Any letter other than 0, C, N and D is taken as a logical value and read with
// `std::get<bool>`.
std::string show(const Value &v) {
  switch (valueType(v)) {
  case 0: return "NIL";
  case 'C': return "C:" + std::get<std::string>(v);
  case 'N': return "N:" + valueText(v);
  case 'D': return "D:" + valueText(v);
  default: return std::string("L:") + (std::get<bool>(v) ? "T" : "F");
  }
}

// `settings` is a function, so each case builds fresh settings and no case can alter another's.
struct ReadCase {
  const char *text;
  const char *picture;
  const char *spec;
  XbaseSettings (*settings)();
  const char *expected; // as show() writes it
};

// The spec's letter picks the type, and a trailing "0" makes it nullable: "" reads as NIL under
// "N0" but as 0 under "N". With "9,999.99", "1.234,56" has its point at the template's "," place,
// so the point is skipped and gives 1234.56. For two-digit years, 24 and 56 land in the 2000s and
// 57 in the 1900s. An impossible date such as 31/02 reads as the blank date, and a lowercase "n"
// is accepted.
const ReadCase kReads[] = {
    // Empty numbers: no value only when nullable, with or without a template.
    {"", "", "N0", italian, "NIL"},
    {"", "", "N", italian, "N:0"},
    {"   ", "", "N0", italian, "NIL"},
    {"   ", "999.99", "N0", italian, "NIL"},
    {"   ,  ", "999.99", "N0", italian, "NIL"},
    {"   ,  ", "999.99", "N", italian, "N:0"},
    // Signs written after or around the number.
    {"12.50DB", "@X 999.99", "N", decimalPoint, "N:-12.5"},
    {"(12.50)", "@( 999.99", "N", decimalPoint, "N:-12.5"},
    {"12.50CR", "@C 999.99", "N", decimalPoint, "N:12.5"},
    {"12", "999", "N", italian, "N:12"},
    {"12-", "999", "N", italian, "N:-12"},
    {"-5", "", "N", italian, "N:-5"},
    // Separators: a thousands point at a "," place is skipped.
    {"1.234,56", "9,999.99", "N", italian, "N:1234.56"},
    {"  12,50", "9999.99", "N", italian, "N:12.5"},
    {",5", "99.99", "N0", italian, "N:0.5"},
    {"7,25", "", "N", italian, "N:7.25"},
    // A number shown as a date reads its fields run together.
    {"31/12/2024", "@D", "N", withCentury, "N:31122024"},
    {"abc", "999", "N", italian, "N:0"},
    // Text: "@R" drops the literals.
    {"12-34", "@R 99-99", "C", italian, "C:1234"},
    {"12-34", "99-99", "C", italian, "C:12-34"},
    {"ab   ", "XXXXX", "C", italian, "C:ab   "},
    {"   ", "XXX", "C0", italian, "NIL"},
    {"   ", "XXX", "C", italian, "C:   "},
    // Logic: an "L" template reads the English and the nation's words.
    {"T", "L", "L", italian, "L:T"},
    {"t", "L", "L", italian, "L:T"},
    {"Y", "L", "L", italian, "L:T"},
    {"V", "L", "L", italian, "L:T"},
    {"S", "L", "L", italian, "L:T"},
    {"F", "L", "L", italian, "L:F"},
    {"N", "L", "L", italian, "L:F"},
    // A "Y" template: only the nation's words.
    {"S", "Y", "L", italian, "L:T"},
    {"V", "Y", "L", italian, "L:T"},
    {"Y", "Y", "L", italian, "L:F"},
    {"T", "Y", "L", italian, "L:F"},
    {"vero", "", "L", italian, "L:T"},
    {".T.", "", "L", italian, "L:T"},
    {"forse", "", "L", italian, "L:F"},
    {"", "L", "L0", italian, "L:F"},
    {"a-T", "@R X-L", "L", italian, "L:T"},
    {"a-F", "@R X-L", "L", italian, "L:F"},
    // Dates.
    {"31/12/24", "@D", "D", italian, "D:20241231"},
    {"01/01/57", "@D", "D", italian, "D:19570101"},
    {"31/12/56", "@D", "D", italian, "D:20561231"},
    {"31/12/2024", "@E", "D", withCentury, "D:20241231"},
    {"  /  /  ", "@D", "D0", italian, "NIL"},
    {"  /  /  ", "@D", "D", italian, "D:        "},
    {"31/02/24", "@D", "D", italian, "D:        "},
    // Unknown types give no value.
    {"12", "999", "X", italian, "NIL"},
    {"12", "999", "", italian, "NIL"},
    {"12", "999", "n", italian, "N:12"},
};

// The failure message names the text, picture and spec, because a single loop covers every row.
TEST(TextToValue, ReadsEveryTypeAsThePictureShowsIt) {
  for (const ReadCase &c : kReads)
    EXPECT_EQ(show(TEXTTOVALUE(c.text, c.picture, c.spec, c.settings())), c.expected)
        << "text '" << c.text << "' picture '" << c.picture << "' spec '" << c.spec << "'";
}

struct ShowCase {
  Value value;
  const char *picture;
  XbaseSettings (*settings)();
  const char *expected;
};

// The decimal separator follows the settings whatever the template says. 2.675 at two places shows
// 2,68, and -2.5 with "99" shows -3. A number too wide becomes stars, and the separator stays in
// place: 12345.678 with "999.99" gives "***,**". Without "@R", template literals overwrite
// characters, so "abcd" with "99-99" gives "ab-d ". The Italian true shows as "V".
TEST(Transform, WritesValuesByPicture) {
  const ShowCase cases[] = {
      {1234.5, "9,999.99", italian, "1.234,50"},
      {-1234.56, "99,999.99", italian, "-1.234,56"},
      {-1.0, "9,999", italian, "   -1"},
      {0.5, "999.99", italian, "  0,50"},
      {2.675, "9.99", italian, "2,68"},
      {-2.5, "99", italian, "-3"},
      {1234.0, "999", italian, "***"},
      {12345.678, "999.99", italian, "***,**"},
      {-100.0, "999", italian, "***"},
      {0.0, "@Z 999.99", italian, "      "},
      {5.0, "@B 999", italian, "5  "},
      {-12.5, "@( 999.99", italian, "(12,50)"},
      {-12.5, "@X 999.99", italian, " 12,50 DB"},
      {12.5, "@C 999.99", italian, " 12,50 CR"},
      {1234567.891, "@E 999,999,999.99", decimalPoint, "  1.234.567,89"},
      {12.5, "999.99", decimalPoint, " 12.50"},
      {12.0, "", italian, "        12"},
      {std::string("abcd"), "@R 99-99", italian, "ab-cd"},
      {std::string("abcd"), "99-99", italian, "ab-d "},
      {std::string("rossi"), "@! XXXXX", italian, "ROSSI"},
      {std::string("mario"), "!XXXX", italian, "Mario"},
      {std::string("ab"), "XXXX", italian, "ab  "},
      {std::string("città"), "XXXX", italian, "citt"},
      {Date::fromYmd(2024, 12, 31), "@D", italian, "31/12/24"},
      {Date::fromYmd(2024, 12, 31), "@D", withCentury, "31/12/2024"},
      {Date::fromYmd(2024, 12, 31), "@E", italian, "31/12/24"},
      {Date(), "@D", italian, "  /  /  "},
      {true, "L", italian, "V"},
      {false, "L", italian, "F"},
      {false, "Y", italian, "N"},
      {true, "", italian, ".T."},
      {Value(), "999", italian, ""},
  };
  for (const ShowCase &c : cases)
    EXPECT_EQ(Transform(c.value, c.picture, c.settings()), c.expected)
        << show(c.value) << " picture '" << c.picture << "'";
}

// Each value is shown with its picture and read back with the same picture and settings. It must
// come back equal as `show` renders it, so the two functions stay inverse for every type and
// template kind.
TEST(Transform, TextToValueGivesEachValueBack) {
  const ShowCase cases[] = {
      {12.5, "999.99", italian, ""},
      {-12.5, "999.99", italian, ""},
      {1234.56, "9,999.99", italian, ""},
      {-1234.56, "99,999.99", italian, ""},
      {0.0, "999.99", italian, ""},
      {0.5, "99.99", italian, ""},
      {42.0, "9999", italian, ""},
      {-7.0, "999", italian, ""},
      {1234.5, "#####.##", italian, ""},
      {12.5, "@E 999,999.99", italian, ""},
      {-12.5, "@X 999.99", italian, ""},
      {-12.5, "@( 999.99", italian, ""},
      {12.5, "@C 999.99", italian, ""},
      {3.0, "@B 999", italian, ""},
      {12.5, "999.99", decimalPoint, ""},
      {12.0, "", italian, ""},
      {std::string("AB12"), "@R AA-99", italian, ""},
      {std::string("abcde"), "XXXXX", italian, ""},
      {std::string("abc"), "", italian, ""},
      {Date::fromYmd(2024, 12, 31), "@D", italian, ""},
      {Date::fromYmd(1960, 1, 1), "@D", italian, ""},
      {Date::fromYmd(2024, 2, 29), "@D", withCentury, ""},
      {Date::fromYmd(2024, 12, 31), "@E", withCentury, ""},
      {Date(), "@D", italian, ""},
      {true, "L", italian, ""},
      {false, "L", italian, ""},
      {true, "Y", italian, ""},
      {false, "Y", italian, ""},
      {true, "", italian, ""},
      {false, "", italian, ""},
  };
  for (const ShowCase &c : cases) {
    const XbaseSettings s = c.settings();
    const std::string shown = Transform(c.value, c.picture, s);
    // The spec is only the value's type letter, with no "0", so the read is not nullable and an
    // empty date comes back as an empty date, not as NIL.
    const Value back = TEXTTOVALUE(shown, c.picture, std::string(1, valueType(c.value)), s);
    EXPECT_EQ(show(back), show(c.value)) << "picture '" << c.picture << "' shown '" << shown << "'";
  }
}

// The custom format is uppercased, and the century switch widens or narrows its year part:
// "mm-dd-yyyy" without century becomes "MM-DD-YY". A date read with an empty picture follows the
// current format, month first here.
TEST(TextToValue, DateFormatFollowsTheCenturySwitch) {
  XbaseSettings s;
  EXPECT_EQ(s.currentDateFormat(), "DD/MM/YY");
  s.century = true;
  EXPECT_EQ(s.currentDateFormat(), "DD/MM/YYYY");
  s.dateFormat = "mm-dd-yyyy";
  EXPECT_EQ(s.currentDateFormat(), "MM-DD-YYYY");
  EXPECT_EQ(show(TEXTTODATE("12-31-2024", "", false, s)), "D:20241231");
  EXPECT_EQ(Transform(Date::fromYmd(2024, 3, 5), "@D", s), "03-05-2024");
  s.century = false;
  EXPECT_EQ(s.currentDateFormat(), "MM-DD-YY");
}

} // namespace
