/*
 * Checks how Date reads day/month/year text and eight-character DTOS strings, how it counts
 * weekdays and days, and that the fixed test clock carries a time past midnight into the next day
 * and year.
 */
#include "platform/clock.h"
#include "platform/date.h"
#include "support/fixed_clock.h"

#include <gtest/gtest.h>

using namespace vdz;

TEST(Date, TextFormsAndCenturyEpoch) {
  struct Case {
    const char *text;
    const char *dtos; // blanks for the empty date
  };
  // Two-digit years 57 to 99 read as 19xx and 00 to 56 as 20xx, so "31/12/56" is 2056; four-digit
  // years read as written; impossible days such as 29/02/23 give the blank date.
  const Case cases[] = {
      {"07/03/16", "20160307"}, {"01/01/57", "19570101"}, {"31/12/56", "20561231"},
      {"1/1/99", "19990101"},   {"29/02/24", "20240229"}, {"29/02/23", "        "},
      {"31/02/24", "        "}, {"", "        "},         {"1/1/1", "        "},
      {"32/01/20", "        "}, {"ab/cd/ef", "        "}, {"15/06/2025", "20250615"},
      {"  /  /  ", "        "},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Date::fromText(c.text).dtos(), c.dtos) << c.text;
  EXPECT_EQ(Date::fromDtos("20160307").text(), "07/03/16");
  EXPECT_EQ(Date().text(), "  /  /  ");
  EXPECT_TRUE(Date::fromDtos("        ").empty());
}

// Digits that no year, month or day can hold are refused, never read into a
// number that overflows.
TEST(Date, LongRunsOfDigitsAreNoDate) {
  // 2147483648 is one past the largest 32-bit int and 18446744073709551616 is 2^64, so a parser
  // that first built a number would overflow.
  for (const char *text : {"01/01/80000000000", "01/01/99999", "01/01/2147483648", "01/01/000000002020",
                           "1/1/18446744073709551616"})
    EXPECT_TRUE(Date::fromText(text).empty()) << text;
  // A sign or a letter inside the eight characters makes the date empty.
  for (const char *dtos : {"9999999A", "-2020101", "+2020101"})
    EXPECT_TRUE(Date::fromDtos(dtos).empty()) << dtos;
  EXPECT_EQ(Date::fromText("31/12/9999").dtos(), "99991231"); // the largest date part still reads
}

TEST(Date, WeekdayAndArithmetic) {
  const Date d = Date::fromYmd(2026, 12, 14); // a Monday
  // Counting starts at 1 for Sunday, so Monday is 2 and d + 6 (Sunday 20 December) is 1.
  EXPECT_EQ(d.dayOfWeek(), 2);
  EXPECT_EQ((d + 6).dayOfWeek(), 1);
  EXPECT_EQ((d - 14).dtos(), "20261130");
  // 2024 is a leap year, so February spans 29 days.
  EXPECT_EQ(Date::fromYmd(2024, 3, 1) - Date::fromYmd(2024, 2, 1), 29);
  // The empty date sorts before any real date, and adding days to it stays empty.
  EXPECT_LT(Date(), d);
  EXPECT_TRUE((Date() + 3).empty());
}

TEST(Clock, FixedClockMovesAcrossMidnight) {
  clock::ScopedFixedClock fixed({Date::fromYmd(2026, 12, 31), 23, 59, 58});
  EXPECT_EQ(clock::today().dtos(), "20261231");
  EXPECT_EQ(clock::timeText(), "23:59:58");
  // From 23:59:58, five seconds give 00:00:03 of 1 January 2027, moving the day, month and year
  // together.
  fixed.advanceSeconds(5);
  EXPECT_EQ(clock::today().dtos(), "20270101");
  EXPECT_EQ(clock::timeText(), "00:00:03");
}
