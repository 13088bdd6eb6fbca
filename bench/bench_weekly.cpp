// The weekly check's COMPILA for one week of an attendance table of 300
// employees over three years of working days (about 235,000 rows), against
// a plain read of the same week's rows on order DNOME scoped day by day.
// Prints compila/read.
#include "attendance/WeeklyCheck.h"
#include "bench/io_report.h"

#include "platform/dbf/table.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "support/data_folder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace vdz;

namespace {

constexpr int kEmployees = 300;
const Date kFirst = Date::fromYmd(2024, 1, 1);
const Date kLast = Date::fromYmd(2026, 12, 31);
// 9 June 2025 is a Monday, well inside the filled years.
const Date kMonday = Date::fromYmd(2025, 6, 9);
constexpr int kIterations = 50;

// Set by the benchmarks as milliseconds per iteration, then read by main after all runs.
double compilaMs = 0, readMs = 0;

// Returns an error text, or an empty string on success. Over 2024 to 2026, about 783 weekdays ×
// 300 employees gives the roughly 235,000 rows.
std::string fill() {
  tables::ROVU t(tableFolders(), tables::TableServer::Mode::Exclusive);
  if (!t.isOpen())
    return t.openError();
  char name[40];
  for (Date d = kFirst; d <= kLast; d = d + 1) {
    if (d.dayOfWeek() == 1 || d.dayOfWeek() == 7)
      continue;
    for (int e = 0; e < kEmployees; ++e) {
      std::snprintf(name, sizeof name, "ADDETTO %03d", e);
      // The department cycles with e % 3, so each department gets a third of the employees.
      const char *rep = e % 3 == 0 ? "PRODUZIONE" : e % 3 == 1 ? "MAGAZZINO" : "AMMINISTRAZIONE";
      // The braced list makes all six calls left to right before any status is checked; the first
      // failing status's text is returned.
      for (dbf::Status s : {t.append(), t.put("NOME", name), t.put("REPARTO", rep), t.put("DATA", d),
                            t.put("ORE", " 8:00"), t.put("OREC", " 8:00")})
        if (!s)
          return s.text();
    }
  }
  if (dbf::Status s = t.close(); !s)
    return s.text();
  return {};
}

// The folder member is built before this constructor body runs, even though it is declared below,
// so create() can be called here.
struct Data {
  Data() {
    if (const std::string e = folder.create(false); !e.empty()) {
      std::fprintf(stderr, "%s\n", e.c_str());
      std::exit(1);
    }
    vdz::testing::actAs("BENCH", "PC1");
    G().LIVOPER = "M";
    if (const std::string e = fill(); !e.empty()) {
      std::fprintf(stderr, "%s\n", e.c_str());
      std::exit(1);
    }
  }
  vdz::testing::ScratchDataFolder folder;
};

// The function-local static builds the data on the first call only, so whichever benchmark runs
// first pays for the fill, and it does so before its timer starts.
Data &data() {
  static Data d;
  return d;
}

void BM_Compila(benchmark::State &state) {
  data();
  tables::ROVU rovu(tableFolders());
  WeeklyCheck check(rovu);
  // setUp runs once, outside the timed loop; each iteration only calls showWeek.
  check.setUp();
  size_t rows = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    check.showWeek(kMonday);
    rows += check.rows().size();
  }
  // The time comes from the code's own clock over the whole loop, divided by the iteration count.
  compilaMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
              double(state.iterations());
  benchmark::DoNotOptimize(rows);
  state.counters["rows"] = double(check.rows().size());
}

void BM_ReadWeek(benchmark::State &state) {
  data();
  tables::ROVU rovu(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  if (!rovu.selectOrder("DNOME"))
    state.SkipWithError("ordine DNOME mancante");
  dbf::Table &t = *rovu.engine();
  const int nome = t.fieldIndex("NOME"), ore = t.fieldIndex("ORE"), orer = t.fieldIndex("ORER"),
            gass = t.fieldIndex("GASS"), reparto = t.fieldIndex("REPARTO");
  size_t bytes = 0, records = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // One read transaction covers all seven days of each pass.
    const dbf::Table::ReadTransaction reading(t);
    for (int d = 0; d < 7; ++d) {
      const std::string day = (kMonday + d).dtos();
      // Both scope bounds are the same day's key, so each scope holds only that day's rows.
      t.setScope(day, day);
      for (t.goTop(); !t.eof(); t.skip(1)) {
        bytes += t.getString(nome).size() + t.getString(ore).size() + t.getString(orer).size() +
                 t.getString(gass).size() + t.getString(reparto).size();
        ++records;
      }
    }
  }
  readMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
           double(state.iterations());
  benchmark::DoNotOptimize(bytes);
  // For this week, 5 weekdays × 300 employees gives 1,500 records per pass; the Saturday and
  // Sunday scopes are empty.
  state.counters["records"] = double(records) / double(state.iterations());
}

// The fixed 50 iterations make both per-iteration averages cover the same amount of work.
BENCHMARK(BM_Compila)->Iterations(kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadWeek)->Iterations(kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The ratio is printed only when both benchmarks produced a time; the target of 3 is not
  // enforced.
  if (readMs > 0 && compilaMs > 0)
    std::printf("compila %.3f ms, read %.3f ms per week, compila/read %.2f (target <= 3)\n", compilaMs, readMs,
                compilaMs / readMs);
  // The peak includes the fill of the table.
  bench::printPeakMemory();
  return 0;
}
