// Supplements of whole computed days: punches, a contract and supplement
// codes in, attendance rows out. A threshold is earned once a day whatever
// the job orders, an interval the pairing pays nothing earns no band, and
// each interval pays the band hours it holds.
#include "acquisition/HourComputation.h"

#include "compute_fixture.h"
#include "shell/lookups/Contract.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>

using namespace vdz;
using namespace compute_test;

// Named, not anonymous: the unity build puts this file beside the other
// computation tests, whose helpers have the same names.
namespace supplement_days {

struct Code {
  const char *code, *gapp, *orapp, *from, *to;
  int perc;
};

struct SupplementDay {
  const char *name;
  Contract contract;
  std::vector<RITPEN> ladder;
  std::vector<Code> codes;
  std::vector<const char *> holidays; // dd/mm
  Date day;
  std::vector<Punch> punches;
  std::vector<std::string> rows; // "NAME|COMM|ORE|OREC|GASS|TGAS|DESCOM" of the day, see ComputeFixture::rows()
};

constexpr const char *kName = "ROSSI MARIO";


const Date kHoliday = D(2026, 12, 8); // a Tuesday
const Date kTuesday = D(2026, 3, 3);
const Date kSaturday = D(2026, 3, 7);
const Date kSunday = D(2026, 3, 8);

// Holiday: 57 above 08:00, 56 the whole day.
const std::vector<Code> kHolidayCodes = {{"57", "5", "08:00", "", "", 30}, {"56", "5", "", "", "", 50}};
// Night work, every day.
const std::vector<Code> kNight = {{"50", "1", "", "22:00", "06:00", 25}};

// 07:00-11:10 on job order 1234, 12:00-17:30 on `second`.
std::vector<Punch> holidayHours(const char *second) {
  return {{"07:00:00"}, {"11:10:00", "1234"}, {"12:00:00"}, {"17:30:00", second}};
}

// A fixed 07-11/12-17 day whose exits round down to the hour: 4:10 and
// 5:30 worked are paid 4:00 and 5:00.
Contract fixedByTheHour() {
  Contract c = typed(2);
  c.morningIn = "07:00";
  c.morningOut = "11:00";
  c.afternoonIn = "12:00";
  c.afternoonOut = "17:00";
  c.roundIn = 60;
  return c;
}

const SupplementDay kDays[] = {
    // Thresholds: earned on the first row, passed over on the others.
    {"HolidayOnOneJobOrder", {}, {}, kHolidayCodes, {"08/12"}, kHoliday, holidayHours("1234"),
     {"1234|9:40|9:40|||Cantiere nord", "1234||1:40|57| 3|Cantiere nord", "1234||8:00|56| 3|Cantiere nord"}},
    {"HolidayOnTwoJobOrders", fixedByTheHour(), {}, kHolidayCodes, {"08/12"}, kHoliday, holidayHours("5678"),
     {"||1:00|57| 3|", "||8:00|56| 3|", "1234|4:10|4:00|||Cantiere nord", "5678|5:30|5:00|||Officina"}},
    {"HolidayOnOneJobOrderPaidByTheHour", fixedByTheHour(), {}, kHolidayCodes, {"08/12"}, kHoliday,
     holidayHours("1234"),
     {"1234|9:40|9:00|||Cantiere nord", "1234||1:00|57| 3|Cantiere nord", "1234||8:00|56| 3|Cantiere nord"}},
    {"SaturdayOnTwoJobOrders", {}, {}, {{"61", "3", "08:00", "", "", 30}, {"60", "3", "", "", "", 50}}, {},
     kSaturday, holidayHours("5678"),
     {"||1:40|61| 3|", "||8:00|60| 3|", "1234|4:10|4:10|||Cantiere nord", "5678|5:30|5:30|||Officina"}},
    {"SundayBeyondTheContractHoursOnTwoJobOrders", {}, {}, {{"70", "4", "/", "", "", 50}}, {}, kSunday,
     holidayHours("5678"), {"||1:40|70| 3|", "1234|4:10|4:10|||Cantiere nord", "5678|5:30|5:30|||Officina"}},

    // Intervals the pairing pays nothing: their exit comes before their
    // entry only because of the adjustment, not because of a night.
    {"RoundedStintEarnsNoNight",
     with(typed(2), [](Contract &c) { c.afternoonIn = "13:00", c.afternoonOut = "17:00", c.roundIn = 15; }), {},
     kNight, {}, kTuesday,
     {{"08:00:00"}, {"12:00:00", "1234"}, {"13:01:00"}, {"13:14:00", "5678"}, {"13:30:00"}, {"17:00:00", "5678"}},
     {"1234|4:00|4:00|||Cantiere nord", "5678|3:43|3:30|||Officina"}},
    {"ClippedEarlyStintEarnsNoNight",
     with(typed(2),
          [](Contract &c) {
            c.morningIn = "06:00", c.morningOut = "14:00", c.afternoonIn = "", c.afternoonOut = "";
            c.earlyEntry = true;
          }),
     {}, kNight, {}, kTuesday, {{"05:00:00"}, {"05:50:00"}, {"06:00:00"}, {"14:00:00"}}, {"|8:50|8:00|||"}},
    {"LateReentryEarnsNoNight", with(typed(2), [](Contract &c) { c.roundIn = 15; }), {{60, 30}}, kNight, {},
     kTuesday, {{"08:00:00"}, {"09:30:00"}, {"09:47:00"}, {"10:02:00"}}, {"|1:45|1:30|||"}},

    // Real nights.
    {"ShiftAcrossMidnight", with(typed(3), [](Contract &c) { c.roundIn = 15; }), {}, kNight, {}, kTuesday,
     {{"22:00:00", "", "01"}, {"06:07:00", "", "02", "", 1}}, {"|8:07|8:00|||", "||8:00|50| 3|"}},
    {"FixedShiftAcrossMidnight", with(typed(4), [](Contract &c) { c.roundIn = 15; }), {}, kNight, {}, kTuesday,
     {{"21:55:00", "", "01"}, {"06:07:00", "", "02", "", 1}}, {"|8:12|8:00|||", "||8:00|50| 3|"}},
    {"NightWithABreak", typed(3), {}, kNight, {}, kTuesday,
     {{"22:00:00", "", "01"}, {"23:30:00", "", "02"}, {"23:45:00", "", "01"}, {"06:00:00", "", "02", "", 1}},
     {"|7:45|7:45|||", "||1:30|50| 3|", "||6:15|50| 3|"}},
    {"EveningAndNightWithABreak", typed(3), {}, kNight, {}, kTuesday,
     {{"20:00:00", "", "01"}, {"23:00:00", "", "02"}, {"23:30:00", "", "01"}, {"03:00:00", "", "02", "", 1}},
     {"|6:30|6:30|||", "||1:00|50| 3|", "||3:30|50| 3|"}},

    // Two band codes over the same interval: the second gets only what
    // exceeds what the first took.
    {"TwoBandsOverTheSameInterval", {}, {},
     {{"5", "1", "", "21:00", "22:00", 20}, {"6", "1", "", "20:00", "23:00", 30}}, {}, kTuesday,
     {{"20:00:00"}, {"23:00:00"}}, {"|3:00|3:00|||", "||1:00|5| 3|", "||2:00|6| 3|"}},
};

void PrintTo(const SupplementDay &c, std::ostream *os) { *os << c.name; }

class SupplementDays : public ComputeFixture, public ::testing::WithParamInterface<SupplementDay> {};

TEST_P(SupplementDays, WritesTheSupplementsOfTheDay) {
  const SupplementDay &c = GetParam();
  contract(c.contract);
  for (const RITPEN &r : c.ladder)
    lateness(c.contract.code, r.rit, r.pen);
  for (const Code &s : c.codes)
    supplement(s.code, s.gapp, s.orapp, s.from, s.to, s.perc);
  for (const char *h : c.holidays)
    holiday(h);
  employee("1", kName, c.contract.code);
  for (const Punch &p : c.punches)
    punch("1", kName, c.day, p);
  CALCORE(c.day, c.day + 1, "");
  std::vector<std::string> expected;
  for (const std::string &r : c.rows)
    expected.push_back(Left(c.day.text(), 5) + " " + kName + "|" + r);
  EXPECT_EQ(rows(), expected);
}

INSTANTIATE_TEST_SUITE_P(Days, SupplementDays, ::testing::ValuesIn(kDays),
                         [](const auto &info) { return std::string(info.param.name); });

// Random days of punches against an independent count of the night minutes:
// each worked minute between 22:00 and 06:00 pays once. On the flexible
// contract the minutes are those punched; on the fixed one those between
// the entry rounded up and the exit rounded down to 15 minutes, and none
// when that leaves nothing to pay.
class NightModel : public ComputeFixture {
protected:
  static constexpr int kStep = 15;

