// Supplements of whole computed days: punches, a contract and supplement
// codes in, attendance rows out. A threshold is earned once a day whatever
// the job orders, an interval the pairing pays nothing earns no band, and
// each interval pays the band hours it holds.
#include "acquisition/HourComputation.h"

#include "compute_fixture.h"
#include "shell/lookups/Contract.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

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
const Date kFriday = D(2026, 3, 6);
const Date kSaturday = D(2026, 3, 7);
const Date kSunday = D(2026, 3, 8);

// Holiday: 57 above 08:00, 56 the whole day.
const std::vector<Code> kHolidayCodes = {{"57", "5", "08:00", "", "", 30}, {"56", "5", "", "", "", 50}};
// Night work, every day.
const std::vector<Code> kNight = {{"50", "1", "", "22:00", "06:00", 25}};

// Evening and night work, every day.
const std::vector<Code> kEveningAndNight = {{"51", "1", "", "18:00", "22:00", 15}, {"50", "1", "", "22:00", "06:00", 25}};
// A band and a whole-day code of Saturday; the same of Sunday.
const std::vector<Code> kSaturdayCodes = {{"57", "3", "", "14:00", "20:00", 30}, {"62", "3", "", "", "", 50}};
const std::vector<Code> kSundayCodes = {{"56", "4", "", "20:00", "06:00", 50}, {"63", "4", "", "", "", 60}};

// 14:00-15:00 on job order 1234, 15:15-18:00 on `second`.
std::vector<Punch> saturdayHours(const char *second) {
  return {{"14:00:00"}, {"15:00:00", "1234"}, {"15:15:00"}, {"18:00:00", second}};
}
// 20:00-21:00 on job order 1234, 21:15-23:00 on `second`.
std::vector<Punch> sundayHours(const char *second) {
  return {{"20:00:00"}, {"21:00:00", "1234"}, {"21:15:00"}, {"23:00:00", second}};
}
// A shift: 21:50-22:00 on job order 1234, 22:30-06:00 on `second`.
std::vector<Punch> sundayShift(const char *second) {
  return {{"21:50:00", "", "01"}, {"22:00:00", "1234", "02"}, {"22:30:00", "", "01"}, {"06:00:00", second, "02", "", 1}};
}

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

