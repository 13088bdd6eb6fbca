// Automatic justifications of one employee-day, on a real code table and
// holiday table in a scratch data folder.
#include "acquisition/Supplements.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "support/message_recorder.h"
#include "support/scratch.h"
#include "tables/TableServer.h"
#include "tools/mkdata/DataFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using vdz::COPPIATIMB;
using vdz::Date;
using vdz::GIUSTAUTO;

// One case for ORANOT: an interval's entry and exit as text, a band's start and end as hh:mm, and
// the seconds of the interval that fall inside the band.
struct ORANOTCase {
  // Entry and exit may carry seconds, lack them, have trailing blanks or read 24:00; an exit
  // before the entry runs over midnight, a band whose end precedes its start wraps past midnight,
  // and equal band ends mean the whole day.
  const char *entry, *exit, *bandStart, *bandEnd;
  // Expected overlap in seconds; for 21:00-23:30 against 22:00-06:00 the common part is
  // 22:00-23:30, so 5400.
  std::int64_t seconds;
};

// An interval that only touches the band at one end overlaps for 0 seconds, and an interval of no
// length gives 0 even in a whole-day band.
TEST(ORANOT, SecondsOfTheIntervalInsideTheBand) {
  // In the second row both the interval and the band cross midnight; their common part 22:00-06:00
  // is 8 hours, 28800 s.
  const ORANOTCase cases[] = {
      {"21:00:00", "23:30:00", "22:00", "06:00", 5400},
      {"20:00:00", "07:00:00", "22:00", "06:00", 28800}, // both over midnight
      {"05:00:00", "14:00:00", "22:00", "06:00", 3600},
      {"08:00:00", "17:00:00", "22:00", "06:00", 0},
      {"08:00:00", "13:00:00", "12:00", "14:00", 3600},
      {"08:00:00", "12:00:00", "12:00", "14:00", 0},     // ends at the band start
      {"14:00:00", "18:00:00", "12:00", "14:00", 0},     // starts at the band end
      {"23:00:00", "01:00:00", "12:00", "14:00", 0},     // over midnight, band by day
      {"23:00:00", "01:30:00", "00:00", "01:00", 3600},  // band from midnight
      {"10:00:00", "11:00:00", "09:00", "09:00", 3600},  // equal ends: the whole day
      {"22:00:00", "02:00:00", "09:00", "09:00", 14400}, // whole-day band over midnight
      {"12:00:00", "12:00:00", "09:00", "09:00", 0},     // no length, not a whole day
      {"12:00:00", "12:00:00", "22:00", "06:00", 0},
      {"21:30:15", "22:00:45", "22:00", "06:00", 45},    // seconds count
      {"21:30", "22:30", "22:00", "06:00", 1800},        // times without seconds
      {"08:03   ", "13:00:00", "12:00", "14:00", 3600},  // as the punch table may store it
      {"20:00:00", "24:00:00", "22:00", "06:00", 7200},  // a rounded exit at 24:00
  };
  for (const auto &c : cases) {
    // The trace names the interval and band in every failure of this pass, so a failing row is
    // found without counting.
    SCOPED_TRACE(std::string(c.entry) + "-" + c.exit + " in " + c.bandStart + "-" + c.bandEnd);
    EXPECT_EQ(vdz::ORANOT(c.entry, c.exit, c.bandStart, c.bandEnd), c.seconds);
  }
}

// A supplement code row of CAAS.
struct CodeRow {
  // Compared verbatim with the CAAS column, so the leading blanks are part of the value, as in "
  // 1".
  const char *code;    // as stored, right-aligned in 4
  // The day class the code applies to: in these cases "1" matches any day, "2" is used on the
  // Tuesday, "3" on the Saturday, "4" on the Sunday, and "5" on a holiday, which takes the place
  // of "3" and "4".
  const char *cls;     // GAPP
  // "" means no threshold; "/" puts the threshold at the day's contract hours; hh:mm is a fixed
  // threshold, except that a day whose contract hours are 00:00 makes every threshold 8 hours.
  const char *orapp;   // "", "/" or hh:mm
  // Band start and end as hh:mm; both empty when the code has no band.
  const char *band1;   // INTORE1
  const char *band2;   // INTORE2
  // Copied to the result's percentage, as the second test checks.
  int perc;
};

