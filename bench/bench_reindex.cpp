// The index rebuild of a 100,000-row punch table with its six orders (pack
// and a new bag) against appending the same rows with the orders kept, in
// one run: the rebuild builds each order from sorted keys, so it must take
// at most half the time of the appends.
#include "maintenance/Reindex.h"
#include "platform/xbase.h"
#include "support/data_folder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace vdz;

namespace {

constexpr int kRows = 100000;

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what);
    std::exit(1);
  }
}

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// 400 employees, 250 punches each over 125 days.
double appendRows() {
  tables::MOPERS t(tableFolders());
  check(t.isOpen(), "open");
  const auto t0 = std::chrono::steady_clock::now();
  dbf::Table::WriteBatch batch(*t.engine());
  check(batch.status().ok(), "batch");
  const Date first = Date::fromYmd(2024, 1, 1);
  for (int i = 0; i < kRows; ++i) {
    const int who = i % 400, n = i / 400;
    check(t.append().ok() && t.put("COD", StrZero(who, 6)).ok() && t.put("NOME", "DIPENDENTE " + StrZero(who, 4)).ok() &&
              t.put("DATA", first + n / 2).ok() && t.put("ORA", n % 2 ? "17:00:00" : "08:00:00").ok() &&
              t.put("REPARTO", "REPARTO " + std::to_string(who % 7)).ok() && t.put("OK", n % 3 ? "X" : " ").ok(),
          "append");
  }
  check(t.commit().ok() && batch.commit().ok(), "commit");
  const double ms = since(t0);
  check(t.close().ok(), "close");
  return ms;
}

} // namespace

int main() {
  vdz::testing::ScratchDataFolder folder;
  check(folder.create(false).empty(), "folder");
  vdz::testing::actAs("amministratore", "PC1");
  G().LIVOPER = "Z";

  const double append = appendRows();
  {
    // Some punches deleted, for the pack to drop.
    tables::MOPERS t(tableFolders());
    check(t.selectOrder(size_t(0)), "order 0");
    for (uint32_t r = 7; r <= kRows; r += 97)
      check(t.goTo(r) && t.deleteRecord().ok(), "delete");
    check(t.close().ok(), "close");
  }
  const auto t0 = std::chrono::steady_clock::now();
  const ReindexOutcome r = CREAINDICI({{"mopers", true, false, false, ""}});
  const double rebuild = since(t0);
  check(r.ok(), "rebuild");
  std::printf("%d rows, 6 orders: rebuild (pack + bag) %.1f ms, appends with orders kept %.1f ms, "
              "rebuild/append %.2f (target <= 0.5)\n",
              kRows, rebuild, append, rebuild / append);
  return 0;
}