// A contract that gives no day any hours, as most give Sunday.
Contract withoutHours(Contract c) {
  c.dailyTotal = "00:00";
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

    // Evening and night bands that do not meet: each pays its own hours of
    // a stint, whatever the other paid.
    {"EveningAndNightOnOneStint", typed(3), {}, kEveningAndNight, {}, kTuesday,
     {{"19:00:00", "", "01"}, {"02:00:00", "", "02", "", 1}}, {"|7:00|7:00|||", "||4:00|50| 3|", "||3:00|51| 3|"}},
    {"AfternoonIntoTheNight", typed(3), {}, kEveningAndNight, {}, kTuesday,
     {{"13:00:00", "", "01"}, {"23:30:00", "", "02"}}, {"|10:30|10:30|||", "||1:30|50| 3|", "||4:00|51| 3|"}},
    {"EveningAndNightAroundABreak", typed(3), {}, kEveningAndNight, {}, kTuesday,
     {{"19:00:00", "", "01"}, {"21:55:00", "", "02"}, {"22:05:00", "", "01"}, {"02:00:00", "", "02", "", 1}},
     {"|6:50|6:50|||", "||2:55|51| 3|", "||3:55|50| 3|"}},
    // One band inside the other, and two codes with the same band: the
    // second pays only what the first did not.
    {"NestedBandsOnOneStint", typed(3), {}, {{"50", "1", "", "22:00", "06:00", 25}, {"52", "1", "", "00:00", "04:00", 10}},
     {}, kTuesday, {{"22:00:00", "", "01"}, {"06:00:00", "", "02", "", 1}}, {"|8:00|8:00|||", "||8:00|50| 3|"}},
    {"TwoCodesWithTheSameBand", typed(3), {}, {{"50", "1", "", "22:00", "06:00", 25}, {"53", "1", "", "22:00", "06:00", 10}},
     {}, kTuesday, {{"23:00:00", "", "01"}, {"03:00:00", "", "02", "", 1}}, {"|4:00|4:00|||", "||4:00|53| 3|"}},
    // Overtime beyond the contract hours closes the classes for the first
    // stint: its night hour earns no every-day band; the later stint's does.
    {"OvertimeLeavesTheFirstStintWithoutEveryDayBands", {}, {},
     {{"58", "2", "08:00", "", "", 25}, {"50", "1", "", "22:00", "06:00", 25}}, {}, kTuesday,
     {{"05:00:00"}, {"12:00:00"}, {"20:00:00"}, {"23:00:00"}}, {"|10:00|10:00|||", "||2:00|58| 3|", "||1:00|50| 3|"}},

    // A weekend's whole-day code pays the day's paid hours that its band did
    // not take, however the stints are booked: nothing when all of them lie
    // inside the band.
    {"SaturdayInsideTheBandOnOneJobOrder", {}, {}, kSaturdayCodes, {}, kSaturday, saturdayHours("1234"),
     {"1234|3:45|3:45|||Cantiere nord", "1234||1:00|57| 3|Cantiere nord", "1234||2:45|57| 3|Cantiere nord"}},
    {"SaturdayInsideTheBandOnTwoJobOrders", {}, {}, kSaturdayCodes, {}, kSaturday, saturdayHours("5678"),
     {"||1:00|57| 3|", "||2:45|57| 3|", "1234|1:00|1:00|||Cantiere nord", "5678|2:45|2:45|||Officina"}},
    {"SaturdayOnOneStintInsideTheBand", {}, {}, kSaturdayCodes, {}, kSaturday, {{"14:00:00"}, {"18:00:00", "1234"}},
     {"1234|4:00|4:00|||Cantiere nord", "1234||4:00|57| 3|Cantiere nord"}},
    {"SaturdayPartlyInsideTheBandOnTwoJobOrders", {}, {}, kSaturdayCodes, {}, kSaturday,
     {{"10:00:00"}, {"12:00:00", "1234"}, {"14:00:00"}, {"16:00:00", "5678"}},
     {"||2:00|62| 3|", "||2:00|57| 3|", "1234|2:00|2:00|||Cantiere nord", "5678|2:00|2:00|||Officina"}},
    {"SundayEveningOnOneJobOrder", {}, {}, kSundayCodes, {}, kSunday, sundayHours("1234"),
     {"1234|2:45|2:45|||Cantiere nord", "1234||1:00|56| 3|Cantiere nord", "1234||1:45|56| 3|Cantiere nord"}},
    {"SundayEveningOnTwoJobOrders", {}, {}, kSundayCodes, {}, kSunday, sundayHours("5678"),
     {"||1:00|56| 3|", "||1:45|56| 3|", "1234|1:00|1:00|||Cantiere nord", "5678|1:45|1:45|||Officina"}},
    {"SundayShiftOnOneJobOrder", typed(3), {}, kSundayCodes, {}, kSunday, sundayShift("1234"),
     {"1234|7:40|7:40|||Cantiere nord", "1234||0:10|56| 3|Cantiere nord", "1234||7:30|56| 3|Cantiere nord"}},
    {"SundayShiftOnTwoJobOrders", typed(3), {}, kSundayCodes, {}, kSunday, sundayShift("5678"),
     {"||0:10|56| 3|", "||7:30|56| 3|", "1234|0:10|0:10|||Cantiere nord", "5678|7:30|7:30|||Officina"}},

    // The rules the codes' help page gives the operator, each on a day.
    // Which codes are read first: the day's class before the every-day one;
    // in a class the thresholds in hours, highest first, then the one of the
    // contract hours, then the bands, the later start first and of equal
    // starts the code stored later.
    {"ThresholdsFromTheHighestToTheContractHours", with({}, [](Contract &c) { c.dailyTotal = "06:00"; }), {},
     {{"56", "2", "/", "", "", 25}, {"57", "2", "08:00", "", "", 30}, {"58", "2", "10:00", "", "", 50}}, {},
     kTuesday, {{"07:00:00"}, {"18:00:00"}}, {"|11:00|11:00|||", "||1:00|58| 3|", "||2:00|57| 3|", "||2:00|56| 3|"}},
    {"OvertimeInTwoSteps", {}, {}, {{"56", "2", "/", "", "", 25}, {"58", "2", "10:00", "", "", 50}}, {}, kTuesday,
     {{"07:00:00"}, {"18:00:00"}}, {"|11:00|11:00|||", "||1:00|58| 3|", "||2:00|56| 3|"}},
    {"ThresholdReadBeforeABandThatStartsLater", {}, {},
     {{"58", "2", "08:00", "21:00", "06:00", 25}, {"59", "2", "", "22:00", "06:00", 25}}, {}, kTuesday,
     {{"13:00:00"}, {"23:30:00"}}, {"|10:30|10:30|||", "||2:30|58| 3|"}},
    {"OfEqualStartsTheCodeStoredLater", typed(3), {},
     {{"50", "1", "", "22:00", "06:00", 25}, {"54", "1", "", "22:00", "02:00", 30}}, {}, kTuesday,
     {{"22:00:00", "", "01"}, {"06:00:00", "", "02", "", 1}}, {"|8:00|8:00|||", "||4:00|54| 3|", "||4:00|50| 3|"}},
    {"AWeekdayHolidayReadsTheHolidayCodes", {}, {},
     {{"58", "2", "08:00", "", "", 25}, {"57", "5", "08:00", "", "", 30}}, {"08/12"}, kHoliday,
     {{"07:00:00"}, {"17:30:00"}}, {"|10:30|10:30|||", "||2:30|57| 3|"}},

    // A threshold with a band looks at the day's first stint only.
    {"ThresholdBandOnTheFirstStint", {}, {}, {{"58", "2", "08:00", "20:00", "06:00", 25}}, {}, kTuesday,
     {{"13:00:00"}, {"23:00:00"}}, {"|10:00|10:00|||", "||2:00|58| 3|"}},
    {"ThresholdBandNotOnALaterStint", {}, {}, {{"58", "2", "08:00", "20:00", "06:00", 25}}, {}, kTuesday,
     {{"12:00:00"}, {"16:00:00"}, {"17:00:00"}, {"23:00:00"}}, {"|10:00|10:00|||"}},

    // Codes that close the classes for a stint: a weekday band, a weekday
    // threshold at the contract hours, a weekend's whole-day code.
    {"WeekdayBandLeavesItsStintNoEveryDayBand", typed(3), {},
     {{"60", "2", "", "20:00", "24:00", 20}, {"50", "1", "", "22:00", "06:00", 25}}, {}, kTuesday,
     {{"21:00:00", "", "01"}, {"03:00:00", "", "02", "", 1}}, {"|6:00|6:00|||", "||3:00|60| 3|"}},
    {"WeekdayBandNotReadOnSaturday", typed(3), {},
     {{"60", "2", "", "20:00", "24:00", 20}, {"50", "1", "", "22:00", "06:00", 25}}, {}, kSaturday,
     {{"21:00:00", "", "01"}, {"03:00:00", "", "02", "", 1}}, {"|6:00|6:00|||", "||5:00|50| 3|"}},
    {"SaturdayBandAndEveryDayBandEachPayTheirOwn", typed(3), {},
     {{"61", "3", "", "20:00", "24:00", 20}, {"50", "1", "", "22:00", "06:00", 25}}, {}, kSaturday,
     {{"21:00:00", "", "01"}, {"03:00:00", "", "02", "", 1}}, {"|6:00|6:00|||", "||3:00|61| 3|", "||3:00|50| 3|"}},
    {"OvertimeOverTheContractHoursClosesTheFirstStint", {}, {},
     {{"58", "2", "/", "", "", 25}, {"50", "1", "", "22:00", "06:00", 25}}, {}, kTuesday,
     {{"05:00:00"}, {"12:00:00"}, {"20:00:00"}, {"23:00:00"}}, {"|10:00|10:00|||", "||2:00|58| 3|", "||1:00|50| 3|"}},
    {"OvertimeOverOtherHoursClosesNothing", {}, {},
     {{"58", "2", "09:00", "", "", 25}, {"50", "1", "", "22:00", "06:00", 25}}, {}, kTuesday,
     {{"05:00:00"}, {"12:00:00"}, {"20:00:00"}, {"23:00:00"}},
     {"|10:00|10:00|||", "||1:00|58| 3|", "||1:00|50| 3|", "||1:00|50| 3|"}},
    {"WeekdayThresholdBandLeavesItsStintNoEveryDayBand", {}, {},
     {{"58", "2", "08:00", "20:00", "06:00", 25}, {"51", "1", "", "19:00", "21:00", 15}}, {}, kTuesday,
     {{"13:00:00"}, {"23:00:00"}}, {"|10:00|10:00|||", "||2:00|58| 3|"}},
    {"SaturdayOvertimeLeavesTheNight", typed(3), {},
     {{"61", "3", "/", "", "", 30}, {"50", "1", "", "22:00", "06:00", 25}}, {}, kSaturday,
     {{"14:00:00", "", "01"}, {"01:00:00", "", "02", "", 1}}, {"|11:00|11:00|||", "||3:00|61| 3|", "||3:00|50| 3|"}},
    {"SaturdayWholeDayCodeLeavesNoNight", typed(3), {},
     {{"62", "3", "", "", "", 50}, {"50", "1", "", "22:00", "06:00", 25}}, {}, kSaturday,
     {{"21:00:00", "", "01"}, {"02:00:00", "", "02", "", 1}}, {"|5:00|5:00|||", "||5:00|62| 3|"}},

    // On a day the contract gives no hours every threshold is 8 hours,
    // whatever the code says; such a threshold is not the contract hours, so
    // it leaves the every-day codes their hours.
    {"SundayThresholdBelowEightHoursOnASundayWithoutHours", withoutHours({}), {},
     {{"70", "4", "04:00", "", "", 50}}, {}, kSunday, {{"08:00:00"}, {"14:00:00"}}, {"|6:00|6:00|||"}},
    {"SundayThresholdAsWrittenOnASundayWithHours", {}, {}, {{"70", "4", "04:00", "", "", 50}}, {}, kSunday,
     {{"08:00:00"}, {"14:00:00"}}, {"|6:00|6:00|||", "||2:00|70| 3|"}},
    {"WeekdayThresholdAboveEightHoursOnADayWithoutHours", withoutHours({}), {},
     {{"58", "2", "10:00", "", "", 50}}, {}, kFriday, {{"07:00:00"}, {"19:00:00"}},
     {"|12:00|12:00|||", "||4:00|58| 3|"}},
    {"ThresholdBandOnADayWithoutHours", withoutHours({}), {}, {{"58", "2", "06:00", "20:00", "06:00", 25}}, {},
     kFriday, {{"13:00:00"}, {"23:00:00"}}, {"|10:00|10:00|||", "||2:00|58| 3|"}},
    {"TwoThresholdsOnADayWithoutHoursAreOne", withoutHours({}), {},
     {{"56", "2", "/", "", "", 25}, {"58", "2", "10:00", "", "", 50}}, {}, kFriday, {{"07:00:00"}, {"18:00:00"}},
     {"|11:00|11:00|||", "||3:00|58| 3|"}},
    {"OvertimeOnADayWithoutHoursLeavesTheNight", withoutHours(typed(3)), {},
     {{"56", "2", "/", "", "", 25}, {"50", "1", "", "22:00", "06:00", 25}}, {}, kFriday,
     {{"14:00:00", "", "01"}, {"02:00:00", "", "02", "", 1}}, {"|12:00|12:00|||", "||4:00|56| 3|", "||4:00|50| 3|"}},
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

  // The minutes the fixed contract pays of an interval: from the entry
  // rounded up to the exit rounded down, none when that leaves nothing.
  static Interval rounded(const Interval &i) {
    const int in = (i.in + kStep - 1) / kStep * kStep, out = i.out / kStep * kStep;
    return out > in ? Interval{in, out} : Interval{in, in};
  }

  static int expectedNight(const std::vector<Interval> &day, bool fixed) {
    int n = 0;
    for (const Interval &i : day) {
      const Interval paid = fixed ? rounded(i) : i;
      n += nightMinutes(paid.in, paid.out);
    }
    return n;
  }

  static std::string hhmm(int minute) {
    return StrZero(minute / 60, 2) + ":" + StrZero(minute % 60, 2) + ":00";
  }

  // `fewest` to `most` intervals between the minutes `from` and `to` of the
  // day, their punches at least two minutes apart. Only the last may end
  // past midnight, and less than a day after the first entry: a row of more
  // than 24 hours would count as 24:00 in the day's total.
  static std::vector<Interval> randomStints(std::mt19937 &rng, int fewest, int most, int from, int to) {
    const int pairs = std::uniform_int_distribution<int>(fewest, most)(rng);
    std::uniform_int_distribution<int> minute(from, to - 1);
    for (;;) {
      std::vector<int> t;
      for (int i = 0; i < 2 * pairs; ++i)
        t.push_back(minute(rng));
      std::sort(t.begin(), t.end());
      bool fits = t.empty() || (t[t.size() - 2] < 24 * 60 && t.back() - t.front() < 24 * 60);
      for (size_t i = 1; i < t.size(); ++i)
        fits = fits && t[i] - t[i - 1] >= 2;
      if (!fits)
        continue;
      std::vector<Interval> day;
      for (size_t i = 0; i < t.size(); i += 2)
        day.push_back({t[i], t[i + 1]});
      return day;
    }
  }

  // Up to four intervals of the day.
  static std::vector<Interval> randomDay(std::mt19937 &rng) { return randomStints(rng, 0, 4, 0, 24 * 60); }

  // VDZ_SEED when set, else a new one each run; printed to repeat it.
  static unsigned randomSeed(const char *model) {
    const char *fromEnv = std::getenv("VDZ_SEED");
    const unsigned seed = fromEnv && *fromEnv ? unsigned(std::strtoul(fromEnv, nullptr, 10)) : std::random_device{}();
    std::printf("%s seed %u (VDZ_SEED=%u repeats it)\n", model, seed, seed);
    return seed;
  }

  // Supplement minutes by code, per "dd/mm NAME", from the attendance rows.
  std::map<std::string, std::map<std::string, int>> supplementsByDay() {
    std::map<std::string, std::map<std::string, int>> out;
    for (const std::string &r : rows()) {
      const std::vector<std::string> f = rowFields(r);
      EXPECT_GE(f.size(), 6u) << r;
      if (f.size() >= 6 && f[5] == " 3")
        out[f[0]][f[4]] += int(MSECS(f[3], false));
    }
    return out;
  }

  // Contract 1 flexible; contract 2 fixed, rounding to kStep. Each with the
  // seven breaks given (Sunday first), or none.
  void flexibleAndFixedContracts(const int *flexibleBreaks = nullptr, const int *fixedBreaks = nullptr) {
    Contract flexible;
    flexible.code = "1";
    flexible.weekPauses = flexibleBreaks;
    contract(flexible);
    Contract fixed = typed(2);
    fixed.code = "2";
    fixed.roundIn = kStep;
    fixed.weekPauses = fixedBreaks;
    contract(fixed);
  }
};