// One supplement the result must hold, compared field by field and in list order.
struct Expected {
  const char *code;
  std::int64_t seconds;
  // True when the seconds come from the overlap of a row's interval with the code's band, false
  // for threshold and whole-day supplements.
  bool band;
  // Job order of the row the supplement is charged to; the typed grid row has none and gives "".
  const char *jobOrder;
};

// A whole scenario: the CAAS and FESTE rows to load, the day, the inputs of one FSUPP call and
// what it must return.
struct Case {
  const char *name;
  std::vector<CodeRow> codes;
  std::vector<const char *> holidays; // dd/mm
  Date day;
  const char *contractHours;          // daily total of the day's weekday
  // Seconds the day counts in all; thresholds are measured against this, not against the rows' own
  // times or paid texts.
  std::int64_t total;
  std::vector<COPPIATIMB> rows;       // the day is filled in from `day`
  // Overtime minutes set against the threshold supplements; without the flag up to this many
  // minutes are taken off, starting from the highest threshold's seconds, so 600 s then 900 s go
  // whole and a 2400 s supplement is cut to 1200 s.
  int overtime;
  // With this flag the threshold supplements are all withheld when their sum is at most the
  // overtime, 1800 s for 30 minutes, and all kept from 1801 s on.
  bool wholeOvertime;
  std::vector<Expected> expected;
  // Minutes actually withheld, rounded down: 1799 s give 29.
  int withheld;
};

// run() puts the contract hours in slot dayOfWeek() - 1 of these dates; the Saturday and Sunday
// carry 00:00 in the cases.
const Date kTuesday = Date::fromYmd(2026, 3, 3);
const Date kSaturday = Date::fromYmd(2026, 3, 7);
const Date kSunday = Date::fromYmd(2026, 3, 8);
// Job orders are right-aligned in ten characters; kNoJob is ten blanks.
constexpr const char *kJobA = "      1234";
constexpr const char *kJobB = "        77";
constexpr const char *kNoJob = "          ";

// hm(9, 30) is 9 * 3600 + 30 * 60 = 34200 seconds, the unit that totals and expected supplements
// use throughout.
constexpr std::int64_t hm(int h, int m) { return h * 3600 + m * 60; }

// A job order's first row: worked and paid, with its first interval.
COPPIATIMB first(const char *job, const char *hours, const char *in = "08:00:00", const char *out = "17:00:00") {
  // Worked and paid text are both set to `hours`; run() later sets the row's day.
  return {"         1", job, hours, hours, {}, in, out};
}
// A secondary row: no worked time, paid "" (the interval had paid time).
COPPIATIMB secondary(const char *job, const char *in, const char *out) {
  // A secondary row adds no hours but carries its own interval, so band codes are measured on it.
  return {"         1", job, "", "", {}, in, out};
}
// A row whose interval the pairing paid nothing: its adjusted exit came
// before its adjusted entry on the same day.
COPPIATIMB unpaid(COPPIATIMB row) {
  // FSUPP gives a row flagged this way no band seconds, which the "paid nothing" cases expect.
  row.unpaid = true;
  return row;
}
// The monthly grid's row: typed hours, no entry and no exit.
COPPIATIMB typed(const char *hours) { return {"", "", hours, hours, {}, "", ""}; }

