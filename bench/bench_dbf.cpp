// The table engine against SQLite on the punch table: 100,000 appends with
// the six orders kept up to date, 100,000 prefix seeks on CODATA and a full
// scan in CODATA order; SQLite does the same on a file with the same
// indexes, in one transaction with synchronous=OFF. The same seeks are made
// once more each on its own, outside a read transaction, as a window's
// look-ups make them. Prints ours/SQLite for each job, the file calls of
// each of ours and the peak memory.
#include "bench/io_report.h"
#include "platform/dbf/table.h"
#include "platform/xbase.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vdz;
using namespace vdz::dbf;

namespace {

// Both the engine and SQLite get the same 100,000 rows and the same 100,000 keys.
constexpr int kRows = 100000;
constexpr int kSeeks = 100000;

// A generated punch. The fields are kept in one small block rather than ten
// strings: the run holds 100,000 of them beside the tables it measures.
class Punch {
public:
  enum Field { Cod, Nome, Comm, Tmov, Data, Ora, Cat, Ter, Ok, Rep, kFields };
  void set(Field f, std::string_view v) {
    start_[f] = static_cast<uint16_t>(bytes_.size());
    bytes_ += v;
    start_[f + 1] = static_cast<uint16_t>(bytes_.size());
  }
  std::string_view operator[](Field f) const {
    return std::string_view(bytes_).substr(start_[f], start_[f + 1] - start_[f]);
  }

private:
  std::string bytes_;
  uint16_t start_[kFields + 1] = {};
};

// Generated once with seed 42 and then reused by every job: 300 employees with about 333 punches
// each, dates across 2024 (a leap year, so days 0 to 365), times from 06:00:00 to 19:59:59, a job
// order on about one row in four, and a department fixed per employee.
const std::vector<Punch> &rows() {
  static std::vector<Punch> out;
  if (!out.empty())
    return out;
  std::mt19937 rng(42);
  static const char *reps[] = {"PRODUZIONE", "MAGAZZINO", "UFFICIO", "SPEDIZIONI", "QUALITA"};
  out.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    Punch p;
    unsigned emp = rng() % 300;
    p.set(Punch::Cod, StrZero(emp, 10));
    p.set(Punch::Nome, "Dipendente numero " + std::to_string(emp));
    p.set(Punch::Comm, rng() % 4 ? "" : PadL(std::to_string(rng() % 500), 10));
    p.set(Punch::Tmov, "");
    p.set(Punch::Data, Date::fromYmd(2024, 1, 1).addDays(static_cast<long>(rng() % 366)).dtos());
    char ora[16];
    std::snprintf(ora, sizeof ora, "%02u:%02u:%02u", unsigned(6 + rng() % 14), unsigned(rng() % 60),
                  unsigned(rng() % 60));
    p.set(Punch::Ora, ora);
    p.set(Punch::Cat, "0" + std::to_string(1 + rng() % 4));
    p.set(Punch::Ter, "T" + std::to_string(rng() % 5));
    p.set(Punch::Ok, rng() % 2 ? "X" : "");
    p.set(Punch::Rep, reps[emp % 5]);
    out.push_back(std::move(p));
  }
  return out;
}

// Each key is the 10-character code plus the 8-character date of an existing row, a prefix of the
// CODATA key without the time, so every seek must find a row.
const std::vector<std::string> &seekKeys() {
  static std::vector<std::string> out;
  if (!out.empty())
    return out;
  std::mt19937 rng(7);
  for (int i = 0; i < kSeeks; ++i) {
    const Punch &p = rows()[rng() % kRows];
    out.push_back(std::string(p[Punch::Cod]) + std::string(p[Punch::Data]));
  }
  return out;
}

