// The site totals of a year for 200 employees over 5 sites (8:00 Monday to
// Friday, one more record every Friday: about 62,000 rows), against a scan
// of the same scoped order that reads the site, the name and the paid hours
// of every record and adds the hours into one total. The totals find their
// row through a map, so they should cost little more than the scan. Prints
// both and their ratio.
#include "reports/TotalsData.h"

#include "platform/dbf/table.h"
#include "platform/xbase.h"
#include "shell/services/HourTexts.h"
#include "support/data_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace vdz;

namespace {

constexpr int kEmployees = 200;
constexpr int kSites = 5;
constexpr int kYear = 2015;
const Date kFrom = Date::fromYmd(kYear, 1, 1);
const Date kTo = Date::fromYmd(kYear, 12, 31);

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
  }
}

std::string name(int i) { return "ADDETTO " + StrZero(i, 4); }
std::string site(int i) { return "CANTIERE " + std::to_string(i % kSites + 1); }

uint32_t attendance() {
  tables::ROVU r(tableFolders(), tables::TableServer::Mode::Exclusive);
  dbf::Table::WriteBatch batch(*r.engine());
  for (Date day = kFrom; day <= kTo; day = day + 1) {
    const int dow = day.dayOfWeek();
    if (dow == 1 || dow == 7)
      continue;
    for (int i = 1; i <= kEmployees; ++i) {
      const int records = dow == 6 ? 2 : 1;
      for (int n = 0; n < records; ++n)
        check(r.append().ok() && r.put("NOME", name(i)).ok() && r.put("DATA", day).ok() &&
                  r.put("CANT", site(i)).ok() && r.put("OREC", n == 0 ? " 8:00" : " 1:30").ok(),
              "append");
    }
  }
  check(r.commit().ok() && batch.commit().ok(), "commit");
  const uint32_t rows = r.recCount();
  check(r.close().ok(), "close");
  return rows;
}

template <typename Run> double best(Run run) {
  double ms = 1e300;
  for (int n = 0; n < 3; ++n) {
    tables::ROVU r(tableFolders());
    const auto t0 = std::chrono::steady_clock::now();
    run(r);
    ms = std::min(ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return ms;
}

} // namespace

int main() {
  vdz::testing::ScratchDataFolder folder;
  check(folder.create(false).empty(), "folder");
  vdz::testing::actAs("BENCH", "PC1");
  const uint32_t rows = attendance();

  std::string totalsSum;
  const double totals = best([&](tables::ROVU &r) {
    const std::vector<reports::RIGASEDE> out = reports::RIGASEDEROWS(r, kFrom, kTo);
    check(out.size() == kEmployees, "rows");
    totalsSum.clear();
    for (const reports::RIGASEDE &row : out)
      totalsSum = SUMORE(totalsSum, row.hours, true);
  });

  std::string scanSum;
  const double scan = best([&](tables::ROVU &r) {
    check(r.selectOrder("DCANT"), "order");
    r.setScope(kFrom.dtos(), kTo.dtos());
    dbf::Table &t = *r.engine();
    const int cant = t.fieldIndex("CANT"), nome = t.fieldIndex("NOME"), orec = t.fieldIndex("OREC");
    dbf::Table::ReadTransaction read(t);
    std::string total;
    size_t seen = 0;
    for (r.goTop(); !r.eof(); r.skip()) {
      const std::string s = t.getString(cant);
      const std::string n = t.getString(nome);
      total = SUMORE(total, t.getString(orec), true);
      seen += s.size() + n.size();
    }
    check(seen > 0, "scan");
    scanSum = total;
  });
  check(totalsSum == scanSum, "the totals and the scan disagree");

  std::printf("site totals of a year, %d employees over %d sites, %u rows: %.1f ms; plain scan %.1f ms\n",
              kEmployees, kSites, rows, totals, scan);
  std::printf("totals/scan %.2f (target <= 2)\n", totals / scan);
  return 0;
}