// Built on first call and kept for the process; the second test takes case 2 by index, so
// inserting a case before it changes what that test reads.
const std::vector<Case> &cases() {
  // First case worked through: a 9:30 total over the 8:00 threshold is 5400 s; 30 withheld minutes
  // leave 3600 s on code "   1", and class "1" code "   9" gets nothing because the class "2"
  // threshold matched first.
  static const std::vector<Case> all = {
      // Worked examples, contract hours 8:00 on a Tuesday.
      {"threshold at the contract hours closes the classes; 30 overtime minutes withheld",
       {{"   1", "2", "08:00", "", "", 25}, {"   9", "1", "08:00", "", "", 10}},
       {}, kTuesday, "08:00", hm(9, 30), {first(kJobA, "9:30")}, 30, false,
       {{"   1", 3600, false, kJobA}}, 30},
      {"whole-overtime flag keeps a day above the threshold",
       {{"   1", "2", "08:00", "", "", 25}},
       {}, kTuesday, "08:00", hm(9, 30), {first(kJobA, "9:30")}, 30, true,
       {{"   1", 5400, false, kJobA}}, 0},
      {"higher threshold first, the lower one gets the hours between",
       {{"   2", "2", "10:00", "", "", 50}, {"   1", "2", "08:00", "", "", 25}, {"   9", "1", "08:00", "", "", 10}},
       {}, kTuesday, "08:00", hm(11, 0), {first(kJobA, "11:00")}, 0, false,
       {{"   2", 3600, false, kJobA}, {"   1", 7200, false, kJobA}}, 0},
      {"Sunday base code takes the row's paid time",
       {{"   4", "4", "", "", "", 30}},
       {}, kSunday, "00:00", hm(6, 0), {first(kJobA, "6:00")}, 0, false,
       {{"   4", hm(6, 0), false, kJobA}}, 0},
      {"night band on any day",
       {{"   5", "1", "", "22:00", "06:00", 20}},
       {}, kTuesday, "08:00", hm(2, 30), {first(kNoJob, "2:30", "21:00:00", "23:30:00")}, 0, false,
       {{"   5", 5400, true, kNoJob}}, 0},

      // Day classes.
      {"a holiday on a Saturday reads class 5, not 3",
       {{"   3", "3", "", "", "", 10}, {"   6", "5", "", "", "", 50}},
       {"07/03"}, kSaturday, "00:00", hm(4, 0), {first(kJobA, "4:00")}, 0, false,
       {{"   6", hm(4, 0), false, kJobA}}, 0},
      {"a holiday on a Sunday reads class 5, not 4",
       {{"   4", "4", "", "", "", 30}, {"   6", "5", "", "", "", 50}},
       {"08/03"}, kSunday, "00:00", hm(4, 0), {first(kJobA, "4:00")}, 0, false,
       {{"   6", hm(4, 0), false, kJobA}}, 0},
      {"a holiday of another day leaves the Saturday class",
       {{"   3", "3", "", "", "", 10}, {"   6", "5", "", "", "", 50}},
       {"06/03", "03/07"}, kSaturday, "00:00", hm(4, 0), {first(kJobA, "4:00")}, 0, false,
       {{"   3", hm(4, 0), false, kJobA}}, 0},

      // Thresholds.
      {"no contract hours: every threshold is 8 hours",
       {{"   7", "3", "06:00", "", "", 10}},
       {}, kSaturday, "00:00", hm(9, 0), {first(kJobA, "9:00")}, 0, false,
       {{"   7", 3600, false, kJobA}}, 0},
      {"'/' beyond part-time contract hours closes the classes",
       {{"   8", "2", "/", "", "", 15}, {"   9", "1", "08:00", "", "", 10}},
       {}, kTuesday, "06:00", hm(7, 0), {first(kJobA, "7:00")}, 0, false,
       {{"   8", 3600, false, kJobA}}, 0},
      {"'/' on a day of 8 hours is beyond the contract hours",
       {{"   8", "2", "/", "", "", 15}},
       {}, kTuesday, "08:00", hm(9, 0), {first(kJobA, "9:00")}, 0, false,
       {{"   8", 3600, false, kJobA}}, 0},
      {"'/' on a day of 9 hours is beyond the contract hours",
       {{"   8", "1", "/", "", "", 15}},
       {}, kTuesday, "09:00", hm(10, 0), {first(kJobA, "10:00")}, 0, false,
       {{"   8", 3600, false, kJobA}}, 0},
      {"a total equal to the threshold gives nothing",
       {{"   1", "2", "08:00", "", "", 25}},
       {}, kTuesday, "08:00", hm(8, 0), {first(kJobA, "8:00")}, 0, false,
       {}, 0},
      {"threshold codes on the first pair row only, with its job order",
       {{"   1", "2", "08:00", "", "", 25}},
       {}, kTuesday, "08:00", hm(10, 0), {first(kJobA, "5:00"), first(kJobB, "5:00")}, 0, false,
       {{"   1", 7200, false, kJobA}}, 0},
      {"a holiday's threshold is passed over on the second job order's row",
       {{"  57", "5", "08:00", "", "", 30}, {"  56", "5", "", "", "", 50}},
       {"03/03"}, kTuesday, "08:00", hm(9, 0),
       {first(kJobA, "4:00", "07:00:00", "11:00:00"), first(kJobB, "5:00", "12:00:00", "17:00:00")}, 0, false,
       {{"  57", hm(1, 0), false, kJobA}, {"  56", hm(8, 0), false, kJobA}}, 0},
      {"a Sunday's '/' threshold alone is passed over on the second job order's row",
       {{"  70", "4", "/", "", "", 50}},
       {}, kSunday, "08:00", hm(9, 40),
       {first(kJobA, "4:10", "07:00:00", "11:10:00"), first(kJobB, "5:30", "12:00:00", "17:30:00")}, 0, false,
       {{"  70", hm(1, 40), false, kJobA}}, 0},
      {"threshold code with a band takes the band's hours above the threshold",
       {{"   1", "2", "08:00", "18:00", "23:00", 25}, {"   9", "1", "08:00", "", "", 10}},
       {}, kTuesday, "08:00", hm(10, 0), {first(kJobA, "10:00", "10:00:00", "20:00:00")}, 0, false,
       {{"   1", 7200, true, kJobA}}, 0},
      {"threshold code with a band is limited to the hours above the threshold",
       {{"   1", "2", "08:00", "18:00", "23:00", 25}},
       {}, kTuesday, "08:00", hm(9, 0), {first(kJobA, "10:00", "10:00:00", "20:00:00")}, 0, false,
       {{"   1", 3600, true, kJobA}}, 0},

      // Bands.
      {"two bands over the same interval: the second gets only what exceeds the first",
       {{"   5", "1", "", "21:00", "22:00", 20}, {"   6", "1", "", "20:00", "23:00", 30}},
       {}, kTuesday, "08:00", hm(3, 0), {first(kJobA, "3:00", "20:00:00", "23:00:00")}, 0, false,
       {{"   5", 3600, true, kJobA}, {"   6", 7200, true, kJobA}}, 0},
      {"band codes apply to a secondary row with its own times",
       {{"   5", "1", "", "22:00", "06:00", 20}},
       {}, kTuesday, "08:00", hm(7, 0),
       {first(kJobA, "7:00", "08:00:00", "12:00:00"), secondary(kJobA, "20:00:00", "23:00:00")}, 0, false,
       {{"   5", 3600, true, kJobA}}, 0},
      {"a secondary row the pairing paid nothing earns no band",
       {{"   5", "1", "", "22:00", "06:00", 20}},
       {}, kTuesday, "08:00", hm(4, 0),
       {first(kJobA, "4:00", "08:00:00", "12:00:00"), unpaid({"         1", kJobA, "", "0", {}, "13:15:00", "13:00:00"})},
       0, false,
       {}, 0},
      {"a first row whose own interval was paid nothing earns no band",
       {{"   5", "1", "", "22:00", "06:00", 20}},
       {}, kTuesday, "08:00", hm(8, 0),
       {unpaid(first(kNoJob, "8:00", "06:00:00", "05:50:00")), secondary(kNoJob, "06:00:00", "14:00:00")}, 0, false,
       {}, 0},
      {"a row over midnight earns its night",
       {{"   5", "1", "", "22:00", "06:00", 20}},
       {}, kTuesday, "08:00", hm(8, 0), {first(kNoJob, "8:00", "22:00:00", "06:00:00")}, 0, false,
       {{"   5", hm(8, 0), true, kNoJob}}, 0},
      {"each interval of a night with a break pays its own band hours",
       {{"   5", "1", "", "22:00", "06:00", 20}},
       {}, kTuesday, "08:00", hm(7, 45),
       {first(kNoJob, "7:45", "22:00:00", "23:30:00"), secondary(kNoJob, "23:45:00", "06:00:00")}, 0, false,
       {{"   5", hm(1, 30), true, kNoJob}, {"   5", hm(6, 15), true, kNoJob}}, 0},
      {"two bands share a row's interval, not what an earlier row took",
       {{"   5", "1", "", "21:00", "22:00", 20}, {"   6", "1", "", "20:00", "23:00", 30}},
       {}, kTuesday, "08:00", hm(3, 45),
       {first(kJobA, "3:45", "19:00:00", "20:30:00"), secondary(kJobA, "20:45:00", "23:00:00")}, 0, false,
       {{"   6", hm(0, 30), true, kJobA}, {"   5", hm(1, 0), true, kJobA}, {"   6", hm(1, 15), true, kJobA}}, 0},
      {"bands that do not meet each pay their own hours",
       {{"  50", "1", "", "22:00", "06:00", 25}, {"  51", "1", "", "18:00", "22:00", 15}},
       {}, kTuesday, "08:00", hm(7, 0), {first(kNoJob, "7:00", "19:00:00", "02:00:00")}, 0, false,
       {{"  50", hm(4, 0), true, kNoJob}, {"  51", hm(3, 0), true, kNoJob}}, 0},
      {"bands that meet in part: the second pays its hours the first did not",
       {{"  50", "1", "", "22:00", "06:00", 25}, {"  51", "1", "", "18:00", "23:00", 15}},
       {}, kTuesday, "08:00", hm(3, 30), {first(kNoJob, "3:30", "20:00:00", "23:30:00")}, 0, false,
       {{"  50", hm(1, 30), true, kNoJob}, {"  51", hm(2, 0), true, kNoJob}}, 0},
      {"a band beyond what remains of the day keeps all the hours it was given",
       {{"   5", "1", "", "21:00", "22:00", 20}, {"   6", "1", "", "20:00", "23:00", 30}},
       {}, kTuesday, "08:00", hm(0, 30), {first(kJobA, "0:30", "20:00:00", "23:00:00")}, 0, false,
       {{"   5", hm(1, 0), true, kJobA}, {"   6", hm(2, 0), true, kJobA}}, 0},
      {"a threshold band cut to the hours above its threshold takes the last hours of its band",
       {{"   1", "1", "08:00", "18:00", "23:00", 25}, {"   5", "1", "", "17:00", "19:00", 20}},
       {}, kTuesday, "08:00", hm(9, 0), {first(kJobA, "9:00", "10:00:00", "20:00:00")}, 0, false,
       {{"   1", hm(1, 0), true, kJobA}, {"   5", hm(2, 0), true, kJobA}}, 0},
      {"the monthly grid's row never gets band codes",
       {{"   5", "1", "", "22:00", "06:00", 20}, {"   1", "2", "09:00", "", "", 25}},
       {}, kTuesday, "08:00", hm(10, 0), {typed("10:00")}, 0, true,
       {{"   1", 3600, false, ""}}, 0},

      // Whole days.
      {"a whole-day code sums the second job order's row, limited to remaining",
       {{"   4", "4", "", "", "", 30}},
       {}, kSunday, "00:00", hm(8, 0), {first(kJobA, "6:00"), first(kJobB, "3:00")}, 0, false,
       {{"   4", hm(8, 0), false, kJobA}}, 0},
      {"a whole-day code of an earlier row is cut to what the band leaves, down to nothing",
       {{"  57", "3", "", "14:00", "20:00", 30}, {"  62", "3", "", "", "", 50}},
       {}, kSaturday, "00:00", hm(3, 45),
       {first(kJobA, "3:45", "14:00:00", "15:00:00"), secondary(kJobA, "15:15:00", "18:00:00")}, 0, false,
       {{"  57", hm(1, 0), true, kJobA}, {"  57", hm(2, 45), true, kJobA}}, 0},
      {"the same on two job orders",
       {{"  57", "3", "", "14:00", "20:00", 30}, {"  62", "3", "", "", "", 50}},
       {}, kSaturday, "00:00", hm(3, 45),
       {first(kJobA, "1:00", "14:00:00", "15:00:00"), first(kJobB, "2:45", "15:15:00", "18:00:00")}, 0, false,
       {{"  57", hm(1, 0), true, kJobA}, {"  57", hm(2, 45), true, kJobB}}, 0},
      {"a whole-day code keeps the hours outside the band",
       {{"  57", "3", "", "14:00", "20:00", 30}, {"  62", "3", "", "", "", 50}},
       {}, kSaturday, "00:00", hm(4, 0),
       {first(kJobA, "2:00", "10:00:00", "12:00:00"), first(kJobB, "2:00", "14:00:00", "16:00:00")}, 0, false,
       {{"  62", hm(2, 0), false, kJobA}, {"  57", hm(2, 0), true, kJobB}}, 0},
      {"a band keeps its hours beside a whole-day row of the same code when nothing remains",
       {{"  56", "4", "", "20:00", "06:00", 50}, {"  56", "4", "", "", "", 50}},
       {}, kSunday, "00:00", hm(1, 0), {first(kJobA, "1:00", "20:00:00", "21:00:00")}, 0, false,
       {{"  56", hm(1, 0), true, kJobA}}, 0},
      {"a negative paid text counts no time",
       {{"   4", "4", "", "", "", 30}},
       {}, kSunday, "00:00", hm(2, 0), {first(kJobA, "1:00"), {"         1", kJobB, "0:10", "-0:10", {}, "", ""}},
       0, false,
       {{"   4", hm(1, 0), false, kJobA}}, 0},

      // Overtime threshold.
      {"overtime 30 without the flag: 600 s and 900 s both withheld",
       {{"   2", "2", "08:15", "", "", 50}, {"   1", "2", "08:00", "", "", 25}},
       {}, kTuesday, "08:00", hm(8, 25), {first(kJobA, "8:25")}, 30, false,
       {}, 25},
      {"overtime 30 without the flag: 600 s withheld, 2400 s cut to 1200 s",
       {{"   2", "2", "08:40", "", "", 50}, {"   1", "2", "08:00", "", "", 25}},
       {}, kTuesday, "08:00", hm(8, 50), {first(kJobA, "8:50")}, 30, false,
       {{"   1", 1200, false, kJobA}}, 30},
      {"overtime 30 with the flag, 1800 s in all: all withheld",
       {{"   1", "2", "08:00", "", "", 25}},
       {}, kTuesday, "08:00", hm(8, 30), {first(kJobA, "8:30")}, 30, true,
       {}, 30},
      {"overtime 30 with the flag, 1801 s in all: all kept",
       {{"   1", "2", "08:00", "", "", 25}},
       {}, kTuesday, "08:00", hm(8, 30) + 1, {first(kJobA, "8:30")}, 30, true,
       {{"   1", 1801, false, kJobA}}, 0},
      {"1799 s withheld give 29 minutes",
       {{"   1", "2", "08:00", "", "", 25}},
       {}, kTuesday, "08:00", hm(8, 30) - 1, {first(kJobA, "8:30")}, 30, false,
       {}, 29},
  };
  return all;
}

