// One employee's hours are the same on every report: a small office's day
// computed from its punches, then the job-order summary and each kind of
// period totals set against the paid hours of the monthly summary per
// employee. Supplement rows (night premium, overtime) carry hours already
// paid on their own rows.
#include "acquisition/HourComputation.h"
#include "acquisition/compute_fixture.h"
#include "reports/MonthlyData.h"
#include "reports/TotalsData.h"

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

} // namespace
