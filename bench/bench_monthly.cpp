// The monthly grid's automatic paid hours for all 300 employees of a folder
// (8:00 Monday to Friday) over an empty 31-day month, against the same rows
// appended by a plain loop with one commit; then one employee's month opened
// on a ROVU of 230,000 rows, counting the data-file reads. Prints both.
#include "attendance/MonthlyGrid.h"
#include "bench/io_report.h"

#include "platform/dbf/file.h"
#include "platform/xbase.h"
#include "support/data_folder.h"
#include "support/shell_hooks.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace vdz;

namespace {

// May 2015 is the month the grid is filtered on in both parts of the run; its 21 weekdays (May 1
// is a Friday, with ten Saturdays and Sundays) make the plain loop write 300 × 21 = 6,300 rows.
constexpr int kEmployees = 300;
const Date kMonth = Date::fromYmd(2015, 5, 1);

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
  }
}

// StrZero pads with zeros, so name(7) is "ADDETTO 0007" and names sort in number order.
std::string name(int i) { return "ADDETTO " + StrZero(i, 4); }

// One CONTR row with code " 1" holds 08:00 in TOTG2 to TOTG6, the days the loops below keep
// (dayOfWeek 1 and 7 are skipped). Every MACCOP employee points at it through CODCO " 1".
void employees() {
  tables::CONTR c(tableFolders());
  check(c.append().ok() && c.put("CODCO", " 1").ok(), "CONTR");
  for (int day = 2; day <= 6; ++day)
    check(c.put("TOTG" + std::to_string(day), std::string_view("08:00")).ok(), "TOTG");
  check(c.commit().ok(), "CONTR");
  tables::MACCOP m(tableFolders());
  // The batch is committed after the table's own commit, so all 300 appends are grouped under it.
  dbf::Table::WriteBatch batch(*m.engine());
  for (int i = 1; i <= kEmployees; ++i)
    check(m.append().ok() && m.put("NOME", name(i)).ok() && m.put("COD", std::to_string(i)).ok() &&
              m.put("CODCO", " 1").ok(),
          "MACCOP");
  check(m.commit().ok() && batch.commit().ok(), "MACCOP");
}

// Zap needs the table opened exclusively. It empties ROVU so that the grid fill, and later the big
// table, start from no rows.
void zap() {
  tables::ROVU r(tableFolders(), tables::TableServer::Mode::Exclusive);
  check(r.zap().ok() && r.close().ok(), "zap");
}

// The timing includes opening the table, as gridFill's does, so the two are compared on equal
// terms.
double plainLoop() {
  const auto t0 = std::chrono::steady_clock::now();
  tables::ROVU r(tableFolders());
  dbf::Table::WriteBatch batch(*r.engine());
  for (int i = 1; i <= kEmployees; ++i)
    for (int n = 1; n <= 31; ++n) {
      const Date day = Date::fromYmd(2015, 5, n);
      if (day.dayOfWeek() == 1 || day.dayOfWeek() == 7)
        continue;
      check(r.append().ok() && r.put("NOME", name(i)).ok() && r.put("COD", std::to_string(i)).ok() &&
                r.put("DATA", day).ok() && r.put("OREC", " 8:00").ok(),
            "append");
    }
  check(r.commit().ok() && batch.commit().ok(), "commit");
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double gridFill() {
  const auto t0 = std::chrono::steady_clock::now();
  tables::ROVU r(tableFolders());
  MonthlyGrid g(r);
  // FILTRA must run before fillPaidHours, on the same month the plain loop wrote.
  g.FILTRA(true, kMonth, "");
  check(g.fillPaidHours(nullptr, true), "fill");
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main() {
  vdz::testing::ScratchDataFolder folder;
  check(folder.create(false).empty(), "folder");
  vdz::testing::actAs("BENCH", "PC1");
  employees();

  // The plain loop runs first and its rows are then zapped, so the fill also starts on an empty
  // table.
  const double plain = plainLoop();
  zap();
  const double fill = gridFill();
  // The 1.5 target is only printed; nothing fails when it is exceeded.
  std::printf("fill %.1f ms, plain loop %.1f ms, fill/plain %.2f (target <= 1.5)\n", fill, plain, fill / plain);

  // 230,000 rows: 250 employees over 920 days, the employee's month among them.
  zap();
  {
    tables::ROVU r(tableFolders());
    dbf::Table::WriteBatch batch(*r.engine());
    // 920 days from 1 June 2013 run into late 2015, so May 2015 lies inside; 250 × 920 gives the
    // 230,000 rows, weekends included.
    const Date first = Date::fromYmd(2013, 6, 1);
    for (int d = 0; d < 920; ++d)
      for (int i = 1; i <= 250; ++i)
        check(r.append().ok() && r.put("NOME", name(i)).ok() && r.put("DATA", first + d).ok() &&
                  r.put("OREC", " 8:00").ok(),
              "append");
    check(r.commit().ok() && batch.commit().ok(), "commit");
  }
  tables::ROVU r(tableFolders());
  MonthlyGrid g(r);
  // The name is padded to 35 characters before PNOME, so employee 7 is chosen before the month is
  // filtered.
  g.PNOME(PadR(name(7), 35));
  // The counts are reset after opening and PNOME, so only FILTRA's data-file reads are counted.
  dbf::resetIoCounts();
  g.FILTRA(true, kMonth, "");
  const uint64_t reads = dbf::ioCounts().of(dbf::FileRole::Data).reads;
  std::printf("grid of one month on %u rows: %llu data reads, budget %d (31 rows + 31 seeks)\n", r.recCount(),
              static_cast<unsigned long long>(reads), 31 + 31);
  bench::printPeakMemory();
  return 0;
}