// One scratch data folder serves the whole suite; each test saves and restores the globals around
// its own run.
class FSUPPTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // A static pointer, so the folder made once here is seen by every test and removed in
    // TearDownTestSuite.
    dir_ = new std::filesystem::path(vdz::testing::makeScratchFolder("vdz-supplements"));
    // An empty path means the scratch folder could not be made; nothing after would have a place
    // to write.
    ASSERT_FALSE(dir_->empty());
    vdz::mkdata::DataFolderOptions opt;
    opt.dataFolder = dir_->string() + "/data";
    // createDataFolder returns an empty string on success, so any text here is its error and the
    // suite stops.
    ASSERT_EQ(vdz::mkdata::createDataFolder(opt), "");
  }
  static void TearDownTestSuite() {
    // Removes the whole scratch tree, data folder included, before the path itself is freed.
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }
  void SetUp() override {
    // Copying the whole globals object lets TearDown undo the data folder and operator name set
    // below.
    saved_ = vdz::G();
    // Set before any table is opened in the test, so the servers built in fill() and run() look in
    // the scratch data folder.
    vdz::setDataFolder(vdz::G(), dir_->string() + "/data");
    vdz::G().NOMEOPER = "TESTER";
  }
  void TearDown() override { vdz::G() = saved_; }

  // Replaces the code and holiday tables by the rows of a case.
  static void fill(const Case &c) {
    // Opened in its default mode to write, unlike the shared read-only servers in run().
    vdz::tables::CAAS caas(vdz::tableFolders());
    // Going back to the top after each delete ends the loop only when the table is empty, whatever
    // order the table is in.
    for (caas.goTop(); !caas.eof(); caas.goTop())
      ASSERT_TRUE(caas.deleteRecord().ok());
    for (const auto &r : c.codes) {
      ASSERT_TRUE(caas.append().ok());
      EXPECT_TRUE(caas.put("CAAS", r.code).ok());
      EXPECT_TRUE(caas.put("DESAS", std::string("Supplemento ") + r.code).ok());
      // Every supplement row gets TIPOG " 3"; the "  99" row below gets " 1", so a read not
      // limited to " 3" would meet it among the codes.
      EXPECT_TRUE(caas.put("TIPOG", " 3").ok());
      EXPECT_TRUE(caas.put("GAPP", r.cls).ok());
      EXPECT_TRUE(caas.put("ORAPP", r.orapp).ok());
      EXPECT_TRUE(caas.put("INTORE1", r.band1).ok());
      EXPECT_TRUE(caas.put("INTORE2", r.band2).ok());
      EXPECT_TRUE(caas.put("PERC", r.perc).ok());
    }
    // A code of another kind in the way of a careless scope.
    ASSERT_TRUE(caas.append().ok());
    EXPECT_TRUE(caas.put("CAAS", "  99").ok());
    EXPECT_TRUE(caas.put("TIPOG", " 1").ok());
    // One commit covers every row appended above; a failure here is reported but the case still
    // runs.
    EXPECT_TRUE(caas.commit().ok());

    vdz::tables::FESTE feste(vdz::tableFolders());
    // Emptied the same way as CAAS, so holidays of an earlier case never leak into the next.
    for (feste.goTop(); !feste.eof(); feste.goTop())
      ASSERT_TRUE(feste.deleteRecord().ok());
    for (const char *h : c.holidays) {
      ASSERT_TRUE(feste.append().ok());
      EXPECT_TRUE(feste.put("FESTA", "Festa").ok());
      // Stored as dd/mm; one case also stores the Saturday's day and month swapped, which must not
      // match.
      EXPECT_TRUE(feste.put("DATA", h).ok());
    }
    EXPECT_TRUE(feste.commit().ok());
  }

  static vdz::FSUPPRESULT run(const Case &c) {
    // Only the weekday of the case gets contract hours; every other slot keeps its default.
    std::array<vdz::GIORNOCONTR, 7> week{};
    week[static_cast<size_t>(c.day.dayOfWeek() - 1)].dailyTotal = c.contractHours;
    std::vector<COPPIATIMB> rows = c.rows;
    // Every row gets the case's day, so the cases need not repeat it.
    for (auto &r : rows)
      r.day = c.day;
    // Opened after fill() has committed, in shared read-only mode, the same mode the second test
    // uses.
    vdz::tables::CAAS caas(vdz::tableFolders(), vdz::tables::TableServer::Mode::SharedReadOnly);
    vdz::tables::FESTE feste(vdz::tableFolders(), vdz::tables::TableServer::Mode::SharedReadOnly);
    // The second test passes servers without selecting an order and still finds TipCo selected
    // afterwards.
    caas.selectOrder("TipCo");
    feste.selectOrder("Data");
    return vdz::FSUPP(caas, feste, week, c.total, rows, c.overtime, c.wholeOvertime);
  }

  static std::filesystem::path *dir_;
  vdz::Globals saved_;
  // Records every message raised while the fixture lives; SupplementsOfADay expects none in all
  // its cases.
  vdz::outside::ScopedRecorder messages_;
};

