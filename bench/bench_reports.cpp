// The rows of the monthly summary per employee for 200 employees: gathered
// from an attendance table holding a whole year (8:00 Monday to Friday, a
// supplement every Friday: about 62,000 rows), then from the same table
// holding that month only. The gathering seeks each employee's day, so the
// year should cost little more than the month. Prints both and their ratio.
#include "reports/MonthlyData.h"

#include "platform/dbf/table.h"
#include "platform/xbase.h"
#include "support/data_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace vdz;

namespace {

constexpr int kEmployees = 200;
constexpr int kYear = 2015;
constexpr int kMonth = 5;

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
  }
}

std::string name(int i) { return "ADDETTO " + StrZero(i, 4); }

void employees() {
  tables::MACCOP m(tableFolders());
  dbf::Table::WriteBatch batch(*m.engine());
  for (int i = 1; i <= kEmployees; ++i)
    check(m.append().ok() && m.put("NOME", name(i)).ok() && m.put("COD", std::to_string(i)).ok() &&
              m.put("DITTA", i % 2 ? "DITTA UNO" : "DITTA DUE").ok() && m.put("CODCO", " 1").ok(),
          "MACCOP");
  check(m.commit().ok() && batch.commit().ok(), "MACCOP");
}

// The working days of the months from `first` to `last`; returns the rows.
uint32_t attendance(int first, int last) {
  tables::ROVU r(tableFolders(), tables::TableServer::Mode::Exclusive);
  check(r.zap().ok(), "zap");
  dbf::Table::WriteBatch batch(*r.engine());
  for (Date day = Date::fromYmd(kYear, first, 1); day.month() <= last && day.year() == kYear; day = day + 1) {
    const int dow = day.dayOfWeek();
    if (dow == 1 || dow == 7)
      continue;
    for (int i = 1; i <= kEmployees; ++i) {
      check(r.append().ok() && r.put("NOME", name(i)).ok() && r.put("DATA", day).ok() && r.put("ORE", " 8:00").ok() &&
                r.put("OREC", " 8:00").ok(),
            "append");
      if (dow == 6)
        check(r.append().ok() && r.put("NOME", name(i)).ok() && r.put("DATA", day).ok() &&
                  r.put("OREC", " 1:00").ok() && r.put("GASS", "   5").ok() && r.put("TGAS", " 3").ok(),
              "append");
    }
  }
  check(r.commit().ok() && batch.commit().ok(), "commit");
  const uint32_t rows = r.recCount();
  check(r.close().ok(), "close");
  return rows;
}

// The best of three gatherings, in milliseconds.
double gather(size_t &items) {
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    tables::ROVU r(tableFolders());
    const auto t0 = std::chrono::steady_clock::now();
    const reports::MONTHLYDATA data = reports::gatherMonthly(r, kMonth, kYear);
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    check(data.rows.size() == kEmployees, "rows");
    items = data.options.items.size();
  }
  return best;
}

} // namespace

int main() {
  vdz::testing::ScratchDataFolder folder;
  check(folder.create(false).empty(), "folder");
  vdz::testing::actAs("BENCH", "PC1");
  employees();

  const uint32_t yearRows = attendance(1, 12);
  size_t yearItems = 0;
  const double year = gather(yearItems);
  const uint32_t monthRows = attendance(kMonth, kMonth);
  size_t monthItems = 0;
  const double month = gather(monthItems);
  check(yearItems == monthItems, "the two tables gave different items");

  std::printf("one month of %d employees: %.1f ms on %u rows, %.1f ms on %u rows of the month only\n", kEmployees,
              year, yearRows, month, monthRows);
  std::printf("year/month %.2f (target <= 1.5)\n", year / month);
  return 0;
}
