// The day rules on their own: punch time adjustment and day deductions.
// The same rules are exercised through whole computation runs in
// compute_run_test.cpp; these tables pin the arithmetic at its edges.
#include "acquisition/DayDeductions.h"
#include "acquisition/PunchAdjust.h"
#include "shell/services/HourTexts.h"

#include <gtest/gtest.h>

using namespace vdz;

namespace {

GIORNOCONTR officeDay() {
  GIORNOCONTR d;
  d.morningIn = "08:00";
  d.morningOut = "12:00";
  d.afternoonIn = "14:00";
  d.afternoonOut = "18:00";
  return d;
}

TEST(PunchAdjust, EntriesAndExitsOnAnOfficeDay) {
  const std::vector<RITPEN> ladder = {{5, 15}, {10, 30}};
  struct Case {
    int kind;
    const char *time;
    bool early;
    int step;
    bool withLadder;
    const char *expected;
  };
  const Case cases[] = {
      {0, "08:03:12", false, 15, true, "08:03:12"},
      {0, "08:03   ", false, 0, true, "08:03:00"}, // stored without seconds
      {1, "07:52:10", true, 0, true, "08:00:00"},  // early entry clipped, not late
      {1, "08:07:30", true, 0, true, "08:22:00"},  // 7 late: step {5,15}
      {1, "08:07:30", false, 15, true, "08:45:00"}, // rounded to 08:15, 15 late: {10,30}
      {1, "08:00:00", false, 15, true, "08:00:00"}, // on the step: stays, not late
      {1, "08:00:30", false, 15, true, "08:00:00"}, // seconds do not count
      {1, "08:01:00", false, 15, true, "08:45:00"}, // 08:15, 15 late
      {1, "08:04:59", true, 0, true, "08:04:59"},  // 4 late: no step applies
      {1, "13:58:00", true, 0, true, "14:00:00"},  // afternoon band
      {1, "12:00:00", true, 0, true, "12:30:00"},  // at the morning end: morning, 240 late
      {1, "08:30:00", false, 0, false, "08:30:00"}, // empty ladder: no penalty
      {1, "08:20:00", false, 60, false, "09:00:00"},
      {2, "08:20:00", false, 60, false, "08:00:00"},
      {2, "17:14:59", false, 15, true, "17:00:00"},
      {2, "17:15:00", false, 15, true, "17:15:00"},
      {2, "17:14:59", false, 0, true, "17:14:59"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.time + " step " + std::to_string(c.step));
    EXPECT_EQ(ORAOK(c.kind, c.time, officeDay(), c.withLadder ? ladder : std::vector<RITPEN>{}, c.early, c.step),
              c.expected);
  }
}

TEST(PunchAdjust, EntryOnADayWithoutBandStaysAsPunched) {
  GIORNOCONTR d; // five blanks everywhere
  EXPECT_EQ(ORAOK(1, "08:07:30", d, {{5, 15}}, false, 15), "08:07:30");
  GIORNOCONTR afternoonOnly = officeDay();
  afternoonOnly.afternoonIn = "     ";
  EXPECT_EQ(ORAOK(1, "13:00:00", afternoonOnly, {{5, 15}}, true, 0), "13:00:00");
}

TEST(PunchAdjust, RoundminIsATrueCeilingUpAndTruncatesDown) {
  struct Case {
    const char *time;
    int minutes, seconds;
    bool down;
    const char *expected;
  };
  const Case cases[] = {
      {"08:00:00", 15, 0, false, "08:00:00"}, {"08:01", 15, 0, false, "08:15:00"},
      {"07:55", 15, 0, false, "08:00:00"},    {"23:50", 15, 0, false, "24:00:00"},
      {"17:14:59", 15, 0, true, "17:00:00"},  {"07:50:20", 0, 900, true, "07:45:00"},
      {"25:10:00", 0, 1800, true, "25:00:00"}, // day totals pass 24 hours
  };
  for (const Case &c : cases)
    EXPECT_EQ(ROUNDMIN(c.time, c.minutes, c.seconds, c.down), c.expected) << c.time;
}

COPPIATIMB row(const char *worked, const char *paid) { return {"1", "", worked, paid, Date(), "", ""}; }

TEST(DayDeductions, TotalsAndLongestRow) {
  EXPECT_EQ(TOTOREG({row("6:00", "6:00"), row("2:00", "2:00"), row("", "0")}), 28800);
  EXPECT_EQ(TOTOREG({}), 0);
  EXPECT_EQ(TOTOREG({row("25:10", "25:10")}), 86400);
  EXPECT_EQ(MAXTG({row("4:00", "4:00"), row("4:00", "4:00"), row("", "")}), 1u);
  EXPECT_EQ(MAXTG({row("3:00", "3:00"), row("4:00", "4:00")}), 2u);
  EXPECT_EQ(MAXTG({row("", ""), row("", "")}), 0u);
}

TEST(DayDeductions, MenoreModes) {
  struct Case {
    const char *what;
    PairList rows;
    int minutes;
    MenoreMode mode;
    std::vector<std::pair<std::string, std::string>> expected; // worked, paid
  };
  const Case cases[] = {
      {"break on one row", {row("4:10", "4:10")}, 30, MenoreMode::Break, {{" 3:40", " 3:40"}}},
      {"break eats the only row", {row("0:20", "0:20")}, 30, MenoreMode::Break, {}},
      {"break on the longest of two", {row("4:00", "4:00"), row("3:00", "3:00")}, 30, MenoreMode::Break,
       {{"3:30", "3:30"}, {"3:00", "3:00"}}},
      {"break on a longer second row", {row("3:00", "3:00"), row("4:00", "4:00")}, 30, MenoreMode::Break,
       {{"3:00", "3:00"}, {"3:30", "3:30"}}},
      // What the longest row cannot take the next longest gives, each row
      // down to 0:00 at most; rows that give nothing keep their texts.
      {"break longer than the longest row goes on to the next", {row("0:10", "0:10"), row("0:20", "0:20")}, 30,
       MenoreMode::Break, {{"0:00", "0:00"}, {"0:00", "0:00"}}},
      {"break longer than the day", {row("0:10", "0:10"), row("0:20", "0:20"), row("", "0")}, 45,
       MenoreMode::Break, {{"0:00", "0:00"}, {"0:00", "0:00"}, {"", "0"}}},
      {"equal rows give in their order", {row("0:50", "0:50"), row("0:50", "0:50"), row("0:50", "0:50")}, 60,
       MenoreMode::Break, {{"0:00", "0:00"}, {"0:40", "0:40"}, {"0:50", "0:50"}}},
      {"longest first, then the next longest", {row("1:00", "1:00"), row("2:00", "2:00"), row("", ""),
                                                 row("2:00", "2:00")},
       150, MenoreMode::Break, {{"1:00", "1:00"}, {"0:00", "0:00"}, {"", ""}, {"1:30", "1:30"}}},
      // Paid time is taken in the order of the worked time.
      {"paid taken in the order of worked", {row("4:00", "0:10"), row("1:00", "1:00")}, 30, MenoreMode::Break,
       {{"3:30", "0:00"}, {"1:00", "0:40"}}},
      {"an unpaid longest row", {row("4:00", "00:00"), row("1:00", "1:00")}, 30, MenoreMode::Break,
       {{"3:30", "0:00"}, {"1:00", "0:30"}}},
      {"spread on one row never negative", {row("0:20", "0:20")}, 30, MenoreMode::Spread, {{"0:20", " 0:00"}}},
      {"spread by paid time", {row("6:00", "6:00"), row("2:00", "2:00")}, 30, MenoreMode::Spread,
       {{"6:00", "5:38"}, {"2:00", "1:52"}}},
      {"rounding of one row", {row("7:50", "7:50")}, 15, MenoreMode::Rounding, {{"7:50", " 7:45"}}},
      {"rounding already on the step", {row("7:45", "7:45")}, 15, MenoreMode::Rounding, {{"7:45", " 7:45"}}},
      {"rounding spread", {row("6:00", "6:00"), row("1:50", "1:50")}, 15, MenoreMode::Rounding,
       {{"6:00", "5:56"}, {"1:50", "1:49"}}},
      // The rest of a spread goes to the last row that has paid time, never
      // to a secondary row without any.
      {"remainder on the last paid row", {row("8:00", "8:00"), row("", "0")}, 30, MenoreMode::Spread,
       {{"8:00", "7:30"}, {"", "0:00"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const PairList out = MENORE(c.rows, c.minutes, TOTOREG(c.rows), c.mode);
    ASSERT_EQ(out.size(), c.expected.size());
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].worked, c.expected[i].first) << i;
      EXPECT_EQ(out[i].paid, c.expected[i].second) << i;
    }
  }
}

TEST(DayDeductions, SpreadOfManyEqualRowsLosesExactlyTheDeduction) {
  PairList rows(8, row("1:00", "1:00"));
  const PairList out = MENORE(rows, 5, TOTOREG(rows), MenoreMode::Spread);
  EXPECT_EQ(TOTOREG(out), 8 * 3600 - 300);
  for (const COPPIATIMB &r : out)
    EXPECT_NE(r.paid.front(), '-');
}

} // namespace
