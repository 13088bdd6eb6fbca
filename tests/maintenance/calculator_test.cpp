// The duration adding machine: its tape and total, step by step.
#include "maintenance/TimeCalculator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vdz;

namespace {

// The printed lines of the tape (its blank top lines left out).
std::vector<std::string> printed(const TimeCalculator &c) {
  std::vector<std::string> out;
  for (const auto &l : c.tape())
    if (!l.empty())
      out.push_back(l);
  return out;
}

const std::string kDashes(14, '-');

TEST(TimeCalculator, AddsEntriesAndPrintsTheTotal) {
  TimeCalculator c;
  c.CALCT("01:30:00", "+");
  c.CALCT("00:45:00", "=");
  EXPECT_EQ(printed(c), (std::vector<std::string>{"    01:30:00 +", "    00:45:00 =", kDashes,
                                                  "    02:15:00  "}));
  EXPECT_EQ(c.lastOperator(), "=");
  EXPECT_EQ(c.tape().size(), 12u);

  // After a total "+" lands in the total's last column and the typed entry
  // is not used; the total goes on.
  c.CALCT("00:10:00", "+");
  EXPECT_EQ(printed(c).back(), "    02:15:00 +");
  c.CALCT("00:15:00", "=");
  EXPECT_EQ(printed(c).back(), "    02:30:00  ");
  EXPECT_EQ(c.total(), "02:30:00");

  // "=" twice: ">" at the left edge and the total cleared.
  c.CALCT("", "=");
  EXPECT_EQ(printed(c).back(), ">             ");
  EXPECT_EQ(c.total(), "");
  EXPECT_EQ(c.lastOperator(), "");
}

TEST(TimeCalculator, TotalsBeyondADayAndBelowZero) {
  struct Case {
    const char *first, *op, *second, *total;
  } cases[] = {
      {"01:00:00", "-", "02:00:00", "-01:00:00"},
      {"20:00:00", "+", "10:00:00", "30:00:00"},
  };
  for (const auto &k : cases) {
    TimeCalculator c;
    c.CALCT(k.first, k.op);
    c.CALCT(k.second, "=");
    EXPECT_EQ(c.total(), k.total);
    EXPECT_EQ(printed(c).back(), std::string(14 - std::string(k.total).size() - 2, ' ') + k.total + "  ");
  }
  // A negative total carried on into the next sum.
  TimeCalculator c;
  c.CALCT("01:00:00", "-");
  c.CALCT("02:00:00", "=");
  c.CALCT("", "+");
  c.CALCT("03:00:00", "=");
  EXPECT_EQ(c.total(), "02:00:00");
}

TEST(TimeCalculator, ZeroLinesLeaveNoTraceAndTheTapeScrolls) {
  TimeCalculator c;
  c.CALCT("00:00:00", "+");
  EXPECT_TRUE(printed(c).empty());
  EXPECT_EQ(c.lastOperator(), "+");

  for (int i = 0; i < 10; ++i)
    c.CALCT("00:01:00", "+");
  c.CALCT("00:01:00", "=");
  // Twelve lines while blank ones were at the top, then one more per line.
  EXPECT_EQ(c.tape().size(), 13u);
  EXPECT_EQ(c.tape().front(), "    00:01:00 +");
  EXPECT_EQ(c.total(), "00:11:00");

  c.CALCT("", "D");
  EXPECT_EQ(c.tape(), std::vector<std::string>(12));
  EXPECT_EQ(c.total(), "");
  EXPECT_EQ(c.lastOperator(), "");
}

TEST(TimeCalculator, EntryPadsEachField) {
  EXPECT_EQ(TimeCalculator::entry("1", " 5", ""), "01:05:00");
  EXPECT_EQ(TimeCalculator::entry("", "", ""), "00:00:00");
}

} // namespace