TEST_F(NightModel, EveryNightMinuteOfARandomMonthPaysOnce) {
  const unsigned seed = randomSeed("NightModel");
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  flexibleAndFixedContracts();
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
  for (const auto &[key, codes] : supplementsByDay())
    if (codes.count("50"))
      paid[key] = codes.at("50");
  for (const auto &[key, minutes] : expected)
    EXPECT_EQ(paid[key], minutes) << key << ":" << punched[key];
  for (const auto &[key, minutes] : paid)
    EXPECT_TRUE(expected.count(key)) << key << " paid " << minutes << " night minutes:" << punched[key];
}

// Random days of three kinds of worker, each day booked three ways: all to
// one job order, alternating between two, split at random over three.
class BookingModel : public NightModel {
protected:
  enum class Kind { Flexible, Fixed, Shift };

  struct Band {
    const char *code;
    int from, to; // minutes of the day; past midnight when to <= from
  };

  // Night first, then the evening that meets it for an hour; the bands of
  // Saturday and Sunday.
  const std::vector<Band> everyDay = {{"50", 22 * 60, 6 * 60}, {"51", 18 * 60, 23 * 60}};
  const Band saturday = {"57", 14 * 60, 20 * 60}, sunday = {"56", 20 * 60, 6 * 60};

  // The workers: one of each kind, hired once a booking (codes 1 to 9).
  struct Worker {
    Kind kind;
    const char *codco;
    const char *names[3]; // one a booking
  };
  const Worker workers[3] = {{Kind::Flexible, "1", {"ALFA UNO", "ALFA DUE", "ALFA TRE"}},
                             {Kind::Fixed, "2", {"BETA UNO", "BETA DUE", "BETA TRE"}},
                             {Kind::Shift, "3", {"GAMMA UNO", "GAMMA DUE", "GAMMA TRE"}}};