std::filesystem::path *FSUPPTest::dir_ = nullptr;

// Every case runs in this one test instance; fill() resets both tables at the start of each.
TEST_F(FSUPPTest, SupplementsOfADay) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    fill(c);
    const vdz::FSUPPRESULT r = run(c);
    EXPECT_EQ(r.list.size(), c.expected.size());
    // When the counts differ the field checks would index past the shorter list, so they and the
    // withheld check are skipped for this case.
    if (r.list.size() != c.expected.size())
      continue; // the other cases still run
    for (size_t i = 0; i < r.list.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(r.list[i].code, c.expected[i].code);
      EXPECT_EQ(r.list[i].seconds, c.expected[i].seconds);
      EXPECT_EQ(r.list[i].band, c.expected[i].band);
      EXPECT_EQ(r.list[i].jobOrder, c.expected[i].jobOrder);
    }
    EXPECT_EQ(r.withheldMinutes, c.withheld);
  }
  // Checked once after all cases: no case may have raised a message.
  EXPECT_TRUE(messages_.entries().empty());
}

TEST_F(FSUPPTest, CarriesTheCodeDescriptionAndPercentageAndLeavesTheServersScoped) {
  const Case &c = cases()[2]; // two thresholds of class "2", then a class "1" code
  fill(c);
  std::array<vdz::GIORNOCONTR, 7> week{};
  // Slot 2 is where run() puts the Tuesday, from dayOfWeek() - 1.
  week[2].dailyTotal = "08:00";
  std::vector<COPPIATIMB> rows = c.rows;
  // This case has a single row, so only the first gets its day.
  rows[0].day = c.day;
  vdz::tables::CAAS caas(vdz::tableFolders(), vdz::tables::TableServer::Mode::SharedReadOnly);
  vdz::tables::FESTE feste(vdz::tableFolders(), vdz::tables::TableServer::Mode::SharedReadOnly);
  const vdz::FSUPPRESULT r = vdz::FSUPP(caas, feste, week, c.total, rows, 0, false);
  ASSERT_EQ(r.list.size(), 2u);
  // The description is "Supplemento " plus the code, padded right to 35; 3600 s are the hours
  // between the 10:00 threshold and the 11:00 total, at 50 percent.
  EXPECT_EQ(r.list[0], (GIUSTAUTO{"   2", vdz::PadR("Supplemento    2", 35), 3600, 50, false, kJobA}));
  // The second supplement is code "   1", the 7200 s between 08:00 and 10:00, at its own 25
  // percent.
  EXPECT_EQ(r.list[1].percentage, 25);

  // The classes closed after class "2": the scope is still on it, at its end.
  EXPECT_EQ(vdz::Upper(caas.currentOrder()), "TIPCO");
  EXPECT_TRUE(caas.eof());
  caas.goTop();
  ASSERT_FALSE(caas.eof());
  // goTop inside the scope left by FSUPP lands on the class "2" code with the 10:00 threshold.
  EXPECT_EQ(caas.get("GAPP"), "2");
  EXPECT_EQ(caas.get("ORAPP"), "10:00");
}

} // namespace
