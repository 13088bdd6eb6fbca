// One employee's hours are the same on every report: a small office's day
// computed from its punches, then the job-order summary and each kind of
// period totals set against the paid hours of the monthly summary per
// employee. Supplement rows (night premium, overtime) carry hours already
// paid on their own rows. The payroll export of a month computed from
// punches carries the supplements the computation made, one slot per code
// a day.
#include "acquisition/HourComputation.h"
#include "acquisition/compute_fixture.h"
#include "reports/Esporta.h"
#include "reports/MonthlyData.h"
#include "reports/TotalsData.h"
#include "support/files.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace vdz;
using namespace vdz::reports;
using compute_test::Contract;
using compute_test::D;

namespace {

constexpr const char *kNight = "NOTTE LUCA";
constexpr const char *kDay = "GIORNO ANNA";

int minutes(const std::string &hours) { return int(std::lround(ORECENT2(hours) * 60)); }

class PaidHours : public compute_test::ComputeFixture {
protected:
  // One night worker on a shift contract, 22:00 to 06:00 with a night
  // premium from 22 to 6; one day worker, 08:00 to 16:10 with overtime over
  // 8:00; both on working days.
  void twoWorkerOffice() {
    Contract shift;
    shift.code = "1";
    shift.type = 3;
    contract(shift);
    Contract flexible;
    flexible.code = "2";
    contract(flexible);
    employee("1", kNight, "1");
    employee("2", kDay, "2");
    supplement("NOT", "2", "", "22:00", "06:00", 30);
    supplement("STR", "2", "08:00", "", "", 25);
    punch("1", kNight, day, {"22:00:00", "1234", "01"});
    punch("1", kNight, day, {"06:00:00", "1234", "02", "", 1});
    punch("2", kDay, day, {"08:00:00", "5678"});
    punch("2", kDay, day, {"16:10:00", "5678"});
    CALCORE(day, day, "");
  }