  // A worker's day as punched, and its three bookings as "dd/mm NAME".
  struct Day {
    Kind kind;
    Date day;
    std::string names[3];
    std::vector<Interval> worked, paid;
    std::string punched; // for the message of a difference
  };

  static bool inBand(const Band &b, int minute) {
    const int m = minute % (24 * 60);
    return b.from < b.to ? m >= b.from && m < b.to : m >= b.from || m < b.to;
  }

  // The paid minutes of an interval, from the day's midnight.
  static Interval paidPart(const Interval &i, Kind kind) { return kind == Kind::Fixed ? rounded(i) : i; }

  // Each band in the order the codes are read, on each interval: its paid
  // minutes inside the band that no band before it paid there.
  static std::map<std::string, int> bandMinutes(const std::vector<Interval> &paid, const std::vector<Band> &bands) {
    std::map<std::string, int> out;
    for (const Interval &i : paid) {
      std::vector<bool> taken(size_t(std::max(i.out - i.in, 0)), false);
      for (const Band &b : bands)
        for (int m = i.in; m < i.out; ++m)
          if (inBand(b, m) && !taken[size_t(m - i.in)]) {
            taken[size_t(m - i.in)] = true;
            ++out[b.code];
          }
    }
    return out;
  }

  static int minutes(const std::vector<Interval> &day) {
    int n = 0;
    for (const Interval &i : day)
      n += i.out - i.in;
    return n;
  }

