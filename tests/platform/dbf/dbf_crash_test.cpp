// A writer stopped at every write of a change, writes made to fail at every
// position, and writers killed at random moments: afterwards the next opener
// finds the table and its orders agreeing exactly, with every acknowledged
// change there and nothing half made. CI visits a seeded sample of the
// positions and a few kill trials; the soak run (VDZ_SOAK=1) all of them.
#include "platform/dbf/dbf_test_util.h"
#include "support/crash.h"

#include "platform/xbase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>

using namespace vdz;
using namespace vdz::dbf;
using namespace vdz::dbf::testing;
using namespace vdz::testsupport;

namespace {

constexpr uint32_t kRows = 240;

// Write positions a CI run stops at per change (a soak run stops at every
// one); fewer under the sanitizers, which make each trial several times
// slower.
#ifdef VDZ_SANITIZED
constexpr size_t kSample = 6;
#else
constexpr size_t kSample = 10;
#endif

std::string f(const RawRow &r, const char *name) { return r.field.at(name); }

// The fixture's six orders, with their keys worked out from the raw bytes.
const std::vector<OrderCheck> &orders() {
  static const std::vector<OrderCheck> o = {
      {"CODDAT", false, [](const RawRow &r) { return f(r, "COD") + f(r, "DATA") + f(r, "ORA"); }},
      {"DATCOD", false, [](const RawRow &r) { return f(r, "DATA") + f(r, "COD"); }},
      {"NUM", true, [](const RawRow &r) { return f(r, "N") + f(r, "COD"); }},
      {"ORACOD", true, [](const RawRow &r) { return f(r, "ORA") + f(r, "COD"); }},
      {"COD", false, [](const RawRow &r) { return f(r, "COD"); }},
      {"NOTA", false, [](const RawRow &r) { return f(r, "NOTE").substr(0, 4) + f(r, "COD"); }},
      // Built by the order-build case only.
      {"ORANOTE", false, [](const RawRow &r) { return f(r, "ORA") + f(r, "NOTE"); }},
  };
  return o;
}

Status fill(Table &t, const std::string &cod, int i) {
  Status s = t.putString("COD", cod);
  if (s)
    s = t.putDate("DATA", Date::fromYmd(2024, 1 + i % 12, 1 + i % 28));
  if (s)
    s = t.putString("ORA", StrZero(i * 7 % 2400, 4) + "0000");
  if (s)
    s = t.putNumber("N", (i * 37) % 1000);
  if (s)
    s = t.putString("NOTE", "nota " + std::to_string(i % 13));
  return s;
}

// A table of a few hundred rows with six orders and some deleted rows, made
// once and copied for every trial.
class Fixture {
public:
  static const Fixture &get() {
    static Fixture fx;
    return fx;
  }
  std::string table() const { return dir_.path("master.qmx"); }
  std::string bag() const { return dir_.path("MASTER.cdx"); }
  std::string error;

private:
  Fixture() {
    if (Status s = createTable(table(), {{"COD", 'C', 10, 0}, {"DATA", 'D', 8, 0}, {"ORA", 'C', 8, 0},
                                         {"N", 'N', 6, 0}, {"NOTE", 'C', 12, 0}});
        !s) {
      error = s.text();
      return;
    }
    auto o = Table::open(table(), OpenMode::Exclusive);
    if (!o.ok()) {
      error = o.error;
      return;
    }
    Table &t = *o.table;
    Status s = t.createBag(bag());
    for (uint32_t i = 1; s && i <= kRows; ++i) {
      s = t.append();
      if (s)
        s = fill(t, "R" + StrZero(static_cast<int>(i), 5), static_cast<int>(i));
    }
    if (s)
      s = t.commit();
    const OrderDef defs[] = {{"CODDAT", true, "COD + DTOS(DATA) + ORA", ""},
                             {"DATCOD", true, "DTOS(DATA) + COD", ""},
                             {"NUM", false, "STR(N,6) + COD", ""},
                             {"ORACOD", false, "ORA + COD", ""},
                             {"COD", true, "COD", ""},
                             {"NOTA", true, "SUBSTR(NOTE,1,4) + COD", ""}};
    for (auto &d : defs)
      if (s)
        s = t.createOrder(d);
    for (uint32_t r = 5; s && r <= kRows; r += 11) {
      if (t.goTo(r))
        s = t.deleteRecord();
    }
    if (s)
      s = t.commit();
    if (s)
      s = t.close();
    if (!s)
      error = s.text();
  }
  ScratchDir dir_;
};

// One trial's copy of the fixture.
struct Copy {
  ScratchDir dir;
  std::string table = dir.path("mopers.qmx");
  std::string bag = dir.path("MOPERS.cdx");
  Copy() {
    const Fixture &fx = Fixture::get();
    writeBytes(table, readBytes(fx.table()));
    writeBytes(bag, readBytes(fx.bag()));
  }
};

// One change, as its caller makes it; the first failure is returned.
// What tells before from after: the live rows a user sees, every row with
// its deletion flag (pack), or the orders of the bag (order build).
enum class Shows { Live, AllRows, Orders };

struct Change {
  const char *name;
  OpenMode mode;
  std::function<Status(Table &)> run;
  Shows shows = Shows::Live;
};

std::vector<std::string> state(const TableCheck &c, Shows shows) {
  if (shows == Shows::Orders)
    return c.tags;
  if (shows == Shows::Live)
    return c.raw.live();
  std::vector<std::string> all;
  for (auto &r : c.raw.rows)
    all.push_back(r.bytes);
  return all;
}

const std::vector<Change> &changes() {
  static const std::vector<Change> c = {
      {"append shared", OpenMode::Shared,
       [](Table &t) {
         Status s = t.append();
         if (s)
           s = fill(t, "NUOVA", 9001);
         return s ? t.commit() : s;
       }},
      {"update shared", OpenMode::Shared,
       [](Table &t) {
         if (!t.goTo(37))
           return Status::fail("record 37 assente");
         Status s = t.putString("ORA", "23590000");
         if (s)
           s = t.putNumber("N", 999);
         if (s)
           s = t.putString("NOTE", "cambiata");
         return s ? t.commit() : s;
       }},
      {"update saved by a move", OpenMode::Shared,
       [](Table &t) {
         if (!t.goTo(37))
           return Status::fail("record 37 assente");
         Status s = t.putString("NOTE", "cambiata");
         if (!s)
           return s;
         // The move saves; a failure waits for the commit.
         if (!t.selectOrder("NUM"))
           return Status::fail("ordine NUM assente");
         t.goTop();
         if (!t.pendingFailure().empty() && t.putString("NOTE", "altro").ok())
           return Status::fail("una scrittura accettata dopo un salvataggio perso");
         return t.commit();
       }},
      {"delete shared", OpenMode::Shared,
       [](Table &t) {
         if (!t.goTo(50))
           return Status::fail("record 50 assente");
         Status s = t.deleteRecord();
         return s ? t.commit() : s;
       }},
      {"recall shared", OpenMode::Shared,
       [](Table &t) {
         t.setShowDeleted(true);
         if (!t.goTo(16))
           return Status::fail("record 16 assente");
         Status s = t.recall();
         return s ? t.commit() : s;
       }},
      {"appends exclusive", OpenMode::Exclusive,
       [](Table &t) {
         Status s;
         for (int i = 0; s && i < 3; ++i) {
           s = t.append();
           if (s)
             s = fill(t, "NUOVA" + std::to_string(i), 9001 + i);
         }
         return s ? t.commit() : s;
       }},
      {"update and delete exclusive", OpenMode::Exclusive,
       [](Table &t) {
         if (!t.goTo(37))
           return Status::fail("record 37 assente");
         Status s = t.putString("ORA", "23590000");
         if (s)
           s = t.putString("COD", "CAMBIATA");
         if (s && !t.goTo(50))
           s = Status::fail("record 50 assente");
         if (s)
           s = t.deleteRecord();
         return s ? t.commit() : s;
       }},
      {"batch shared", OpenMode::Shared,
       [](Table &t) {
         Table::WriteBatch batch(t);
         if (!batch.status())
           return Status::fail(batch.status().text());
         Status s;
         for (int i = 0; s && i < 3; ++i) {
           s = t.append();
           if (s)
             s = fill(t, "LOTTO" + std::to_string(i), 9101 + i);
         }
         if (s && !t.goTo(37))
           s = Status::fail("record 37 assente");
         if (s)
           s = t.putString("COD", "CAMBIATA");
         if (s)
           s = t.commit(); // staged: the batch writes
         if (s && !t.goTo(50))
           s = Status::fail("record 50 assente");
         if (s)
           s = t.deleteRecord();
         return s ? batch.commit() : s;
       }},
      {"batch shared in parts", OpenMode::Shared,
       [](Table &t) {
         // A budget this small sends rows and pages to the files in parts
         // long before the commit.
         t.setIndexCacheLimit(4096);
         resetIoCounts();
         Table::WriteBatch batch(t);
         if (!batch.status())
           return Status::fail(batch.status().text());
         Status s;
         for (int i = 0; s && i < 12; ++i) {
           s = t.append();
           if (s)
             s = fill(t, "PARTE" + std::to_string(i), 9201 + i);
         }
         for (uint32_t r : {37u, 61u, 200u})
           if (s) {
             s = t.goTo(r) ? t.putString("COD", "SPOST" + std::to_string(r)) : Status::fail("record assente");
             if (s)
               s = t.putNumber("N", r + 500);
           }
         if (s && ioCounts().of(FileRole::Bag).writes == 0)
           s = Status::fail("nessuna parte scritta prima del commit");
         return s ? batch.commit() : s;
       }},
      {"pack", OpenMode::Exclusive, [](Table &t) { return t.pack(); }, Shows::AllRows},
      {"rebuild", OpenMode::Exclusive,
       [](Table &t) {
         // Packed, and the bag written afresh from the same orders.
         const std::string bag = t.path().substr(0, t.path().size() - 10) + "MOPERS.cdx";
         return t.rebuild(bag, {{"CODDAT", true, "COD + DTOS(DATA) + ORA", ""},
                                {"DATCOD", true, "DTOS(DATA) + COD", ""},
                                {"NUM", false, "STR(N,6) + COD", ""},
                                {"ORACOD", false, "ORA + COD", ""},
                                {"COD", true, "COD", ""},
                                {"NOTA", true, "SUBSTR(NOTE,1,4) + COD", ""}});
       },
       Shows::AllRows},
      {"order build", OpenMode::Exclusive,
       [](Table &t) { return t.createOrder({"ORANOTE", true, "ORA + NOTE", ""}); }, Shows::Orders},
  };
  return c;
}

std::string describe(const std::vector<std::string> &problems) {
  std::string out;
  for (size_t i = 0; i < problems.size() && i < 8; ++i)
    out += "\n  " + problems[i];
  return out;
}

class Crash : public ::testing::TestWithParam<size_t> {
protected:
  void SetUp() override { ASSERT_EQ(Fixture::get().error, ""); }
  const Change &change() const { return changes()[GetParam()]; }