// Made once per process, in the temporary directory under a name carrying the process id; main
// removes it at the end.
std::string folder() {
  static std::string dir = [] {
    std::string d = (std::filesystem::temp_directory_path() / ("vdz-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// Each job's time in seconds, keyed by name; main pairs "ours X" with "sqlite X" by these names.
std::map<std::string, double> seconds;
std::map<std::string, IoCounts> calls; // the engine's file calls of each of our jobs

// Resets the engine's file-call counters before each run of the job, so the counts recorded belong
// to that job alone.
template <typename F> void timed(benchmark::State &state, const std::string &name, F job) {
  for (auto _ : state) {
    resetIoCounts();
    auto t0 = std::chrono::steady_clock::now();
    job();
    auto t1 = std::chrono::steady_clock::now();
    seconds[name] = std::chrono::duration<double>(t1 - t0).count();
    calls[name] = ioCounts();
  }
}

// Any failure ends the process, since later jobs read the files earlier ones wrote.
void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "bench_dbf: %s failed\n", what);
    std::exit(1);
  }
}

// ---- the engine ---------------------------------------------------------------

const std::vector<OrderDef> kOrders = {
    {"DATA", true, "DTOS(DATA) + ORA", ""},
    {"CODATA", true, "COD + DTOS(DATA) + ORA", ""},
    {"OKCODD", true, "OK + COD + DTOS(DATA) + ORA", ""},
    {"OKDATA", true, "OK + DTOS(DATA) + ORA", ""},
    {"DNOME", true, "DTOS(DATA) + NOME + ORA", ""},
    {"DREP", true, "DTOS(DATA) + REPARTO + NOME + ORA", ""},
};

// Creates the table and, opened exclusively, its bag with all six orders; that handle closes at
// the end of the block, and the table is reopened in the requested mode to append every generated
// row, committing once at the end.
void ourAppend(OpenMode mode, const std::string &base) {
  std::string path = folder() + "/" + base + ".qmx";
  check(createTable(path, {{"COD", 'C', 10, 0}, {"NOME", 'C', 35, 0}, {"COMM", 'C', 10, 0},
                           {"TMOV", 'C', 4, 0}, {"DATA", 'D', 8, 0}, {"ORA", 'C', 8, 0},
                           {"CAT", 'C', 2, 0}, {"TER", 'C', 4, 0}, {"OK", 'C', 1, 0},
                           {"REPARTO", 'C', 25, 0}})
            .ok(),
        "create");
  {
    // The bag and its orders are made alone with the table, as the rebuild does.
    auto o = Table::open(path, OpenMode::Exclusive);
    check(o.ok(), "open");
    check(o.table->createBag(folder() + "/" + base + ".cdx").ok(), "bag");
    for (auto &d : kOrders)
      check(o.table->createOrder(d).ok(), "order");
  }
  auto o = Table::open(path, mode);
  check(o.ok(), "open");
  Table &t = *o.table;
  check(t.openBag(folder() + "/" + base + ".cdx").ok(), "open bag");
  // Listed in the order of Punch::Field, so f[i] is the column of field i; REPARTO receives Rep.
  const int f[] = {t.fieldIndex("COD"), t.fieldIndex("NOME"), t.fieldIndex("COMM"), t.fieldIndex("TMOV"),
                   t.fieldIndex("DATA"), t.fieldIndex("ORA"), t.fieldIndex("CAT"), t.fieldIndex("TER"),
                   t.fieldIndex("OK"), t.fieldIndex("REPARTO")};
  for (const Punch &p : rows()) {
    check(t.append().ok(), "append");
    for (int i = 0; i < Punch::kFields; ++i) {
      const auto field = static_cast<Punch::Field>(i);
      // The date arrives as an 8-character DTOS string and is converted back to a Date, while
      // every other field is stored as text.
      check((field == Punch::Data ? t.putDate(f[i], Date::fromDtos(p[field])) : t.putString(f[i], p[field])).ok(),
            "put");
    }
  }
  check(t.commit().ok(), "commit");
}

// The exclusive append writes "mopers", which the seek, scan and change jobs open afterwards; the
// shared append writes a separate file so it does not disturb that one.
void BM_Ours_Append(benchmark::State &s) {
  timed(s, "ours append", [] { ourAppend(OpenMode::Exclusive, "mopers"); });
}
void BM_Ours_AppendShared(benchmark::State &s) {
  timed(s, "ours append (shared, locks per row)", [] { ourAppend(OpenMode::Shared, "mopers_sh"); });
}

// Opens the file written by the exclusive append, so it depends on that job having run first;
// CODATA is selected for seeks and scans.
std::unique_ptr<Table> openPunches(OpenMode mode) {
  auto o = Table::open(folder() + "/mopers.qmx", mode);
  check(o.ok(), "open");
  check(o.table->openBag(folder() + "/mopers.cdx").ok(), "open bag");
  check(o.table->selectOrder("CODATA"), "order");
  return std::move(o.table);
}

// Seeks in one read transaction (one lock and counter check per run of
// seeks), or each on its own, as a window's look-up makes them.
void ourSeeks(OpenMode mode, bool transaction = true) {
  auto t = openPunches(mode);
  size_t found = 0, len = 0;
  const int ora = t->fieldIndex("ORA");
  // The optional keeps the transaction alive for the whole loop when one is asked for, and leaves
  // each seek on its own otherwise.
  std::optional<Table::ReadTransaction> reading;
  if (transaction)
    reading.emplace(*t);
  for (const std::string &k : seekKeys()) {
    if (t->seek(k)) {
      ++found;
      len += t->getString(ora).size();
    }
  }
  // Every key comes from an existing row, so a missing hit means a wrong seek and ends the run.
  check(found == seekKeys().size(), "every seek finds its key");
  benchmark::DoNotOptimize(len);
}

void BM_Ours_Seek(benchmark::State &s) { timed(s, "ours seek", [] { ourSeeks(OpenMode::Exclusive); }); }
void BM_Ours_SeekShared(benchmark::State &s) {
  timed(s, "ours seek (shared)", [] { ourSeeks(OpenMode::Shared); });
}
void BM_Ours_SingleSeekShared(benchmark::State &s) {
  timed(s, "ours single seek (shared)", [] { ourSeeks(OpenMode::Shared, false); });
}

// Reads two fields of every row in CODATA order inside one read transaction; the count must equal
// the number of rows appended.
void ourScan(OpenMode mode) {
  auto t = openPunches(mode);
  size_t n = 0, len = 0;
  const int cod = t->fieldIndex("COD"), nome = t->fieldIndex("NOME");
  Table::ReadTransaction reading(*t);
  for (t->goTop(); !t->eof(); t->skip()) {
    len += t->getString(cod).size() + t->getString(nome).size();
    ++n;
  }
  check(n == static_cast<size_t>(kRows), "scan sees every row");
  benchmark::DoNotOptimize(len);
}

void BM_Ours_Scan(benchmark::State &s) { timed(s, "ours scan", [] { ourScan(OpenMode::Exclusive); }); }
void BM_Ours_ScanShared(benchmark::State &s) {
  timed(s, "ours scan (shared)", [] { ourScan(OpenMode::Shared); });
}

// Single-row changes of the shared table, each its own commit, as a window
// saves them: without and with the check after every change.
constexpr int kChanges = 200;

// Selects order 0, the record order, then rewrites the time of 200 random records, committing
// after each; the two variants use different seeds, so they touch different rows.
void ourChanges(bool checked) {
  auto t = openPunches(OpenMode::Shared);
  check(t->selectOrder(size_t(0)), "record order");
  const int ora = t->fieldIndex("ORA");
  std::mt19937 rng(checked ? 11 : 7);
  // The after-write check is a global switch; it is turned off again once the loop ends, so later
  // jobs run without it.
  setCheckBagsAfterWrite(checked);
  for (int i = 0; i < kChanges; ++i) {
    check(t->goTo(1 + rng() % kRows), "goto");
    // The new time has the form "HH:MM", five characters, unlike the "HH:MM:SS" of the generated
    // rows.
    check(t->putString(ora, StrZero(static_cast<long>(rng() % 24), 2) + ":" +
                                StrZero(static_cast<long>(rng() % 60), 2))
              .ok(),
          "put");
    check(t->commit().ok(), "commit");
  }
  setCheckBagsAfterWrite(false);
}

void BM_Ours_Change(benchmark::State &s) { timed(s, "ours change (shared)", [] { ourChanges(false); }); }
void BM_Ours_ChangeChecked(benchmark::State &s) {
  timed(s, "ours change (shared, checked)", [] { ourChanges(true); });
}

// ---- SQLite -------------------------------------------------------------------------

// Two SQLite set-ups: the fast one (synchronous off, everything in one
// transaction) and the one as safe as a shared write of ours (WAL,
// synchronous=NORMAL, one transaction per row or seek).
enum class Lite { OneTransaction, WalPerRow };

std::string sqlitePath(Lite kind) {
  return folder() + (kind == Lite::OneTransaction ? "/mopers.sqlite" : "/mopers_wal.sqlite");
}

// On failure the message names the SQL text itself.
void exec(sqlite3 *db, const char *sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql); }