  // Contracts 1 (flexible), 2 (fixed) and 3 (flexible shift), each with the
  // breaks given for it (Sunday first), or none.
  using Breaks = std::array<std::array<int, 7>, 3>; // of each contract, Sunday first

  void bookingContracts(const Breaks *breaks = nullptr) {
    flexibleAndFixedContracts(breaks ? (*breaks)[0].data() : nullptr, breaks ? (*breaks)[1].data() : nullptr);
    Contract shift = typed(3);
    shift.code = "3";
    shift.weekPauses = breaks ? (*breaks)[2].data() : nullptr;
    contract(shift);
  }

  // The bands of every day, a band and a whole-day code of Saturday and the
  // same of Sunday; the workers hired.
  void codesAndWorkers() {
    supplement("50", "1", "", "22:00", "06:00", 25);
    supplement("51", "1", "", "18:00", "23:00", 15);
    supplement("57", "3", "", "14:00", "20:00", 30);
    supplement("62", "3", "", "", "", 50);
    supplement("56", "4", "", "20:00", "06:00", 50);
    supplement("63", "4", "", "", "", 60);
    int cod = 0;
    for (const Worker &w : workers)
      for (const char *nome : w.names)
        employee(std::to_string(++cod).c_str(), nome, w.codco);
  }