  // Makes the change in a child, stopped at write `stopAt` (0: never).
  ChildRun make(const Copy &c, uint64_t stopAt) {
    const Change &ch = change();
    return runChild(
        [&](const Ack &ack, std::string &why) {
          auto o = Table::open(c.table, ch.mode);
          if (!o.ok()) {
            why = o.error;
            return false;
          }
          if (Status s = o.table->openBag(c.bag); !s) {
            why = s.text();
            return false;
          }
          if (Status s = ch.run(*o.table); !s) {
            why = s.text();
            return false;
          }
          ack(ch.name);
          if (Status s = o.table->close(); !s) {
            why = s.text();
            return false;
          }
          ack("closed");
          return true;
        },
        {stopAt, -1});
  }

  // The points of `all` this run visits (see samplePoints), drawn with a
  // seed named after the test.
  std::vector<uint64_t> sample(const std::vector<uint64_t> &all) const {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return samplePoints(all, kSample, trialSeed((std::string(info->test_suite_name()) + "." + info->name()).c_str()));
  }

  // The rows a user sees before and after the change, and the writes worth
  // stopping at: every one, except inside a run of writes to one file not
  // yet in use (a pack's new table or bag), where stopping at the first and
  // the last tells all.
  void outcomes(std::vector<std::string> &before, std::vector<std::string> &after, std::vector<uint64_t> &writes) {
    Copy c;
    {
      Copy untouched;
      TableCheck chk = checkTable(untouched.table, untouched.bag, orders());
      ASSERT_TRUE(chk.problems.empty()) << "the fixture:" << describe(chk.problems);
      before = state(chk, change().shows);
    }
    ChildRun run = make(c, 0);
    ASSERT_TRUE(run.finished) << run.failure;
    ASSERT_EQ(run.writePaths.size(), run.writes);
    const auto &p = run.writePaths;
    auto fresh = [](const std::string &path) { return path.size() > 4 && path.compare(path.size() - 4, 4, ".new") == 0; };
    for (size_t i = 0; i < p.size(); ++i) {
      const bool inside = i > 0 && i + 1 < p.size() && fresh(p[i]) && p[i - 1] == p[i] && p[i + 1] == p[i];
      if (!inside)
        writes.push_back(i + 1);
    }
    TableCheck chk = checkTable(c.table, c.bag, orders());
    ASSERT_TRUE(chk.problems.empty()) << "after the whole change:" << describe(chk.problems);
    after = state(chk, change().shows);
    ASSERT_NE(before, after);
  }
};

TEST_P(Crash, AWriterStoppedAtEveryWriteLeavesTheTableBeforeOrAfter) {
  std::vector<std::string> before, after;
  std::vector<uint64_t> writes;
  ASSERT_NO_FATAL_FAILURE(outcomes(before, after, writes));
  ASSERT_FALSE(writes.empty());
  const uint64_t last = writes.back();
  for (uint64_t n : sample(writes)) {
    Copy c;
    ChildRun run = make(c, n);
    ASSERT_TRUE(run.stopped) << change().name << " at write " << n << ": " << run.failure;
    TableCheck chk = checkTable(c.table, c.bag, orders());
    EXPECT_TRUE(chk.problems.empty()) << change().name << " stopped at write " << n << " of " << last
                                      << describe(chk.problems);
    const std::vector<std::string> live = state(chk, change().shows);
    const bool acked = !run.acks.empty();
    if (acked) {
      EXPECT_EQ(live, after) << change().name << " acknowledged, then stopped at write " << n;
    } else {
      EXPECT_TRUE(live == before || live == after) << change().name << " half made, stopped at write " << n;
    }
    // The next writer can make the change itself.
    if (live == before) {
      ChildRun again = make(c, 0);
      EXPECT_TRUE(again.finished) << change().name << " again after the stop at write " << n << ": " << again.failure;
    }
  }
}

TEST_P(Crash, AWriteThatFailsAtEveryPositionIsReportedAndUndone) {
  std::vector<std::string> before, after;
  std::vector<uint64_t> writes;
  ASSERT_NO_FATAL_FAILURE(outcomes(before, after, writes));
  {
    for (uint64_t n : sample(writes)) {
      // A failed device and a full disk, by turns.
      const int err = n % 2 ? EIO : ENOSPC;
      Copy c;
      uint64_t calls = 0;
      bool fired = false;
      Status s, closed;
      {
        auto t = mustOpen(c.table, change().mode);
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->openBag(c.bag).ok());
        setFaultHook([&](IoKind, const std::string &) {
          if (++calls < n)
            return 0;
          fired = true;
          return err;
        });
        s = change().run(*t);
        setFaultHook({});
        closed = t->close();
      }
      const std::string where = std::string(change().name) + " failing from write " + std::to_string(n) + " (" +
                                std::strerror(err) + ")";
      if (fired) {
        EXPECT_FALSE(s.ok()) << where << ": the failure was not reported";
      }
      TableCheck chk = checkTable(c.table, c.bag, orders());
      EXPECT_TRUE(chk.problems.empty()) << where << describe(chk.problems);
      const std::vector<std::string> live = state(chk, change().shows);
      EXPECT_TRUE(live == before || live == after) << where << ": half made";
      if (s.ok()) {
        EXPECT_EQ(live, after) << where;
      }
    }
  }
}

