// The break of whole computed days: punches and a contract with a break in,
// attendance rows out. The day loses its whole break however its hours are
// booked: the longest job order gives what it has, then the next longest, and
// the day's worked and paid time each fall by the break or to 0:00, with no
// row below 0:00 and no row for a job order the break used up.
#include "acquisition/HourComputation.h"

#include "compute_fixture.h"
#include "shell/services/HourTexts.h"

using namespace vdz;
using namespace compute_test;

// Named, not anonymous: the unity build puts this file beside the other
// computation tests, whose helpers have the same names.
namespace day_break {

constexpr const char *kName = "ROSSI MARIO";
const Date kTuesday = D(2026, 3, 3);
const Date kSaturday = D(2026, 3, 7);

struct Stint {
  const char *in, *out, *jobOrder;
};

struct Code {
  const char *code, *gapp, *orapp, *from, *to;
};

struct BreakDay {
  const char *name;
  Contract contract;
  std::vector<Stint> stints;
  const char *worked, *paid; // the day's totals in the attendance rows
  std::vector<std::string> rows; // "COMM|ORE|OREC|GASS|TGAS|DESCOM" of the day, see ComputeFixture::rows()
  std::vector<Code> codes = {};
  Date day = kTuesday;
};

Contract flexibleWithBreak(int minutes) {
  Contract c;
  c.pause = minutes;
  return c;
}

// Entries rounded up and exits rounded down to 15 minutes, so paid time is
// less than worked.
Contract fixedWithBreak(int minutes) {
  Contract c = typed(2);
  c.roundIn = 15;
  c.pause = minutes;
  return c;
}

// Three stints of 0:50 on the job orders given.
std::vector<Stint> threeStints(const char *a, const char *b, const char *c) {
  return {{"08:00", "08:50", a}, {"09:00", "09:50", b}, {"18:00", "18:50", c}};
}

// A technician's day: nine stints of 0:50, each on a job order of its own.
std::vector<Stint> nineJobOrders() {
  std::vector<Stint> out;
  static const char *const starts[] = {"08:00", "09:00", "10:00", "11:00", "12:00",
                                       "13:00", "14:00", "15:00", "16:00"};
  static const char *const ends[] = {"08:50", "09:50", "10:50", "11:50", "12:50",
                                     "13:50", "14:50", "15:50", "16:50"};
  static const char *const jobs[] = {"100", "200", "300", "400", "500", "600", "700", "800", "900"};
  for (size_t i = 0; i < 9; ++i)
    out.push_back({starts[i], ends[i], jobs[i]});
  return out;
}

std::vector<std::string> ofTheRest(const char *first, int from) {
  std::vector<std::string> out = {first};
  for (int j = from; j <= 900; j += 100)
    out.push_back(std::to_string(j) + "|0:50|0:50|||Commessa " + std::to_string(j));
  return out;
}

const BreakDay kDays[] = {
    // The day of the report: the same work on one job order and on three.
    {"OneJobOrder", flexibleWithBreak(60), threeStints("100", "100", "100"), "1:30", "1:30",
     {"100|1:30|1:30|||Commessa 100"}},
    {"ThreeJobOrders", flexibleWithBreak(60), threeStints("100", "200", "300"), "1:30", "1:30",
     {"200|0:40|0:40|||Commessa 200", "300|0:50|0:50|||Commessa 300"}},
    {"JobOrderComingBack", flexibleWithBreak(120), threeStints("100", "200", "100"), "0:30", "0:30",
     {"200|0:30|0:30|||Commessa 200"}},
    {"NineJobOrders", flexibleWithBreak(60), nineJobOrders(), "6:30", "6:30",
     ofTheRest("200|0:40|0:40|||Commessa 200", 300)},
    // Of equal rows the earlier gives first, whatever its job order.
    {"EqualRowsGiveInTheirOrder", flexibleWithBreak(60), threeStints("300", "200", "100"), "1:30", "1:30",
     {"100|0:50|0:50|||Commessa 100", "200|0:40|0:40|||Commessa 200"}},
    // A longer row gives before an earlier shorter one.
    {"LongestGivesFirst", flexibleWithBreak(150),
     {{"08:00", "08:30", "100"}, {"09:00", "10:00", "200"}, {"11:00", "12:40", "300"}}, "0:40", "0:40",
     {"100|0:30|0:30|||Commessa 100", "200|0:10|0:10|||Commessa 200"}},

    // A break longer than the day: nothing left, and no row at 0:00 or below.
    {"BreakLongerThanTheDay", flexibleWithBreak(120), {{"08:00", "08:30", "100"}, {"09:00", "09:40", "200"}},
     "0:00", "0:00", {}},
    {"BreakLongerThanTheDayOnOneJobOrder", flexibleWithBreak(120),
     {{"08:00", "08:30", "100"}, {"09:00", "09:40", "100"}}, "0:00", "0:00", {}},
    {"BreakAsLongAsTheDay", flexibleWithBreak(70), {{"08:00", "08:30", "100"}, {"09:00", "09:40", "200"}},
     "0:00", "0:00", {}},

    // The longest row takes the whole break: only it changes.
    {"LongestTakesTheBreak", flexibleWithBreak(30), {{"08:00", "12:00", "100"}, {"13:00", "16:00", "200"}}, "6:30",
     "6:30", {"100|3:30|3:30|||Commessa 100", "200|3:00|3:00|||Commessa 200"}},
    {"LongerSecondTakesTheBreak", flexibleWithBreak(60), {{"08:00", "10:00", "100"}, {"10:10", "16:10", "200"}},
     "7:00", "7:00", {"100|2:00|2:00|||Commessa 100", "200|5:00|5:00|||Commessa 200"}},
    {"LongestUsedUpExactly", flexibleWithBreak(180), {{"08:00", "11:00", "100"}, {"12:00", "15:00", "200"}},
     "3:00", "3:00", {"200|3:00|3:00|||Commessa 200"}},
    {"SingleStint", flexibleWithBreak(30), {{"08:00", "12:10", "100"}}, "3:40", "3:40",
     {"100|3:40|3:40|||Commessa 100"}},
    {"SingleStintUsedUp", flexibleWithBreak(30), {{"08:00", "08:20", "100"}}, "0:00", "0:00", {}},

    // Paid time below worked time: worked and paid each lose the break, in
    // the same order of the rows.
    {"FixedContractThreeJobOrders", fixedWithBreak(60), threeStints("100", "200", "300"), "1:30", "1:15",
     {"200|0:40|0:30|||Commessa 200", "300|0:50|0:45|||Commessa 300"}},
    // The longest row takes the whole break off its worked time but not off
    // its paid time: the next row gives the rest of it.
    {"LongestRowPaysLessThanTheBreak", fixedWithBreak(130), {{"08:00", "10:14", "100"}, {"11:00", "12:10", "200"}},
     "1:14", "0:50", {"100|0:04|0:00|||Commessa 100", "200|1:10|0:50|||Commessa 200"}},

    // The supplements read the day's paid time after the whole break.
    {"SaturdayWholeDayCodeAfterTheBreak", flexibleWithBreak(60), threeStints("100", "200", "300"), "1:30", "1:30",
     {"||1:30|62| 3|", "200|0:40|0:40|||Commessa 200", "300|0:50|0:50|||Commessa 300"},
     {{"62", "3", "", "", ""}}, kSaturday},
    {"OvertimeAfterTheBreak", flexibleWithBreak(150),
     {{"06:00", "08:00", "100"}, {"08:10", "10:10", "200"}, {"10:20", "12:20", "300"}, {"12:30", "14:30", "400"},
      {"14:40", "16:40", "500"}, {"16:50", "18:50", "600"}},
     "9:30", "9:30",
     {"||1:30|58| 3|", "200|1:30|1:30|||Commessa 200", "300|2:00|2:00|||Commessa 300",
      "400|2:00|2:00|||Commessa 400", "500|2:00|2:00|||Commessa 500", "600|2:00|2:00|||Commessa 600"},
     {{"58", "2", "08:00", "", ""}}},
};

void PrintTo(const BreakDay &c, std::ostream *os) { *os << c.name; }

class BreakDays : public ComputeFixture, public ::testing::WithParamInterface<BreakDay> {
protected:
  void SetUp() override {
    ComputeFixture::SetUp();
    for (int j = 100; j <= 900; j += 100)
      jobOrder(std::to_string(j).c_str(), ("Commessa " + std::to_string(j)).c_str(), "R");
  }
};

TEST_P(BreakDays, TheDayLosesItsWholeBreak) {
  const BreakDay &c = GetParam();
  contract(c.contract);
  for (const Code &s : c.codes)
    supplement(s.code, s.gapp, s.orapp, s.from, s.to, 25);
  employee("1", kName, c.contract.code);
  for (const Stint &s : c.stints) {
    punch("1", kName, c.day, {(std::string(s.in) + ":00").c_str()});
    punch("1", kName, c.day, {(std::string(s.out) + ":00").c_str(), s.jobOrder});
  }
  CALCORE(c.day, c.day, "");

  std::vector<std::string> expected;
  for (const std::string &r : c.rows)
    expected.push_back(Left(c.day.text(), 5) + " " + kName + "|" + r);
  const std::vector<std::string> got = rows();
  EXPECT_EQ(got, expected);

  int worked = 0, paid = 0;
  for (const std::string &r : got) {
    const std::vector<std::string> f = rowFields(r);
    ASSERT_GE(f.size(), 6u) << r;
    EXPECT_EQ(r.find('-'), std::string::npos) << "negative hours: " << r;
    if (f[5].empty()) { // worked hours, not a supplement
      EXPECT_FALSE(MSECS(f[2], false) == 0 && MSECS(f[3], false) == 0) << "a row of nothing: " << r;
      worked += int(MSECS(f[2], false));
      paid += int(MSECS(f[3], false));
    }
  }
  EXPECT_EQ(worked, int(MSECS(c.worked, false))) << "worked";
  EXPECT_EQ(paid, int(MSECS(c.paid, false))) << "paid";
}

INSTANTIATE_TEST_SUITE_P(Days, BreakDays, ::testing::ValuesIn(kDays),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace day_break