  // Random days of the month for each worker, each punched in the three
  // bookings: all to job order 1234, alternating between 1234 and 5678,
  // at random over those two and none.
  std::vector<Day> bookRandomMonth(std::mt19937 &rng, const Date &first, const Date &last) {
    const char *jobOrders[] = {"", "1234", "5678"};
    std::vector<Day> days;
    int cod = 0;
    for (const Worker &w : workers) {
      const int firstCod = cod + 1;
      cod += 3;
      for (Date d = first; d <= last; d = d + 1) {
        // The shift worker's night ends on the next morning, a day off.
        if (w.kind == Kind::Shift && d.day() % 2 == 0)
          continue;
        // Half the weekend days lie wholly inside the weekend's band, where
        // later stints take what the whole-day code counted on the first.
        const int weekday = d.dayOfWeek();
        const int dayEnd = w.kind == Kind::Shift ? 30 * 60 : 24 * 60; // a shift may end at 06:00
        std::vector<Interval> stints;
        if ((weekday == 7 || weekday == 1) && rng() % 2) {
          const Band &b = weekday == 7 ? saturday : sunday;
          stints = randomStints(rng, 1, 3, b.from, b.to > b.from ? b.to : std::min(b.to + 24 * 60, dayEnd));
        } else {
          stints = randomStints(rng, w.kind == Kind::Shift ? 1 : 0, w.kind == Kind::Shift ? 3 : 4, 0, dayEnd);
        }
        if (stints.empty())
          continue;
        Day model{w.kind, d, {}, stints, {}, {}};
        for (size_t i = 0; i < stints.size(); ++i) {
          const Interval &s = stints[i];
          model.paid.push_back(paidPart(s, w.kind));
          model.punched += " " + hhmm(s.in % 1440).substr(0, 5) + "-" + hhmm(s.out % 1440).substr(0, 5);
          const char *spread = jobOrders[rng() % 3];
          for (int b = 0; b < 3; ++b) {
            const char *job = b == 0 ? "1234" : b == 1 ? jobOrders[1 + i % 2] : spread;
            const std::string c = std::to_string(firstCod + b);
            const char *in = w.kind == Kind::Shift ? "01" : "", *out = w.kind == Kind::Shift ? "02" : "";
            punch(c.c_str(), w.names[b], d, {hhmm(s.in).c_str(), "", in});
            punch(c.c_str(), w.names[b], d, {hhmm(s.out % 1440).c_str(), job, out, "", s.out / 1440});
          }
        }
        for (int b = 0; b < 3; ++b)
          model.names[b] = Left(d.text(), 5) + " " + w.names[b];
        days.push_back(std::move(model));
      }
    }
    return days;
  }
};