// The opener that puts back what a stopped writer left can itself be
// stopped at any of its writes; the next one finishes the job.
TEST_P(Crash, ARecoveryStoppedAtEveryWriteIsFinishedByTheNextOpener) {
  std::vector<std::string> before, after;
  std::vector<uint64_t> writes;
  ASSERT_NO_FATAL_FAILURE(outcomes(before, after, writes));
  // Stopped at its last write, the writer leaves the most to put back.
  const uint64_t n = writes.back();
  auto recover = [](const Copy &c, uint64_t stopAt) {
    return runChild(
        [&](const Ack &, std::string &why) {
          auto o = Table::open(c.table, OpenMode::Shared);
          if (!o.ok()) {
            why = o.error;
            return false;
          }
          if (Status s = o.table->close(); !s) {
            why = s.text();
            return false;
          }
          return true;
        },
        {stopAt, -1});
  };
  uint64_t recoveryWrites = 0;
  {
    Copy c;
    ASSERT_TRUE(make(c, n).stopped);
    ChildRun r = recover(c, 0);
    ASSERT_TRUE(r.finished) << r.failure;
    recoveryWrites = r.writes;
  }
  std::vector<uint64_t> recoveryPoints;
  for (uint64_t m = 1; m <= recoveryWrites; ++m)
    recoveryPoints.push_back(m);
  for (uint64_t m : sample(recoveryPoints)) {
    Copy c;
    ASSERT_TRUE(make(c, n).stopped);
    ChildRun r = recover(c, m);
    ASSERT_TRUE(r.stopped) << "recovery at write " << m << ": " << r.failure;
    TableCheck chk = checkTable(c.table, c.bag, orders());
    const std::string where = std::string(change().name) + " stopped at write " + std::to_string(n) +
                              ", its recovery at write " + std::to_string(m);
    EXPECT_TRUE(chk.problems.empty()) << where << describe(chk.problems);
    const std::vector<std::string> now = state(chk, change().shows);
    EXPECT_TRUE(now == before || now == after) << where << ": half made";
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, Crash, ::testing::Range<size_t>(0, changes().size()), [](const auto &info) {
  std::string n = changes()[info.param].name;
  for (char &ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch)))
      ch = '_';
  return n;
});

} // namespace