  // Every code's payroll code: `prefix` and the code itself.
  void exportCodes(const std::string &prefix) {
    tables::CAAS caas(tableFolders());
    for (caas.goTop(); !caas.eof(); caas.skip(1))
      ASSERT_TRUE(caas.put("CEXP", prefix + AllTrim(caas.get("CAAS"))).ok());
    ASSERT_TRUE(caas.commit().ok());
  }
};

TEST_F(PaidHours, EveryReportCountsTheHoursOfTheMonthlySheet) {
  twoWorkerOffice();
  tables::ROVU rovu(tableFolders());

  // The monthly sheet: 8:00 and 8:10 paid, the two supplements listed apart.
  const MONTHLYDATA month = gatherMonthly(rovu, 3, 2026);
  std::map<std::string, int> paid;
  for (const RIGAMESE &row : month.rows)
    paid[RTrim(row.nome)] = minutes(row.totOrec.value_or(""));
  ASSERT_EQ(paid, (std::map<std::string, int>{{kDay, 8 * 60 + 10}, {kNight, 8 * 60}}));
  std::map<std::string, std::string> supplements;
  for (const RIGAGIUST &item : month.options.items)
    supplements[AllTrim(item.code)] = AllTrim(item.hours);
  ASSERT_EQ(supplements, (std::map<std::string, std::string>{{"NOT", "8:00"}, {"STR", "0:10"}}));
  const int office = 16 * 60 + 10;

  // The job-order summary, employee by employee.
  std::map<std::string, int> byJobOrder;
  for (const RIGACOMM &run : RIGACOMMROWS(rovu, 2026, 3))
    for (const auto &hours : run.days)
      byJobOrder[RTrim(run.name)] += hours ? minutes(*hours) : 0;
  EXPECT_EQ(byJobOrder, paid);

  // Every kind of period totals adds up to the office's paid hours.
  const Date from = D(2026, 3, 1), to = D(2026, 3, 20);
  for (TotalsKind kind : {TotalsKind::Commessa, TotalsKind::Linea, TotalsKind::Ditta}) {
    int total = 0;
    for (const RIGATOT &row : RIGATOTROWS(rovu, kind, from, to))
      total += minutes(row.hours);
    EXPECT_EQ(total, office) << totalsChoice(kind).label;
  }
  std::map<std::string, int> bySite;
  for (const RIGASEDE &row : RIGASEDEROWS(rovu, from, to))
    bySite[RTrim(row.name)] += minutes(row.hours);
  EXPECT_EQ(bySite, paid);
}

// A December with a holiday on the 8th, computed from punches and exported:
// the holiday's threshold once whatever the job orders, no night for a
// daytime stint the pairing pays nothing, every night hour of a night with
// a break, evening and night bands each paying their own hours of a stint,
// and weekend days earning the same on one job order as on two.
TEST_F(PaidHours, PayrollExportCarriesTheSupplementsOfTheComputedDays) {
  Contract flexible;
  flexible.code = "1";
  contract(flexible);
  Contract byTheHour; // 4:10 and 5:30 worked are paid 4:00 and 5:00
  byTheHour.code = "2";
  byTheHour.type = 2;
  byTheHour.morningIn = "07:00";
  byTheHour.morningOut = "11:00";
  byTheHour.afternoonIn = "12:00";
  byTheHour.afternoonOut = "17:00";
  byTheHour.roundIn = 60;
  contract(byTheHour);
  Contract office; // entries rounded up, exits down to 15 minutes
  office.code = "3";
  office.type = 2;
  office.afternoonIn = "13:00";
  office.afternoonOut = "17:00";
  office.roundIn = 15;
  contract(office);
  Contract shift;
  shift.code = "4";
  shift.type = 3;
  contract(shift);
  supplement("57", "5", "08:00", "", "", 30);
  supplement("56", "5", "", "", "", 50);
  supplement("50", "1", "", "22:00", "06:00", 25);
  supplement("51", "1", "", "18:00", "22:00", 15);
  supplement("67", "3", "", "14:00", "20:00", 30);
  supplement("62", "3", "", "", "", 50);
  supplement("66", "4", "", "20:00", "06:00", 50);
  supplement("63", "4", "", "", "", 60);
  exportCodes("X");
  holiday("08/12");
  employee("1", "BIANCHI LUCIA", "1");
  employee("2", "ROSSI MARIO", "2");
  employee("3", "VERDI PAOLO", "3");
  employee("4", "NERI LUCA", "4");
  const Date holidayDay = D(2026, 12, 8);
  for (const char *cod : {"1", "2"}) {
    const char *nome = *cod == '1' ? "BIANCHI LUCIA" : "ROSSI MARIO";
    const char *second = *cod == '1' ? "1234" : "5678";
    punch(cod, nome, holidayDay, {"07:00:00"});
    punch(cod, nome, holidayDay, {"11:10:00", "1234"});
    punch(cod, nome, holidayDay, {"12:00:00"});
    punch(cod, nome, holidayDay, {"17:30:00", second});
  }
  for (const char *t : {"08:00:00", "12:00:00", "13:01:00", "13:14:00", "13:30:00", "17:00:00"})
    punch("3", "VERDI PAOLO", D(2026, 12, 9), {t});
  const Date night = D(2026, 12, 10);
  punch("4", "NERI LUCA", night, {"22:00:00", "", "01"});
  punch("4", "NERI LUCA", night, {"23:30:00", "", "02"});
  punch("4", "NERI LUCA", night, {"23:45:00", "", "01"});
  punch("4", "NERI LUCA", night, {"06:00:00", "", "02", "", 1});
  punch("4", "NERI LUCA", night, {"22:00:00", "", "01", "", 1});
  punch("4", "NERI LUCA", night, {"06:00:00", "", "02", "", 2});
  // Evening and night on a Monday, a Wednesday and a Friday.
  employee("5", "GIALLI SARA", "4");
  auto shiftStint = [&](const char *cod, const char *nome, const Date &d, const char *in, const char *out,
                        const char *comm = "") {
    punch(cod, nome, d, {in, "", "01"});
    punch(cod, nome, d, {out, comm, "02", "", std::string(out) < std::string(in) ? 1 : 0});
  };
  shiftStint("5", "GIALLI SARA", D(2026, 12, 14), "19:00:00", "02:00:00");
  shiftStint("5", "GIALLI SARA", D(2026, 12, 16), "13:00:00", "23:30:00");
  shiftStint("5", "GIALLI SARA", D(2026, 12, 18), "19:00:00", "21:55:00");
  shiftStint("5", "GIALLI SARA", D(2026, 12, 18), "22:05:00", "02:00:00");
  // The same weekend stints, all on one job order and split over two.
  employee("6", "BRUNI ANNA", "4");
  employee("7", "CONTI ELSA", "4");
  for (const char *cod : {"6", "7"}) {
    const char *nome = *cod == '6' ? "BRUNI ANNA" : "CONTI ELSA";
    const char *second = *cod == '6' ? "1234" : "5678";
    shiftStint(cod, nome, D(2026, 12, 12), "14:00:00", "15:00:00", "1234");
    shiftStint(cod, nome, D(2026, 12, 12), "15:15:00", "18:00:00", second);
    shiftStint(cod, nome, D(2026, 12, 13), "20:00:00", "21:00:00", "1234");
    shiftStint(cod, nome, D(2026, 12, 13), "21:15:00", "23:00:00", second);
    shiftStint(cod, nome, D(2026, 12, 20), "21:50:00", "22:00:00", "1234");
    shiftStint(cod, nome, D(2026, 12, 20), "22:30:00", "06:00:00", second);
  }
  CALCORE(D(2026, 12, 1), D(2026, 12, 31), "");

  tables::ROVU rovu(tableFolders());
  const MONTHLYDATA month = gatherMonthly(rovu, 12, 2026);
  const std::string zev = folder_.root() + "XY122026.zev";
  ASSERT_TRUE(ESPORTA(month.rows, month.options.items, zev, 2026, 12, 31, nullptr).written);
  const std::string file = vdz::testing::readAll(zev);
  ASSERT_EQ(file.size(), 7 * kExportRecordSize);

  // Day blocks: ordinary hundredths, then the items' export codes and
  // hundredths; the rest of the six slots "00000000".
  auto block = [](std::string s) { return s + std::string(52 - s.size(), '0'); };
  struct Expected {
    const char *nome;
    int day;
    std::string block;
  };
  const Expected expected[] = {
      {"BIANCHI LUCIA", 8, block("0000X57 0167X56 0800")}, // paid 9:40: 1:40 above 8:00, 8:00 of holiday
      {"ROSSI MARIO", 8, block("0000X57 0100X56 0800")},   // paid 4:00 + 5:00 on two job orders
      {"VERDI PAOLO", 9, block("0750")},                   // 13:01-13:14 is paid nothing: no night
      {"NERI LUCA", 10, block("0000X50 0775")},            // 22:00-23:30 and 23:45-06:00
      {"NERI LUCA", 11, block("0000X50 0800")},            // 22:00-06:00
      {"GIALLI SARA", 14, block("0000X50 0400X51 0300")},   // 19:00-02:00
      {"GIALLI SARA", 16, block("0500X50 0150X51 0400")},   // 13:00-23:30
      {"GIALLI SARA", 18, block("0000X51 0292X50 0392")},   // 19:00-21:55 and 22:05-02:00
      // The whole-day codes get nothing: every paid hour lies in the band.
      {"BRUNI ANNA", 12, block("0000X67 0375")},
      {"BRUNI ANNA", 13, block("0000X66 0275")},
      {"BRUNI ANNA", 20, block("0000X66 0767")},
      {"CONTI ELSA", 12, block("0000X67 0375")},
      {"CONTI ELSA", 13, block("0000X66 0275")},
      {"CONTI ELSA", 20, block("0000X66 0767")},
  };
  std::map<std::string, std::string> records;
  for (size_t i = 0; i < 7; ++i) {
    const std::string r = file.substr(i * kExportRecordSize, kExportRecordSize);
    records[AllTrim(r.substr(18, 70))] = r;
  }
  ASSERT_EQ(records.size(), 7u);
  for (const Expected &e : expected) {
    SCOPED_TRACE(std::string(e.nome) + " " + std::to_string(e.day));
    ASSERT_TRUE(records.count(e.nome));
    EXPECT_EQ(records[e.nome].substr(958 + 52 * size_t(e.day - 1), 52), e.block);
  }
  // Every other day of the month is empty.
  for (const auto &record : records) {
    const std::string &nome = record.first;
    for (int d = 1; d <= 31; ++d) {
      const bool listed = std::any_of(std::begin(expected), std::end(expected),
                                      [&](const Expected &e) { return e.nome == nome && e.day == d; });
      if (!listed) {
        EXPECT_EQ(record.second.substr(958 + 52 * size_t(d - 1), 52), std::string(52, '0')) << nome << " " << d;
      }
    }
  }
}

// A shift worker's long day, 16:00 to 03:00 in seven stints with ten-minute
// breaks, computed from punches: an overtime row on the first stint, an
// evening row on each of three stints and a night row on each of three.
// Each of its three codes takes one slot, and every night minute is paid as
// night. The same on one job order and with the stints alternating between
// two. No stint reaches into both the evening and the night band.
TEST_F(PaidHours, PayrollExportGivesEachCodeOfALongDayOneSlot) {
  contract(compute_test::typed(3));
  supplement("STR", "2", "08:00", "", "", 25);
  supplement("SER", "2", "", "19:00", "22:00", 15);
  supplement("NOT", "2", "", "22:00", "06:00", 30);
  exportCodes("");
  struct Worker {
    const char *cod, *nome, *second;
  };
  const Worker workers[] = {{"1", "UNA COMMESSA", "1234"}, {"2", "DUE COMMESSE", "5678"}};
  // Entry, exit, and whether the exit falls on the next day. Evening rows of
  // 0:50 each; night rows of 0:40, 0:40 and 3:20.
  const struct {
    const char *in, *out;
    int outOffset;
  } stints[] = {{"16:00:00", "17:00:00", 0}, {"17:10:00", "19:50:00", 0}, {"20:00:00", "20:50:00", 0},
                {"21:00:00", "21:50:00", 0}, {"22:00:00", "22:40:00", 0}, {"22:50:00", "23:30:00", 0},
                {"23:40:00", "03:00:00", 1}};
  for (const Worker &w : workers) {
    employee(w.cod, w.nome, "1");
    for (size_t i = 0; i < std::size(stints); ++i) {
      const char *comm = i % 2 ? w.second : "1234";
      punch(w.cod, w.nome, day, {stints[i].in, comm, "01"});
      punch(w.cod, w.nome, day, {stints[i].out, comm, "02", "", stints[i].outOffset});
    }
  }
  CALCORE(day, day + 1, "");

  tables::ROVU rovu(tableFolders());
  const MONTHLYDATA month = gatherMonthly(rovu, 3, 2026);
  for (const Worker &w : workers) {
    const std::string key = PadR(w.nome, 35) + " 3";
    EXPECT_EQ(std::count_if(month.options.items.begin(), month.options.items.end(),
                            [&](const RIGAGIUST &item) { return item.key == key; }),
              7)
        << w.nome;
  }
  messages_.clear();
  const std::string zev = folder_.root() + "XY032026.zev";
  const EXPORTED exported = ESPORTA(month.rows, month.options.items, zev, 2026, 3, 31, nullptr);
  ASSERT_TRUE(exported.written);
  EXPECT_FALSE(exported.itemsLeftOut);
  tellExported(exported);
  EXPECT_TRUE(messages_.entries().empty());
  const std::string file = vdz::testing::readAll(zev);
  ASSERT_EQ(file.size(), 2 * kExportRecordSize);
  // Paid 10:00; overtime 2:00; evening 3 x 0:50 = 2:30, 250 and not
  // 83 + 83 + 83; night 0:40 + 0:40 + 3:20 = 4:40 in full; 0:50 ordinary.
  const std::string expected = "0083STR 0200SER 0250NOT 0467" + std::string(24, '0');
  for (size_t i = 0; i < 2; ++i) {
    const std::string record = file.substr(i * kExportRecordSize, kExportRecordSize);
    SCOPED_TRACE(AllTrim(record.substr(18, 70)));
    EXPECT_EQ(record.substr(958 + 52 * 2, 52), expected);
  }
}

} // namespace