  struct Interval {
    int in, out; // minutes of the day
  };

  static bool night(int minute) { return minute < 6 * 60 || minute >= 22 * 60; }

  static int nightMinutes(int from, int to) {
    int n = 0;
    for (int m = from; m < to; ++m)
      n += night(m) ? 1 : 0;
    return n;
  }

  static int expectedNight(const std::vector<Interval> &day, bool fixed) {
    int n = 0;
    for (const Interval &i : day) {
      if (!fixed) {
        n += nightMinutes(i.in, i.out);
        continue;
      }
      const int in = (i.in + kStep - 1) / kStep * kStep;
      const int out = i.out / kStep * kStep;
      if (out > in)
        n += nightMinutes(in, out);
    }
    return n;
  }

  static std::string hhmm(int minute) {
    return StrZero(minute / 60, 2) + ":" + StrZero(minute % 60, 2) + ":00";
  }

  // Up to four intervals, their punches at least two minutes apart.
  static std::vector<Interval> randomDay(std::mt19937 &rng) {
    const int pairs = std::uniform_int_distribution<int>(0, 4)(rng);
    std::uniform_int_distribution<int> minute(0, 24 * 60 - 1);
    for (;;) {
      std::vector<int> t;
      for (int i = 0; i < 2 * pairs; ++i)
        t.push_back(minute(rng));
      std::sort(t.begin(), t.end());
      bool apart = true;
      for (size_t i = 1; i < t.size(); ++i)
        apart = apart && t[i] - t[i - 1] >= 2;
      if (!apart)
        continue;
      std::vector<Interval> day;
      for (size_t i = 0; i < t.size(); i += 2)
        day.push_back({t[i], t[i + 1]});
      return day;
    }
  }
};

TEST_F(NightModel, EveryNightMinuteOfARandomMonthPaysOnce) {
  const char *fromEnv = std::getenv("VDZ_SEED");
  const unsigned seed = fromEnv && *fromEnv ? unsigned(std::strtoul(fromEnv, nullptr, 10)) : std::random_device{}();
  std::printf("NightModel seed %u (VDZ_SEED=%u repeats it)\n", seed, seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);

  Contract flexible;
  flexible.code = "1";
  contract(flexible);
  Contract fixed = typed(2);
  fixed.code = "2";
  fixed.roundIn = kStep;
  contract(fixed);
  supplement("50", "1", "", "22:00", "06:00", 25);
  struct Worker {
    const char *cod, *nome;
    bool fixed;
  };
  const Worker workers[] = {{"1", "ALFA ANNA", false}, {"2", "BETA BRUNO", false}, {"3", "GAMMA GINO", true},
                            {"4", "DELTA DINO", true}};
  for (const Worker &w : workers)
    employee(w.cod, w.nome, w.fixed ? "2" : "1");

  const Date first = D(2026, 3, 1), last = D(2026, 3, 31);
  const char *jobOrders[] = {"", "1234", "5678"};
  std::map<std::string, int> expected;
  std::map<std::string, std::string> punched; // for the message of a difference
  for (const Worker &w : workers)
    for (Date d = first; d <= last; d = d + 1) {
      const std::vector<Interval> day = randomDay(rng);
      const std::string key = Left(d.text(), 5) + " " + w.nome;
      for (const Interval &i : day) {
        punch(w.cod, w.nome, d, {hhmm(i.in).c_str()});
        punch(w.cod, w.nome, d, {hhmm(i.out).c_str(), jobOrders[rng() % 3]});
        punched[key] += " " + hhmm(i.in).substr(0, 5) + "-" + hhmm(i.out).substr(0, 5);
      }
      if (const int n = expectedNight(day, w.fixed); n > 0)
        expected[key] = n;
    }
  CALCORE(first, last, "");

  std::map<std::string, int> paid;
  for (const std::string &r : rows()) {
    std::vector<std::string> f;
    std::stringstream in(r);
    for (std::string part; std::getline(in, part, '|');)
      f.push_back(part);
    ASSERT_GE(f.size(), 5u) << r;
    if (f[4] == "50")
      paid[f[0]] += int(MSECS(f[3], false));
  }
  for (const auto &[key, minutes] : expected)
    EXPECT_EQ(paid[key], minutes) << key << ":" << punched[key];
  for (const auto &[key, minutes] : paid)
    EXPECT_TRUE(expected.count(key)) << key << " paid " << minutes << " night minutes:" << punched[key];
}

} // namespace supplement_days