namespace {

// ---- writers killed at random moments --------------------------------------------

constexpr int kWriters = 3;
#ifdef VDZ_SANITIZED
constexpr int kKillTrials = 3;
#else
constexpr int kKillTrials = 6;
#endif

// One writer's random appends, changes and deletions on its own rows. Each
// is announced ("B cod state") before it starts and acknowledged ("A cod
// state") after its commit returned, or given up ("X cod"); a state is "L"
// and the row's ORA while live, "D" once deleted.
bool randomWriter(const Copy &c, int k, uint64_t seed, const Ack &ack, std::string &why) {
  auto o = Table::open(c.table);
  if (!o.ok()) {
    why = o.error;
    return false;
  }
  Table &t = *o.table;
  if (Status s = t.openBag(c.bag); !s) {
    why = s.text();
    return false;
  }
  std::mt19937_64 rng(seed);
  std::vector<std::pair<std::string, uint32_t>> live; // own rows
  for (uint32_t r = 1; r <= kRows; ++r)
    if (static_cast<int>(r % kWriters) == k && r % 11 != 5)
      live.emplace_back("R" + StrZero(static_cast<int>(r), 5), r);
  for (int i = 0; i < 150; ++i) {
    const std::string ora = std::to_string(k) + StrZero(i, 7);
    if (rng() % 8 == 0 && live.size() >= 3) {
      // Three own rows changed in one batch, under a budget small enough to
      // send it to the files in parts: all of it lands, or none.
      std::vector<size_t> which;
      while (which.size() < 3)
        if (size_t w = rng() % live.size(); std::find(which.begin(), which.end(), w) == which.end())
          which.push_back(w);
      for (size_t w : which)
        ack("B " + live[w].first + " L" + ora);
      t.setIndexCacheLimit(4096);
      Status s;
      {
        Table::WriteBatch batch(t);
        s = batch.status();
        for (size_t w : which)
          if (s)
            s = t.goTo(live[w].second) ? t.putString("ORA", ora) : Status::fail("record assente");
        if (s)
          s = batch.commit();
      }
      t.setIndexCacheLimit(0);
      for (size_t w : which)
        ack((s ? "A " : "X ") + live[w].first + (s ? " L" + ora : ""));
      continue;
    }
    const int pick = static_cast<int>(rng() % 10);
    if (pick < 4 || live.empty()) {
      const std::string cod = "W" + std::to_string(k) + "X" + StrZero(i, 4);
      ack("B " + cod + " L" + ora);
      Status s = t.append();
      if (s)
        s = fill(t, cod, i);
      if (s)
        s = t.putString("ORA", ora);
      if (s)
        s = t.commit();
      if (!s) {
        ack("X " + cod);
        continue;
      }
      live.emplace_back(cod, t.recNo());
      ack("A " + cod + " L" + ora);
      continue;
    }
    const size_t which = rng() % live.size();
    const auto [cod, rec] = live[which];
    if (!t.goTo(rec)) {
      why = "record " + std::to_string(rec) + " assente";
      return false;
    }
    Status s;
    if (pick < 8) {
      ack("B " + cod + " L" + ora);
      s = t.putString("ORA", ora);
    } else {
      ack("B " + cod + " D");
      s = t.deleteRecord();
    }
    if (s)
      s = t.commit();
    if (!s) {
      ack("X " + cod);
      continue;
    }
    if (pick < 8) {
      ack("A " + cod + " L" + ora);
    } else {
      live.erase(live.begin() + static_cast<long>(which));
      ack("A " + cod + " D");
    }
  }
  return t.close().ok();
}

// Trials of one shard: VDZ_CRASH_TRIALS of them (in CI a few, in a soak run
// 20 unless set), within 35 s.
void killTrials(uint64_t seed) {
  int trials = soakRun() ? 20 : kKillTrials;
  if (const char *e = std::getenv("VDZ_CRASH_TRIALS"); e && *e)
    trials = std::atoi(e);
  std::mt19937_64 rng(seed);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(35);
  int done = 0, killed = 0, acked = 0;
  struct Summary {
    int &done, &killed, &acked;
    ~Summary() { std::printf("%d trials, %d writers killed, %d changes acknowledged\n", done, killed, acked); }
  } summary{done, killed, acked};
  for (int trial = 0; trial < trials && std::chrono::steady_clock::now() < until; ++trial) {
    Copy c;
    std::vector<std::function<bool(const Ack &, std::string &)>> bodies;
    std::vector<long> delays;
    for (int k = 0; k < kWriters; ++k) {
      const uint64_t ws = rng();
      bodies.push_back([&c, k, ws](const Ack &ack, std::string &why) { return randomWriter(c, k, ws, ack, why); });
      delays.push_back(static_cast<long>(1000 + rng() % 60000));
    }
    std::vector<ChildRun> runs = runChildren(bodies, delays);
    const std::string where = "trial " + std::to_string(trial);
    ++done;
    for (auto &r : runs) {
      EXPECT_TRUE(r.killed || r.finished) << where << ": " << r.failure;
      killed += r.killed && !r.finished;
      for (auto &a : r.acks)
        acked += a[0] == 'A';
    }
    TableCheck chk = checkTable(c.table, c.bag, orders());
    EXPECT_TRUE(chk.problems.empty()) << where << describe(chk.problems);

    // Every row is as its last acknowledged change left it, or as the
    // change under way when the writer died would leave it.
    struct Known {
      std::string acked, inFlight;
    };
    std::map<std::string, Known> rows;
    const RawTable fixture = readRawTable(Fixture::get().table());
    for (auto &r : fixture.rows)
      rows[rtrim(r.field.at("COD"))] = {r.deleted ? "D" : "L" + r.field.at("ORA"), ""};
    for (auto &r : runs) {
      for (auto &line : r.acks) {
        const std::string cod = line.substr(2, line.find(' ', 2) - 2);
        const std::string st = line.size() > 3 + cod.size() ? line.substr(3 + cod.size()) : "";
        Known &kn = rows.try_emplace(cod, Known{"N", ""}).first->second;
        if (line[0] == 'B')
          kn.inFlight = st;
        else if (line[0] == 'A')
          kn = {st, ""};
        else
          kn.inFlight.clear();
      }
    }
    std::map<std::string, std::string> seen;
    for (auto &r : chk.raw.rows) {
      const std::string cod = rtrim(r.field.at("COD"));
      if (cod.empty())
        continue; // a new row whose writer died before its first save
      std::string &st = seen[cod];
      if (!r.deleted) {
        EXPECT_TRUE(st.empty() || st == "D") << where << ": " << cod << " live twice";
        st = "L" + r.field.at("ORA");
      } else if (st.empty()) {
        st = "D";
      }
    }
    for (auto &[cod, kn] : rows) {
      const std::string now = seen.count(cod) ? seen[cod] : "N";
      EXPECT_TRUE(now == kn.acked || (!kn.inFlight.empty() && now == kn.inFlight))
          << where << ": " << cod << " is " << now << ", acknowledged " << kn.acked << ", under way "
          << kn.inFlight;
    }
    if (::testing::Test::HasFailure())
      return;
  }
}

class KilledWriters : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override { ASSERT_EQ(Fixture::get().error, ""); }
};

TEST_P(KilledWriters, SeveralWritersKilledAtRandomLeaveEveryOrderRightAndLoseNoAcknowledgedChange) {
  killTrials(trialSeed(("killed writers, shard " + std::to_string(GetParam())).c_str()));
}

INSTANTIATE_TEST_SUITE_P(Shards, KilledWriters, ::testing::Range(0, 2));

} // namespace
