// The data browser's model over a scope of 500 of 20,000 job orders: a reset
// and the texts of rows 0-49 (as a view drawing its first page asks for
// them), against a seek and 50 skips reading the same fields straight from
// the table. Prints model/direct.
#include "widgets/DataBrowser.h"

#include "widgets/BrowseRows.h"

#include "platform/dbf/table.h"
#include "widgets/browse_fixture.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace vdz;

namespace {

// The scope from 10001 to 10500 covers 500 consecutive protocol numbers out of the 20,000 filled,
// so both jobs start their page well inside the order and not at its top.
constexpr int kRows = 20000;
constexpr int kScopeFirst = 10001, kScopeLast = 10500;
constexpr int kIterations = 2000;

// Average milliseconds per iteration, set by each benchmark and read by main for the ratio; a zero
// means that benchmark did not run, and main then prints no ratio.
double modelMs = 0, directMs = 0;

// Builds the scratch data folder and fills the job orders once; any error ends the process,
// because neither benchmark can measure anything without the rows.
struct Data {
  Data() {
    if (const std::string e = folder.create(false); !e.empty()) {
      std::fprintf(stderr, "%s\n", e.c_str());
      std::exit(1);
    }
    vdz::testing::actAs("BENCH", "PC1");
    if (const std::string e = vdz::testing::fillCommesse(1, kRows); !e.empty()) {
      std::fprintf(stderr, "%s\n", e.c_str());
      std::exit(1);
    }
  }
  vdz::testing::ScratchDataFolder folder;
};

// The function-local static fills the folder on the first call only, so both benchmarks share one
// fill and its cost stays outside their timed loops.
Data &data() {
  static Data d;
  return d;
}

// Both bounds are keys of the PROT order, built the same way as the stored protocol numbers, so
// the model's scope and the direct seek use identical limits.
const std::string kTop = vdz::testing::nprot(kScopeFirst), kBottom = vdz::testing::nprot(kScopeLast);

void BM_ModelFirstPage(benchmark::State &state) {
  data();
  tables::COMMESSE server(tableFolders());
  // Without the PROT order the scope keys would mean nothing; the benchmark is then reported as
  // skipped and its loop runs no iterations.
  if (!server.selectOrder("PROT"))
    state.SkipWithError("ordine PROT mancante");
  BrowseModel model(server, {{"NPROT", "Protocollo", "NPROT", {}, 10, false, {}},
                             {"DESCRIZ", "Descrizione", "DESCRIZ", {}, 30, false, {}}});
  model.setScope(kTop, kBottom);
  size_t bytes = 0;
  // The clock spans the whole loop, and the total is then divided by the iteration count, giving
  // milliseconds per page.
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Each iteration starts from a reset, so every page pays for the refresh as well as for
    // fetching and reading its rows.
    model.refresh();
    // Fetching stops at 50 rows or when the scope has no more; with 500 rows in scope the first
    // condition ends it.
    while (model.rowCount() < 50 && model.canFetchMore({}))
      model.fetchMore({});
    // The byte count keeps the 50 rows by 2 columns of text reads from being optimized away.
    for (int r = 0; r < 50; ++r)
      for (int c = 0; c < 2; ++c)
        bytes += size_t(model.index(r, c).data().toString().size());
  }
  modelMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
            double(state.iterations());
  benchmark::DoNotOptimize(bytes);
  // Reports how many rows the model held after the last iteration, which shows whether fetching
  // reached the 50 rows read.
  state.counters["rows"] = model.rowCount();
}

void BM_DirectFirstPage(benchmark::State &state) {
  data();
  // The table is opened shared and read-only; only its engine is used, bypassing the model.
  tables::COMMESSE table(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  if (!table.selectOrder("PROT"))
    state.SkipWithError("ordine PROT mancante");
  table.setScope(kTop, kBottom);
  dbf::Table &t = *table.engine();
  // Field indexes are looked up once, outside the timed loop, so the loop measures only seeking,
  // skipping and reading.
  const int nprot = t.fieldIndex("NPROT"), descriz = t.fieldIndex("DESCRIZ");
  size_t bytes = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // One read transaction per page spans the seek and all its skips.
    const dbf::Table::ReadTransaction reading(t);
    t.seek(kTop);
    // Stops after 50 rows or at end of file, whichever comes first; each step reads the same two
    // fields the model shows.
    for (int i = 0; i < 50 && !t.eof(); ++i, t.skip(1))
      bytes += t.getString(nprot).size() + t.getString(descriz).size();
  }
  directMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
             double(state.iterations());
  benchmark::DoNotOptimize(bytes);
}

// A fixed count of 2000 iterations measured in real time, so both jobs average over the same
// number of pages.
BENCHMARK(BM_ModelFirstPage)->Iterations(kIterations)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DirectFirstPage)->Iterations(kIterations)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

// The model uses Qt's item-model API, so a QCoreApplication is created before any benchmark builds
// one.
int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The ratio needs both figures; when a benchmark filter leaves one job out, only the benchmark
  // library's own table is printed.
  if (directMs > 0 && modelMs > 0)
    std::printf("model %.3f ms, direct %.3f ms per page, model/direct %.2f (target <= 1.5)\n", modelMs, directMs,
                modelMs / directMs);
  return 0;
}