// Every code pays the same in the three bookings. On working days each band
// code pays the paid minutes inside its band that the band read before it
// did not pay on the same interval; a weekend's band pays all of its minutes
// and the weekend's whole-day code the paid minutes the band left.
TEST_F(BookingModel, EveryBookingOfARandomMonthEarnsTheSameSupplements) {
  const unsigned seed = randomSeed("BookingModel");
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  bookingContracts();
  codesAndWorkers();
  const Date first = D(2026, 3, 1), last = D(2026, 3, 31);
  const std::vector<Day> days = bookRandomMonth(rng, first, last);
  CALCORE(first, last, "");

  auto paid = supplementsByDay();
  for (const Day &day : days) {
    SCOPED_TRACE(day.names[0] + ":" + day.punched);
    // The same supplements in the three bookings.
    EXPECT_EQ(paid[day.names[1]], paid[day.names[0]]) << day.names[1];
    EXPECT_EQ(paid[day.names[2]], paid[day.names[0]]) << day.names[2];

    const std::map<std::string, int> &got = paid[day.names[0]];
    auto minutesOf = [&](const char *code) { return got.count(code) ? got.at(code) : 0; };
    const int total = minutes(day.paid);
    const int weekday = day.day.dayOfWeek();
    if (weekday == 7 || weekday == 1) {
      // The weekend's codes; its whole-day code closes the classes, so the
      // every-day bands are left to the comparison above.
      const Band &band = weekday == 7 ? saturday : sunday;
      const int inBand = bandMinutes(day.paid, {band})[band.code];
      EXPECT_EQ(minutesOf(band.code), inBand) << band.code;
      EXPECT_EQ(minutesOf(weekday == 7 ? "62" : "63"), total - inBand) << "whole day";
    } else {
      std::map<std::string, int> expected = bandMinutes(day.paid, everyDay);
      EXPECT_EQ(minutesOf("50"), expected["50"]) << "night";
      EXPECT_EQ(minutesOf("51"), expected["51"]) << "evening";
      EXPECT_EQ(got.size(), size_t(expected["50"] > 0) + size_t(expected["51"] > 0));
    }
  }
}

