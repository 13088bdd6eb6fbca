/*
 * Table tests for the hour-text and date helpers. ORA58 and ORA4 normalise hour texts, FINEMESE,
 * LUNEDATA and DOMEDATA give month ends and week bounds, and TESTDATE and TESTDATE2 check a date
 * pair against a fixed today.
 */
#include "shell/services/HourTexts.h"
#include "shell/services/PeriodDates.h"

#include "platform/clock.h"
#include "support/fixed_clock.h"

#include <gtest/gtest.h>

using namespace vdz;

namespace {

TEST(HourDate, Ora58NormalisesHourTexts) {
  struct Case {
    const char *in;
    bool seconds;
    const char *out;
  };
  // Rules the cases pin down: a lone number counts as minutes up to 59 ("45" gives "00:45", "60"
  // gives "00:00"). Minutes over 59 become 00 ("23:75" gives "23:00"). Any hour of 24 or more
  // becomes "24:00". Text without a usable number gives "00:00". "-1:30" gives "00:30", and the
  // flag adds ":00" seconds.
  const Case cases[] = {
      {"", false, "00:00"},        {"     ", false, "00:00"},    {"  :  ", false, "00:00"},
      {":", false, "00:00"},       {" 8:30", false, "08:30"},    {"7:5", false, "07:05"},
      {"23:75", false, "23:00"},   {"24:00", false, "24:00"},    {"24:59", false, "24:00"},
      {"31:10", false, "24:00"},   {"25:99", false, "24:00"},    {"08:30:15", false, "08:30"},
      {" 8:30", true, "08:30:00"}, {"", true, "00:00:00"},       {"45", false, "00:45"},
      {"5", false, "00:05"},       {"59", false, "00:59"},       {"60", false, "00:00"},
      {"75", false, "00:00"},      {"0", false, "00:00"},        {"abc", false, "00:00"},
      {":30", false, "00:30"},     {"-1:30", false, "00:30"},    {"-0:10", false, "00:10"},
      {"8.5", false, "00:08"},     {"12:", false, "12:00"},
      {"99999999999999999999:10", false, "24:00"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ORA58(c.in, c.seconds), c.out) << "'" << c.in << "' " << c.seconds;
}

TEST(HourDate, Ora4BlanksALeadingZero) {
  struct Case {
    const char *in;
    const char *out;
  };
  // Seconds are dropped and a leading zero is replaced by a space. Inputs too short for the hh:mm
  // form, such as "12", stay as they are, while "0" becomes a single space.
  const Case cases[] = {
      {"08:30", " 8:30"}, {"08:30:00", " 8:30"}, {"00:45", " 0:45"}, {"12:30:00", "12:30"},
      {" 8:30", " 8:30"}, {"", ""},              {"0", " "},         {"12", "12"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ORA4(c.in), c.out) << "'" << c.in << "'";
}

TEST(HourDate, MonthEndAndWeekBounds) {
  struct Case {
    const char *day;
    const char *monthEnd, *monday, *sunday;
  };
  // Dates are dd/mm/yy. The cases cover the leap Februaries of 2024 and 2000 and a week running
  // from 2026 into 2027.
  const Case cases[] = {
      {"01/02/24", "29/02/24", "29/01/24", "04/02/24"},
      {"29/02/24", "29/02/24", "26/02/24", "03/03/24"},
      {"15/02/23", "28/02/23", "13/02/23", "19/02/23"},
      {"13/04/25", "30/04/25", "07/04/25", "13/04/25"}, // a Sunday
      {"14/04/25", "30/04/25", "14/04/25", "20/04/25"}, // a Monday
      {"31/12/26", "31/12/26", "28/12/26", "03/01/27"}, // the week crosses the year
      {"01/02/00", "29/02/00", "31/01/00", "06/02/00"},
  };
  for (const auto &c : cases) {
    const Date d = Date::fromText(c.day);
    ASSERT_FALSE(d.empty()) << c.day;
    EXPECT_EQ(FINEMESE(d).text(), c.monthEnd) << c.day;
    EXPECT_EQ(LUNEDATA(d).text(), c.monday) << c.day;
    EXPECT_EQ(DOMEDATA(d).text(), c.sunday) << c.day;
    // Day numbering runs from 1 for Sunday, so Monday is 2.
    EXPECT_EQ(LUNEDATA(d).dayOfWeek(), 2);
    EXPECT_EQ(DOMEDATA(d).dayOfWeek(), 1);
  }
  EXPECT_TRUE(FINEMESE(Date()).empty());
  EXPECT_TRUE(LUNEDATA(Date()).empty());
  EXPECT_TRUE(DOMEDATA(Date()).empty());
}

TEST(HourDate, DatePairChecks) {
  // Today is fixed at 15/03/24, so "today" and "tomorrow" in the cases stay stable.
  clock::ScopedFixedClock fixed({Date::fromYmd(2024, 3, 15), 10, 0, 0});
  struct Case {
    const char *from, *to;
    int past, any; // TESTDATE, TESTDATE2
  };
  // TESTDATE gives 0 for two valid, ordered dates not after today. It gives 1 when the first date
  // is empty, invalid or in the future, and 2 when the second is empty, before the first or after
  // today. TESTDATE2 is the same check with future dates allowed.
  const Case cases[] = {
      {"15/03/24", "15/03/24", 0, 0}, // today as both dates
      {"01/03/24", "16/03/24", 2, 0}, // tomorrow as the second date
      {"16/03/24", "20/03/24", 1, 0}, // the first date in the future
      {"10/03/24", "09/03/24", 2, 2}, // the second before the first
      {"", "10/03/24", 1, 1},
      {"31/02/24", "10/03/24", 1, 1}, // not a date: empty
      {"01/03/24", "", 2, 2},
      {"1/1/1", "10/03/24", 1, 1},
      {"", "", 1, 1},
  };
  for (const auto &c : cases) {
    const Date from = Date::fromText(c.from), to = Date::fromText(c.to);
    EXPECT_EQ(TESTDATE(from, to), c.past) << c.from << " " << c.to;
    EXPECT_EQ(TESTDATE2(from, to), c.any) << c.from << " " << c.to;
  }
}

} // namespace
