#include "shell/services/HourTexts.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vdz;

namespace {

TEST(HourTexts, SumoreAddsAndSubtractsSignedHourTexts) {
  struct Case {
    const char *a, *b;
    bool add;
    const char *out;
  };
  const Case cases[] = {
      {"8:00", "0:30", true, "8:30"},
      {"7:50", "0:20", true, "8:10"},       // minutes carry into hours
      {"120:30", "5:45", true, "126:15"},   // hours have no limit
      {"08:00:00", "01:30:00", true, "9:30"},
      {" 8:30", "08:30", true, "17:00"},
      {"8:5", "0:00", true, "8:05"},
      {"8:305", "0:00", true, "8:30"},      // only two minute characters count
      {"9:00", "8:30", false, "0:30"},
      {"10:00", "10:00", false, "0:00"},    // never "-0:00"
      {"0:20", "0:30", false, "-0:10"},
      {"1:00", "2:30", false, "-1:30"},
      {"8:30", "9:00", false, "-0:30"},     // sign and magnitude
      {"-0:10", "0:00", true, "-0:10"},     // a negative text reads back as itself
      {"-0:10", "0:20", true, "0:10"},
      {"-1:30", "1:30", true, "0:00"},
      {"0:00", "-1:15", false, "1:15"},
      {"", "", true, "0:00"},
      {"   ", "", false, "0:00"},
      {"", "0:45", false, "-0:45"},
      {":", ":", true, "0:00"},
      {"abc", "1:00", true, "1:00"},
      {"25:99", "0:00", true, "26:39"},     // no validation: 25 h + 99 min
      {"0", "0:30", false, "-0:30"},        // a text without ":" is whole hours
      {"8", "0:30", true, "8:30"},
      {"99999999999999999999:00", "1:00", true, "1000000000:00"}, // no overflow
  };
  for (const auto &c : cases)
    EXPECT_EQ(SUMORE(c.a, c.b, c.add), c.out)
        << "'" << c.a << "' " << (c.add ? "+" : "-") << " '" << c.b << "'";
}

TEST(HourTexts, Sumore2AddsDurationsWithSeconds) {
  struct Case {
    const char *a, *b;
    bool add;
    const char *out;
  } cases[] = {
      {"", "01:30:00", true, "01:30:00"},           // empty is zero
      {"01:30:00", "00:45:00", true, "02:15:00"},
      {"01:00:00", "02:00:00", false, "-01:00:00"}, // second larger: negative
      {"02:00:00", "02:00:00", false, "00:00:00"},  // equal: zero, unsigned
      {"20:00:00", "10:00:00", true, "30:00:00"},   // hours beyond 24 as they come
      {"99:59:59", "00:00:01", true, "100:00:00"},
      {"23:59:59", "00:00:01", true, "24:00:00"},
      {"-01:00:00", "00:30:00", true, "-00:30:00"}, // a negative total carried on
      {"-01:00:00", "00:30:00", false, "-01:30:00"},
      {"-01:00:00", "02:00:00", true, "01:00:00"},
      {"00:00:59", "00:00:02", true, "00:01:01"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SUMORE2(c.a, c.b, c.add), c.out)
        << "'" << c.a << "' " << (c.add ? "+" : "-") << " '" << c.b << "'";
}

TEST(HourTexts, StroraNormalisesTypedHours) {
  struct Case {
    const char *in, *out;
  };
  const Case cases[] = {
      {"8", "08:00"},     {"8.30", "8:30"},  {"8,30", "8:30"},   {"8:30", "8:30"},
      {"08:30", "8:30"},  {"8:5", "8:05"},   {"12:3", "12:03"},  {":30", "0:30"},
      {"830", "83:00"},   {"1234", "12:04"}, {"12345", "12:45"}, {"8:300", "8:30"},
      {"24", "24:00"},    {" 8 ", "08:00"},  {"8:", "8:00"},     {"8:75", "8:75"},
      {"8è30", "8:30"},   {"8.30.45", "8:30"},
      {"0", ""},          {"00:00", ""},     {"0:00", ""},       {"", ""},
      {"   ", ""},        {"abc", ""},       {":", ""},          {"-0:10", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(STRORA(c.in), c.out) << "'" << c.in << "'";
}

TEST(HourTexts, MsecsGivesSecondsOrMinutes) {
  struct Case {
    const char *in;
    std::uint64_t seconds, minutes;
  };
  const Case cases[] = {
      {"08:30", 30600, 510},  {"8", 28800, 480},   {"1:02:03", 3723, 62},
      {"24:00", 86400, 1440}, {"", 0, 0},          {"1.5", 5400, 90},
      {"1:02:59", 3779, 62},  {"1.1", 3960, 66},   {"25:99", 95940, 1599},
      {":", 0, 0},            {"abc", 0, 0},       {"-0:10", 600, 10},
      {"-1:30", 0, 0},        {"0:-5", 0, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(MSECS(c.in, true), c.seconds) << "'" << c.in << "'";
    EXPECT_EQ(MSECS(c.in, false), c.minutes) << "'" << c.in << "'";
  }
  EXPECT_EQ(MSECS("1e30", true), 3600u); // "e" ends the number
  EXPECT_EQ(MSECS(std::string(400, '9'), true), std::numeric_limits<std::uint64_t>::max());
}

} // namespace