// The same with a break on every contract, drawn for each weekday: in every
// booking the day's worked time is the punched time less the break and its
// paid time the paid part of it less the break, each 0:00 when the break is
// longer, no row below 0:00 and none of no hours. Flexible and shift
// contracts pay what is punched, the fixed one each interval from its entry
// rounded up to its exit rounded down; none rounds the day total or deducts.
TEST_F(BookingModel, EveryBookingOfARandomMonthLosesTheWholeBreak) {
  const unsigned seed = randomSeed("BookingModel breaks");
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // From none to ten hours: often more than a day's longest job order takes.
  Breaks breaks;
  std::uniform_int_distribution<int> breakMinutes(0, 600);
  for (std::array<int, 7> &week : breaks)
    for (int &pause : week)
      pause = breakMinutes(rng);
  bookingContracts(&breaks);
  codesAndWorkers();
  const Date first = D(2026, 3, 1), last = D(2026, 3, 31);
  const std::vector<Day> days = bookRandomMonth(rng, first, last);
  CALCORE(first, last, "");

  struct Hours {
    int worked = 0, paid = 0;
  };
  std::map<std::string, Hours> hours; // per "dd/mm NAME"
  for (const std::string &r : rows()) {
    const std::vector<std::string> f = rowFields(r);
    ASSERT_GE(f.size(), 6u) << r;
    if (!f[5].empty())
      continue; // a supplement
    EXPECT_EQ(r.find('-'), std::string::npos) << "below 0:00: " << r;
    Hours &h = hours[f[0]];
    const int worked = int(MSECS(f[2], false)), paid = int(MSECS(f[3], false));
    EXPECT_TRUE(worked > 0 || paid > 0) << "a row of no hours: " << r;
    h.worked += worked;
    h.paid += paid;
  }
  auto supplements = supplementsByDay();
  for (const Day &day : days) {
    const int pause = breaks[size_t(day.kind)][size_t(day.day.dayOfWeek() - 1)];
    SCOPED_TRACE(day.names[0] + ":" + day.punched + " break " + std::to_string(pause));
    const Hours expected{std::max(0, minutes(day.worked) - pause), std::max(0, minutes(day.paid) - pause)};
    for (const std::string &name : day.names) {
      EXPECT_EQ(hours[name].worked, expected.worked) << name << " worked";
      EXPECT_EQ(hours[name].paid, expected.paid) << name << " paid";
    }
    EXPECT_EQ(supplements[day.names[1]], supplements[day.names[0]]) << day.names[1];
    EXPECT_EQ(supplements[day.names[2]], supplements[day.names[0]]) << day.names[2];
  }
}

} // namespace supplement_days