sqlite3 *sqliteOpen(Lite kind) {
  sqlite3 *db = nullptr;
  check(sqlite3_open(sqlitePath(kind).c_str(), &db) == SQLITE_OK, "sqlite open");
  if (kind == Lite::OneTransaction) {
    exec(db, "PRAGMA synchronous=OFF");
  } else {
    // WAL mode is stored in the file, while the synchronous setting is per connection, so every
    // open sets it again.
    exec(db, "PRAGMA journal_mode=WAL");
    exec(db, "PRAGMA synchronous=NORMAL");
  }
  return db;
}

// The file is removed first, so each append starts from an empty database; the six indexes are
// created before the inserts, so they are kept up to date row by row, as the engine's orders are.
void sqliteAppend(Lite kind) {
  std::filesystem::remove(sqlitePath(kind));
  sqlite3 *db = sqliteOpen(kind);
  exec(db, "CREATE TABLE mopers (cod TEXT, nome TEXT, comm TEXT, tmov TEXT, data TEXT, ora TEXT,"
           " cat TEXT, ter TEXT, ok TEXT, reparto TEXT)");
  exec(db, "CREATE INDEX i_data ON mopers (data, ora)");
  exec(db, "CREATE INDEX i_codata ON mopers (cod, data, ora)");
  exec(db, "CREATE INDEX i_okcodd ON mopers (ok, cod, data, ora)");
  exec(db, "CREATE INDEX i_okdata ON mopers (ok, data, ora)");
  exec(db, "CREATE INDEX i_dnome ON mopers (data, nome, ora)");
  exec(db, "CREATE INDEX i_drep ON mopers (data, reparto, nome, ora)");
  const bool oneTransaction = kind == Lite::OneTransaction;
  if (oneTransaction)
    exec(db, "BEGIN");
  sqlite3_stmt *st = nullptr;
  check(sqlite3_prepare_v2(db, "INSERT INTO mopers VALUES (?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr) == SQLITE_OK,
        "prepare");
  for (const Punch &p : rows()) {
    for (int i = 0; i < Punch::kFields; ++i) {
      const std::string_view v = p[static_cast<Punch::Field>(i)];
      // SQLITE_STATIC is enough because the texts live in the static row vector, which outlives
      // the statement.
      sqlite3_bind_text(st, i + 1, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    }
    check(sqlite3_step(st) == SQLITE_DONE, "insert"); // outside BEGIN: a transaction of its own
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  if (oneTransaction)
    exec(db, "COMMIT");
  sqlite3_close(db);
}

// A key is split into its 10-character code and its 8-character date; ORDER BY with LIMIT 1
// returns the first time of that prefix, as the engine's prefix seek lands on the first matching
// entry.
void sqliteSeek(Lite kind) {
  sqlite3 *db = sqliteOpen(kind);
  const bool oneTransaction = kind == Lite::OneTransaction;
  // Only the fast set-up wraps every seek in one transaction; with WAL each step runs in a
  // transaction of its own.
  if (oneTransaction)
    exec(db, "BEGIN");
  sqlite3_stmt *st = nullptr;
  check(sqlite3_prepare_v2(db, "SELECT ora FROM mopers WHERE cod = ?1 AND data = ?2 ORDER BY cod, data, ora LIMIT 1",
                           -1, &st, nullptr) == SQLITE_OK,
        "prepare");
  size_t found = 0, len = 0;
  for (const std::string &k : seekKeys()) {
    sqlite3_bind_text(st, 1, k.data(), 10, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, k.data() + 10, 8, SQLITE_STATIC);
    if (sqlite3_step(st) == SQLITE_ROW) {
      ++found;
      len += static_cast<size_t>(sqlite3_column_bytes(st, 0));
    }
    sqlite3_reset(st);
  }
  check(found == seekKeys().size(), "every sqlite seek finds its key");
  benchmark::DoNotOptimize(len);
  sqlite3_finalize(st);
  if (oneTransaction)
    exec(db, "COMMIT");
  sqlite3_close(db);
}

void sqliteScan(Lite kind) {
  sqlite3 *db = sqliteOpen(kind);
  sqlite3_stmt *st = nullptr;
  // INDEXED BY forces the CODATA-like index, so SQLite walks the same order as our scan; preparing
  // fails if that index is missing.
  check(sqlite3_prepare_v2(db, "SELECT cod, nome FROM mopers INDEXED BY i_codata ORDER BY cod, data, ora", -1, &st,
                           nullptr) == SQLITE_OK,
        "prepare");
  size_t n = 0, len = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    len += static_cast<size_t>(sqlite3_column_bytes(st, 0) + sqlite3_column_bytes(st, 1));
    ++n;
  }
  check(n == static_cast<size_t>(kRows), "sqlite scan sees every row");
  benchmark::DoNotOptimize(len);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

void BM_Sqlite_Append(benchmark::State &s) { timed(s, "sqlite append", [] { sqliteAppend(Lite::OneTransaction); }); }
void BM_Sqlite_Seek(benchmark::State &s) { timed(s, "sqlite seek", [] { sqliteSeek(Lite::OneTransaction); }); }
void BM_Sqlite_Scan(benchmark::State &s) { timed(s, "sqlite scan", [] { sqliteScan(Lite::OneTransaction); }); }
void BM_SqliteWal_Append(benchmark::State &s) {
  timed(s, "sqlite wal append", [] { sqliteAppend(Lite::WalPerRow); });
}
void BM_SqliteWal_Seek(benchmark::State &s) { timed(s, "sqlite wal seek", [] { sqliteSeek(Lite::WalPerRow); }); }
void BM_SqliteWal_Scan(benchmark::State &s) { timed(s, "sqlite wal scan", [] { sqliteScan(Lite::WalPerRow); }); }

} // namespace

// Jobs run in registration order, once each: the exclusive append comes first because the seeks,
// scans and changes read its file, and the WAL jobs come last, on their own file.
BENCHMARK(BM_Ours_Append)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sqlite_Append)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ours_Seek)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sqlite_Seek)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ours_Scan)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sqlite_Scan)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ours_AppendShared)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ours_SeekShared)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ours_SingleSeekShared)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ours_ScanShared)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ours_Change)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ours_ChangeChecked)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteWal_Append)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteWal_Seek)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteWal_Scan)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
  // Generates the rows and keys before any benchmark, so generation is never part of a timed job.
  rows();
  seekKeys();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%-40s %10s %10s %8s\n", "job", "ours s", "sqlite s", "ratio");
  // A ratio above 1 means ours took longer than SQLite.
  for (const char *job : {"append", "seek", "scan"}) {
    auto o = seconds.find(std::string("ours ") + job), q = seconds.find(std::string("sqlite ") + job);
    if (o != seconds.end() && q != seconds.end())
      std::printf("%-40s %10.3f %10.3f %8.2f\n", job, o->second, q->second, o->second / q->second);
  }
  std::printf("\n%-40s %10s %10s %8s\n", "shared job", "ours s", "wal s", "ratio");
  for (const auto &[ours, wal] : {std::pair{"ours append (shared, locks per row)", "sqlite wal append"},
                                  std::pair{"ours seek (shared)", "sqlite wal seek"},
                                  std::pair{"ours scan (shared)", "sqlite wal scan"}}) {
    auto o = seconds.find(ours), q = seconds.find(wal);
    if (o != seconds.end() && q != seconds.end())
      std::printf("%-40s %10.3f %10.3f %8.2f\n", ours, o->second, q->second, o->second / q->second);
  }
  // Milliseconds per change: 0.4 s over 200 changes gives 2 ms each.
  auto plain = seconds.find("ours change (shared)"), checked = seconds.find("ours change (shared, checked)");
  if (plain != seconds.end() && checked != seconds.end())
    std::printf("\n%-40s %10.3f ms, checked %.3f ms (%d changes of %d rows)\n", "change (shared), each",
                plain->second * 1000 / kChanges, checked->second * 1000 / kChanges, kChanges, kRows);
  std::printf("\n");
  bench::printIoHeader("calls per row/seek");
  // Names are visited in sorted order; the divisor is the count of seeks for seek jobs, the count
  // of changes for change jobs, and the row count for appends and scans.
  for (auto &[name, c] : calls) {
    if (name.rfind("ours", 0) != 0)
      continue; // SQLite's own file calls are not the engine's to count
    const double n = name.find("seek") != std::string::npos     ? kSeeks
                     : name.find("change") != std::string::npos ? kChanges
                                                                 : kRows;
    bench::printIoLine(name.c_str(), c, n, seconds[name] * 1000);
  }
  bench::printPeakMemory();
  // Removes every table, bag and SQLite file the run created.
  std::filesystem::remove_all(folder());
  return 0;
}
