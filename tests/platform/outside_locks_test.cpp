// Record and table locks on the LOCK table: who is granted what, what a row
// holds, releases, processes racing for the same locks, and processes that
// end or lose their lock on lock.own.
#include "platform/outside/locks.h"

#include "platform/clock.h"
#include "platform/dbf/file.h"
#include "platform/dbf/table.h"
#include "platform/xbase.h"
#include "support/fixed_clock.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace vdz;
using namespace vdz::outside;

namespace {

// Every test runs twice: each operation opening the lock table, and inside a
// batch that keeps it open between operations.
class Locks : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    if (GetParam())
      batch_.emplace();
    const std::string tmpl = vdz::testing::makeScratchFolder("vdz-locks");
    ASSERT_FALSE(tmpl.empty());
    dir = tmpl + "/";
    makeLockTable();
    as("ROSSI", "PC1");
  }
  void TearDown() override {
    batch_.reset();
    std::filesystem::remove_all(dir);
  }

  void makeLockTable() {
    ASSERT_TRUE(dbf::createTable(dir + "lock.qmx", {{"F", 'C', 8, 0},
                                                    {"N", 'C', 10, 0},
                                                    {"U", 'C', 15, 0},
                                                    {"L", 'C', 1, 0},
                                                    {"I", 'C', 10, 0},
                                                    {"DATA", 'D', 8, 0},
                                                    {"ORA", 'C', 5, 0}})
                    .ok());
    auto t = dbf::Table::open(dir + "lock.qmx", dbf::OpenMode::Exclusive);
    ASSERT_TRUE(t.ok()) << t.error;
    ASSERT_TRUE(t.table->createBag(dir + "LOCK.cdx").ok());
    ASSERT_TRUE(t.table->createOrder({"FNEL", true, "F+N+U+L", ""}).ok());
  }

  // This process becomes operator `oper` on workstation `ws`.
  void as(const std::string &oper, const std::string &ws) {
    StdSettings s;
    s.nomeOper = oper;
    s.workstation = ws;
    s.dirArc = dir; // ends in "/"
    s.log = [this](std::string_view line) { logged.emplace_back(line); };
    InitStd(s);
  }

  // A live lock row written straight into the table, with no record of the
  // process that took it (as earlier versions left them).
  void plantLock(const char *f, const char *n, const char *u, const char *l, const char *i) {
    auto t = dbf::Table::open(dir + "lock.qmx");
    ASSERT_TRUE(t.ok());
    auto &x = *t.table;
    ASSERT_TRUE(x.openBag(dir + "LOCK.cdx").ok());
    ASSERT_TRUE(x.append().ok());
    ASSERT_TRUE(x.putString("F", f) && x.putString("N", n) && x.putString("U", u) && x.putString("L", l) &&
                x.putString("I", i));
    ASSERT_TRUE(x.commit().ok());
  }

  std::vector<std::string> logged;

  struct Row {
    std::string f, n, u, l, i, data, ora;
  };
  std::vector<Row> rows() {
    std::vector<Row> out;
    auto t = dbf::Table::open(dir + "lock.qmx", dbf::OpenMode::SharedReadOnly);
    EXPECT_TRUE(t.ok());
    for (t.table->goTop(); !t.table->eof(); t.table->skip(1)) {
      auto &x = *t.table;
      out.push_back({x.getString("F"), x.getString("N"), x.getString("U"), x.getString("L"),
                     x.getString("I"), x.getDate("DATA").dtos(), x.getString("ORA")});
    }
    return out;
  }

  // Every row of the file, deleted or not: the table's size on disk.
  std::uint32_t physicalRows() {
    auto t = dbf::Table::open(dir + "lock.qmx", dbf::OpenMode::SharedReadOnly);
    EXPECT_TRUE(t.ok());
    return t.ok() ? t.table->recCount() : 0;
  }

  // A deleted row with its fields still set, as earlier versions left a
  // released lock; answers its record number.
  std::uint32_t plantDeletedLock(const char *f, const char *n, const char *u, const char *l,
                                 const char *i) {
    auto t = dbf::Table::open(dir + "lock.qmx");
    EXPECT_TRUE(t.ok());
    if (!t.ok())
      return 0;
    auto &x = *t.table;
    EXPECT_TRUE(x.openBag(dir + "LOCK.cdx").ok());
    EXPECT_TRUE(x.append().ok());
    EXPECT_TRUE(x.putString("F", f) && x.putString("N", n) && x.putString("U", u) && x.putString("L", l) &&
                x.putString("I", i));
    EXPECT_TRUE(x.deleteRecord().ok());
    EXPECT_TRUE(x.commit().ok());
    return x.recNo();
  }

  std::string dir;
  std::optional<LockBatch> batch_;
};

// One step of a scripted exchange between operators on workstations.
enum class Op { BRec, URec, BFile, UFile, ACLock };
struct Step {
  const char *oper;
  const char *ws;
  Op op;
  const char *table;
  std::uint32_t recno;
  const char *answer; // BRec: holder ("" granted); BFile: "T"/"F"; others: ""
};

TEST_P(Locks, GrantsRefusesAndReleasesByHolder) {
  const Step steps[] = {
      {"ROSSI", "PC1", Op::BRec, "MACCOP", 5, ""},
      {"ROSSI", "PC1", Op::BRec, "maccop.qmx", 5, ""},  // re-entrant, same table by file name
      {"BIANCHI", "PC2", Op::BRec, "MACCOP", 5, "ROSSI"},
      {"ROSSI", "PC2", Op::BRec, "MACCOP", 5, "ROSSI"}, // same operator elsewhere is someone else
      {"Verdi", "PC1", Op::BRec, "MACCOP", 5, "ROSSI"}, // so is another operator here
      {"BIANCHI", "PC2", Op::BRec, "MACCOP", 6, ""},
      {"BIANCHI", "PC2", Op::BRec, "ROVU", 5, ""},      // other table, same number
      // A table lock meets every record lock of someone else, both ways.
      {"BIANCHI", "PC2", Op::BFile, "MACCOP", 0, "F"},
      {"ROSSI", "PC1", Op::BFile, "MACCOP", 0, "F"},
      {"ROSSI", "PC1", Op::BFile, "MOPERS", 0, "T"},
      {"ROSSI", "PC1", Op::BFile, "/x/dati/MOPERS.QMX", 0, "T"}, // re-entrant
      {"BIANCHI", "PC2", Op::BRec, "MOPERS", 1, "ROSSI"},
      {"BIANCHI", "PC2", Op::BFile, "MOPERS", 0, "F"},
      {"ROSSI", "PC1", Op::BRec, "MOPERS", 1, ""},      // own table lock does not stand in the way
      // Releases touch only the caller's own rows.
      {"BIANCHI", "PC2", Op::URec, "MACCOP", 5, ""},
      {"BIANCHI", "PC2", Op::BRec, "MACCOP", 5, "ROSSI"},
      {"ROSSI", "PC2", Op::UFile, "MOPERS", 0, ""},
      {"BIANCHI", "PC2", Op::BRec, "MOPERS", 2, "ROSSI"},
      {"ROSSI", "PC1", Op::URec, "MACCOP", 5, ""},      // one release frees a lock taken twice
      {"BIANCHI", "PC2", Op::BRec, "MACCOP", 5, ""},
      {"ROSSI", "PC1", Op::UFile, "MOPERS", 0, ""},
      {"BIANCHI", "PC2", Op::BFile, "MOPERS", 0, "F"},  // ROSSI's record 1 is still there
      {"ROSSI", "PC1", Op::URec, "MOPERS", 1, ""},
      {"BIANCHI", "PC2", Op::BFile, "MOPERS", 0, "T"},
      // ACLock frees an operator's locks from every workstation, and no one else's.
      {"ROSSI", "PC1", Op::BRec, "CONTR", 1, ""},
      {"ROSSI", "PC3", Op::BRec, "CONTR", 2, ""},
      {"ROSSI", "PC1", Op::BFile, "REP", 0, "T"},
      {"BIANCHI", "PC2", Op::ACLock, "ROSSI", 0, ""},
      {"BIANCHI", "PC2", Op::BRec, "CONTR", 1, ""},
      {"BIANCHI", "PC2", Op::BRec, "CONTR", 2, ""},
      {"BIANCHI", "PC2", Op::BFile, "REP", 0, "T"},
      {"ROSSI", "PC1", Op::BRec, "MACCOP", 5, "BIANCHI"},
      // A table whose name begins another's is a different table.
      {"ROSSI", "PC1", Op::BFile, "REPIN", 0, "T"},
      {"BIANCHI", "PC2", Op::BRec, "REP", 1, ""},
      {"BIANCHI", "PC2", Op::BRec, "REPIN", 1, "ROSSI"},
  };
  int i = 0;
  for (const Step &s : steps) {
    SCOPED_TRACE("step " + std::to_string(++i));
    as(s.oper, s.ws);
    switch (s.op) {
    case Op::BRec:
      EXPECT_EQ(BRec(s.table, s.recno, 5, "TEST"), s.answer);
      break;
    case Op::BFile:
      EXPECT_EQ(BFile(s.table, 10, 1, "TEST"), std::string(s.answer) == "T");
      break;
    case Op::URec:
      EXPECT_TRUE(URec(s.table, s.recno));
      break;
    case Op::UFile:
      EXPECT_TRUE(UFile(s.table));
      break;
    case Op::ACLock:
      EXPECT_TRUE(ACLock(s.table, "TEST"));
      break;
    }
  }
}

TEST_P(Locks, TookTellsWhetherTheCallAddedTheLock) {
  bool took = false;
  EXPECT_EQ(BRec("MACCOP", 3, 1, "TEST", &took), "");
  EXPECT_TRUE(took);
  EXPECT_EQ(BRec("MACCOP", 3, 1, "TEST", &took), "");
  EXPECT_FALSE(took);
  EXPECT_TRUE(BFile("ROVU", 10, 1, "TEST", &took));
  EXPECT_TRUE(took);
  EXPECT_TRUE(BFile("ROVU", 10, 1, "TEST", &took));
  EXPECT_FALSE(took);
  as("BIANCHI", "PC2");
  took = true;
  EXPECT_EQ(BRec("MACCOP", 3, 1, "TEST", &took), "ROSSI");
  EXPECT_FALSE(took);
  EXPECT_EQ(rows().size(), 2u);
}

// A set of records is one change of the lock table: granted whole, or
// refused with nothing added and the holder of the lowest refused record
// named; the change writes its rows, its process records and its journal
// once, however many records it holds.
TEST_P(Locks, ASetOfRecordsIsLockedWhollyOrNotAtAll) {
  using Recs = std::vector<std::uint32_t>;
  EXPECT_EQ(BRec("MACCOP", 7, 1, "TEST"), "");
  as("VERDI", "PC3");
  EXPECT_EQ(BRec("MACCOP", 5, 1, "TEST"), "");
  as("BIANCHI", "PC2");
  Recs took{99};
  EXPECT_EQ(BRec("MACCOP", Recs{9, 3, 7, 5, 12, 7}, 1, "TEST", &took), "VERDI");
  EXPECT_TRUE(took.empty());
  EXPECT_EQ(rows().size(), 2u);
  as("VERDI", "PC3");
  EXPECT_TRUE(URec("MACCOP", 5));
  as("BIANCHI", "PC2");
  EXPECT_EQ(BRec("MACCOP", Recs{9, 3, 7, 5}, 1, "TEST", &took), "ROSSI");
  as("ROSSI", "PC1");
  EXPECT_TRUE(URec("MACCOP", 7));
  as("BIANCHI", "PC2");
  EXPECT_EQ(BRec("MACCOP", Recs{9, 3, 7, 5, 3}, 1, "TEST", &took), "");
  EXPECT_EQ(took, (Recs{3, 5, 7, 9}));
  EXPECT_EQ(BRec("MACCOP", Recs{3, 4}, 1, "TEST", &took), "");
  EXPECT_EQ(took, (Recs{4})); // 3 was held already
  as("ROSSI", "PC1");
  EXPECT_EQ(BRec("MACCOP", 9, 1, "TEST"), "BIANCHI");
  as("BIANCHI", "PC2");
  EXPECT_TRUE(URec("MACCOP", Recs{3, 4, 5, 7, 9}));
  EXPECT_TRUE(rows().empty());

  Recs many;
  for (std::uint32_t r = 1; r <= 200; ++r)
    many.push_back(r);
  dbf::resetIoCounts();
  EXPECT_EQ(BRec("MACCOP", many, 1, "TEST", &took), "");
  const dbf::IoCounts calls = dbf::ioCounts();
  EXPECT_EQ(took.size(), 200u);
  EXPECT_EQ(calls.of(dbf::FileRole::Journal).writes, 1u);
  // The rows in one run and the count; the process records in one run and their header.
  EXPECT_LE(calls.of(dbf::FileRole::Data).writes, 4u);
  EXPECT_LT(calls.all(), 80u) << "one change, not one per record";
  EXPECT_EQ(rows().size(), 200u);
  EXPECT_TRUE(URec("MACCOP", many));
  EXPECT_TRUE(rows().empty());
}

// Seeded random operations of three operators against a model of who holds
// what: every answer and, now and then, the rows of the table agree with it,
// and the table never holds more rows than the most locks held at once.
// VDZ_LOCK_OPS sets the length (the soak runs long ones), VDZ_SEED repeats a
// run; the seed is printed.
TEST_P(Locks, RandomOperationsAgreeWithAModel) {
  const char *opsEnv = std::getenv("VDZ_LOCK_OPS");
  const char *seedEnv = std::getenv("VDZ_SEED");
  const int ops = opsEnv ? std::atoi(opsEnv) : 300;
  const unsigned seed = seedEnv ? unsigned(std::strtoul(seedEnv, nullptr, 10)) : std::random_device{}();
  std::printf("seed %u\n", seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };

  const char *opers[] = {"ROSSI", "BIANCHI", "VERDI"};
  const char *stations[] = {"PC1", "PC2", "PC3"};
  const char *tables[] = {"MACCOP", "MOPERS", "ROVU"};
  constexpr std::uint32_t kRecords = 8;
  // The model: the operator holding each record lock and table lock.
  std::map<std::pair<std::string, std::uint32_t>, std::string> recordHeld;
  std::map<std::string, std::string> tableHeld;
  size_t mostHeld = 0;

  // The answer a lock on `recnos` of `table` must get from `who`.
  auto expectedHolder = [&](const std::string &who, const std::string &table, std::vector<std::uint32_t> recnos) {
    if (auto it = tableHeld.find(table); it != tableHeld.end() && it->second != who)
      return it->second;
    std::sort(recnos.begin(), recnos.end());
    for (std::uint32_t r : recnos)
      if (auto it = recordHeld.find({table, r}); it != recordHeld.end() && it->second != who)
        return it->second;
    return std::string();
  };
  auto someRecords = [&] {
    std::vector<std::uint32_t> recs(size_t(1 + pick(4)));
    for (std::uint32_t &r : recs)
      r = 1 + std::uint32_t(pick(int(kRecords)));
    return recs;
  };

  for (int step = 0; step < ops; ++step) {
    const int o = pick(3);
    const std::string who = opers[o], table = tables[pick(3)];
    as(who, stations[o]);
    const int kind = pick(100);
    SCOPED_TRACE("step " + std::to_string(step) + ": " + who + " kind " + std::to_string(kind) + " on " + table);
    if (kind < 30) { // lock records
      const std::vector<std::uint32_t> recs = someRecords();
      const std::string want = expectedHolder(who, table, recs);
      ASSERT_EQ(BRec(table, recs, 1, "TEST"), want);
      if (want.empty())
        for (std::uint32_t r : recs)
          recordHeld[{table, r}] = who;
    } else if (kind < 45) { // look records up
      const std::vector<std::uint32_t> recs = someRecords();
      ASSERT_EQ(TestRec(table, recs), expectedHolder(who, table, recs));
    } else if (kind < 75) { // release records, held or not
      const std::vector<std::uint32_t> recs = someRecords();
      ASSERT_TRUE(recs.size() == 1 ? URec(table, recs[0]) : URec(table, recs));
      for (std::uint32_t r : recs)
        if (auto it = recordHeld.find({table, r}); it != recordHeld.end() && it->second == who)
          recordHeld.erase(it);
    } else if (kind < 85) { // lock the table
      bool refused = tableHeld.count(table) && tableHeld[table] != who;
      for (const auto &[key, holder] : recordHeld)
        refused = refused || (key.first == table && holder != who);
      ASSERT_EQ(BFile(table, 10, 1, "TEST"), !refused);
      if (!refused)
        tableHeld[table] = who;
    } else if (kind < 97) { // release the table
      ASSERT_TRUE(UFile(table));
      if (auto it = tableHeld.find(table); it != tableHeld.end() && it->second == who)
        tableHeld.erase(it);
    } else { // log out
      ASSERT_TRUE(ACLock(who, "TEST"));
      std::erase_if(recordHeld, [&](const auto &e) { return e.second == who; });
      std::erase_if(tableHeld, [&](const auto &e) { return e.second == who; });
    }
    mostHeld = std::max(mostHeld, recordHeld.size() + tableHeld.size());
    if (step % 25 == 0 || step == ops - 1) {
      std::multiset<std::string> want, have;
      for (const auto &[key, holder] : recordHeld)
        want.insert(key.first + "|" + Str(key.second, 10) + "|" + holder + "|R");
      for (const auto &[t, holder] : tableHeld)
        want.insert(t + "|" + std::string(10, ' ') + "|" + holder + "|F");
      for (const Row &r : rows())
        have.insert(AllTrim(r.f) + "|" + r.n + "|" + AllTrim(r.u) + "|" + r.l);
      ASSERT_EQ(have, want);
      ASSERT_LE(physicalRows(), mostHeld);
    }
  }
}

// Looking records up answers as locking them would, and adds nothing.
TEST_P(Locks, TestRecAnswersAsBRecAndLocksNothing) {
  using Recs = std::vector<std::uint32_t>;
  ASSERT_EQ(BRec("MACCOP", 7, 1, "TEST"), "");
  as("VERDI", "PC3");
  ASSERT_TRUE(BFile("ROVU", 10, 1, "TEST"));
  as("BIANCHI", "PC2");
  ASSERT_EQ(BRec("MACCOP", 3, 1, "TEST"), "");
  const struct {
    const char *table;
    Recs recnos;
    const char *holder;
  } cases[] = {
      {"MACCOP", {9, 7, 2}, "ROSSI"}, // another's record among them
      {"MACCOP", {3, 9}, ""},         // one held here already
      {"ROVU", {1}, "VERDI"},         // another's table lock
      {"MOPERS", {}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(TestRec(c.table, c.recnos), c.holder);
    EXPECT_EQ(rows().size(), 3u);
  }
  EXPECT_EQ(BRec("MACCOP", 9, 1, "TEST"), "");
}

TEST_P(Locks, RowsCarryTableRecordOperatorKindWorkstationAndTime) {
  clock::ScopedFixedClock at({Date::fromYmd(2026, 3, 7), 9, 5, 41, 0});
  as("Niccolò Rossi", "UFFICIO-AMMINISTR"); // 17 characters: I keeps 10
  // A table in hand: record 0 is its current record.
  ASSERT_TRUE(dbf::createTable(dir + "maccop.qmx", {{"COD", 'C', 10, 0}}).ok());
  auto t = dbf::Table::open(dir + "maccop.qmx");
  ASSERT_TRUE(t.ok());
  for (int k = 0; k < 3; ++k)
    ASSERT_TRUE(t.table->append().ok());
  ASSERT_TRUE(t.table->commit().ok());
  ASSERT_TRUE(t.table->goTo(2));
  EXPECT_EQ(BRec(*t.table, 0, 5, "MACCOPFORM"), "");
  EXPECT_TRUE(BFile("commesse", 10, 1, "TEST"));
  EXPECT_TRUE(BFile("/dati/linproduzione.qmx", 10, 1, "TEST"));

  const auto r = rows();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].f, "MACCOP  ");
  EXPECT_EQ(r[0].n, "         2");
  EXPECT_EQ(r[0].u, "Niccolò Rossi  ");
  EXPECT_EQ(r[0].l, "R");
  EXPECT_EQ(r[0].i, "UFFICIO-AM");
  EXPECT_EQ(r[0].data, "20260307");
  EXPECT_EQ(r[0].ora, "09:05");
  EXPECT_EQ(r[1].f, "COMMESSE");
  EXPECT_EQ(r[1].n, std::string(10, ' '));
  EXPECT_EQ(r[1].l, "F");
  EXPECT_EQ(r[2].f, "LINPRODU");

  // The same record released through the table in hand.
  EXPECT_TRUE(URec(*t.table, 2));
  EXPECT_TRUE(UFile("COMMESSE"));
  EXPECT_EQ(rows().size(), 1u);
}

TEST_P(Locks, NothingIsGrantedWhenTheLockTableCannotBeUsed) {
  // Opened exclusively, as the index rebuild does.
  {
    auto excl = dbf::Table::open(dir + "lock.qmx", dbf::OpenMode::Exclusive);
    ASSERT_TRUE(excl.ok());
    EXPECT_EQ(BRec("MACCOP", 1, 5, "TEST"), kLockTableUnavailable);
    EXPECT_FALSE(BFile("MACCOP", 10, 1, "TEST"));
    EXPECT_FALSE(ACLock("ROSSI", "TEST"));
  }
  // A damaged bag.
  {
    std::ofstream(dir + "LOCK.cdx", std::ios::binary | std::ios::trunc) << "not a bag";
    EXPECT_EQ(BRec("MACCOP", 1, 5, "TEST"), kLockTableUnavailable);
    EXPECT_FALSE(BFile("MACCOP", 10, 1, "TEST"));
  }
  // No table at all.
  std::filesystem::remove(dir + "lock.qmx");
  EXPECT_EQ(BRec("MACCOP", 1, 5, "TEST"), kLockTableUnavailable);
  EXPECT_FALSE(URec("MACCOP", 1));
  EXPECT_FALSE(std::filesystem::exists(dir + "lock.qmx"));
}

// Without lock.own no process could show that it runs, so nothing is
// granted; a lock held without it would pass for another process's.
TEST_P(Locks, NothingIsGrantedWithoutTheOwnerFile) {
  std::filesystem::create_directory(dir + "lock.own");
  EXPECT_EQ(BRec("MACCOP", 1, 5, "TEST"), kLockTableUnavailable);
  EXPECT_FALSE(BFile("MACCOP", 10, 1, "TEST"));
  EXPECT_EQ(rows().size(), 0u);
  ASSERT_FALSE(logged.empty());
  EXPECT_NE(logged.front().find("lock.own"), std::string::npos) << logged.front();
  std::filesystem::remove(dir + "lock.own");
  EXPECT_EQ(BRec("MACCOP", 1, 5, "TEST"), "");
}

TEST_P(Locks, TheTableDoesNotGrowOverManyLockAndReleaseCycles) {
  // Each cycle holds seven locks at once (records and a table, two
  // operators), then gives them all back; a mix of URec, UFile and ACLock.
  for (int cycle = 0; cycle < 60; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    as("ROSSI", "PC1");
    for (std::uint32_t rec = 1; rec <= 3; ++rec)
      ASSERT_EQ(BRec("MACCOP", rec + std::uint32_t(cycle % 5), 1, "TEST"), "");
    ASSERT_TRUE(BFile("ROVU", 10, 1, "TEST"));
    as("BIANCHI", "PC2");
    for (std::uint32_t rec = 1; rec <= 3; ++rec)
      ASSERT_EQ(BRec("MOPERS", rec * 1000 + std::uint32_t(cycle), 1, "TEST"), "");
    ASSERT_EQ(rows().size(), 7u);
    ASSERT_LE(physicalRows(), 7u);

    if (cycle % 2 == 0) {
      ASSERT_TRUE(ACLock("BIANCHI", "TEST"));
    } else {
      for (std::uint32_t rec = 1; rec <= 3; ++rec)
        ASSERT_TRUE(URec("MOPERS", rec * 1000 + std::uint32_t(cycle)));
    }
    as("ROSSI", "PC1");
    for (std::uint32_t rec = 1; rec <= 3; ++rec)
      ASSERT_TRUE(URec("MACCOP", rec + std::uint32_t(cycle % 5)));
    ASSERT_TRUE(UFile("ROVU"));
    ASSERT_EQ(rows().size(), 0u);
  }
  EXPECT_EQ(physicalRows(), 7u);
}

TEST_P(Locks, FreeRowsAndRowsDeletedByEarlierVersionsAreNeverLocks) {
  // What an earlier version left: BIANCHI's released locks, deleted with
  // their fields in place.
  const std::uint32_t oldRecord = plantDeletedLock("MACCOP", "         5", "BIANCHI", "R", "PC2");
  const std::uint32_t oldTable = plantDeletedLock("ROVU", "", "BIANCHI", "F", "PC2");
  // Free rows: ROSSI's locks given back.
  ASSERT_EQ(BRec("MACCOP", 6, 5, "TEST"), "");
  ASSERT_TRUE(BFile("MOPERS", 10, 1, "TEST"));
  ASSERT_TRUE(URec("MACCOP", 6));
  ASSERT_TRUE(UFile("MOPERS"));
  ASSERT_EQ(physicalRows(), 4u);
  ASSERT_EQ(rows().size(), 0u);

  // Nobody is refused or named because of them, and nothing is held twice.
  const Step steps[] = {
      {"VERDI", "PC3", Op::BRec, "MACCOP", 5, ""},
      {"VERDI", "PC3", Op::BFile, "ROVU", 0, "T"},
      {"NERI", "PC4", Op::BFile, "MOPERS", 0, "T"},
      {"NERI", "PC4", Op::BRec, "MACCOP", 6, ""},
      {"BIANCHI", "PC2", Op::BRec, "MACCOP", 5, "VERDI"},
      {"BIANCHI", "PC2", Op::BFile, "ROVU", 0, "F"},
  };
  for (const Step &st : steps) {
    SCOPED_TRACE(std::string(st.oper) + " " + st.table);
    as(st.oper, st.ws);
    bool took = false;
    if (st.op == Op::BRec) {
      EXPECT_EQ(BRec(st.table, st.recno, 5, "TEST", &took), st.answer);
    } else {
      EXPECT_EQ(BFile(st.table, 10, 1, "TEST", &took), std::string(st.answer) == "T");
    }
    EXPECT_EQ(took, *st.answer == 0 || std::string(st.answer) == "T");
  }
  // The two free rows were taken again; the old rows were neither reused nor
  // touched, and ACLock of their operator finds nothing to do.
  EXPECT_EQ(rows().size(), 4u);
  EXPECT_EQ(physicalRows(), 6u);
  EXPECT_TRUE(ACLock("BIANCHI", "TEST"));
  EXPECT_EQ(rows().size(), 4u);
  auto t = dbf::Table::open(dir + "lock.qmx", dbf::OpenMode::SharedReadOnly);
  ASSERT_TRUE(t.ok());
  for (std::uint32_t r : {oldRecord, oldTable}) {
    ASSERT_TRUE(t.table->goTo(r));
    EXPECT_TRUE(t.table->deleted());
    EXPECT_EQ(t.table->getString("U"), PadR("BIANCHI", 15));
  }
}

TEST_P(Locks, AReleasedRowIsBlankAndTheNextLockTakesItWhole) {
  clock::ScopedFixedClock at({Date::fromYmd(2026, 3, 7), 9, 5, 0, 0});
  ASSERT_EQ(BRec("MACCOP", 12, 5, "TEST"), "");
  ASSERT_TRUE(URec("MACCOP", 12));
  {
    auto t = dbf::Table::open(dir + "lock.qmx", dbf::OpenMode::SharedReadOnly);
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t.table->goTo(1));
    EXPECT_TRUE(t.table->deleted());
    for (const char *field : {"F", "N", "U", "L", "I", "ORA"})
      EXPECT_EQ(AllTrim(t.table->getString(field)), "") << field;
    EXPECT_TRUE(t.table->getDate("DATA").empty());
  }
  as("BIANCHI", "PC2");
  ASSERT_TRUE(BFile("COMMESSE", 10, 1, "TEST"));
  const auto r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(physicalRows(), 1u);
  EXPECT_EQ(r[0].f, "COMMESSE");
  EXPECT_EQ(r[0].n, std::string(10, ' '));
  EXPECT_EQ(r[0].u, PadR("BIANCHI", 15));
  EXPECT_EQ(r[0].l, "F");
  EXPECT_EQ(r[0].i, PadR("PC2", 10));
  EXPECT_EQ(r[0].data, "20260307");
  EXPECT_EQ(r[0].ora, "09:05");
  // And the order finds it under its new key only.
  as("ROSSI", "PC1");
  EXPECT_FALSE(BFile("COMMESSE", 10, 1, "TEST"));
  EXPECT_EQ(BRec("MACCOP", 12, 5, "TEST"), "");
}

TEST_P(Locks, ABatchKeepsTheTableOpenUntilTheOutermostEnds) {
  auto exclusiveOpens = [&] { return dbf::Table::open(dir + "lock.qmx", dbf::OpenMode::Exclusive).ok(); };
  {
    LockBatch inner;
    ASSERT_EQ(BRec("MACCOP", 1, 1, "TEST"), "");
    EXPECT_FALSE(exclusiveOpens());
    EXPECT_TRUE(URec("MACCOP", 1));
  }
  // Without an outer batch the table is closed again.
  EXPECT_EQ(exclusiveOpens(), !GetParam());
  batch_.reset();
  EXPECT_TRUE(exclusiveOpens());
  EXPECT_EQ(BRec("MACCOP", 1, 1, "TEST"), "");
  EXPECT_TRUE(exclusiveOpens());
}

// ---- several processes ---------------------------------------------------

// A pipe used as a start signal or to carry a child's answers home.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(fd), 0); }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (fd[0] >= 0)
      ::close(fd[0]);
    fd[0] = -1;
  }
  void closeWrite() {
    if (fd[1] >= 0)
      ::close(fd[1]);
    fd[1] = -1;
  }
  std::string readAll() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd[0], buf, sizeof buf)) > 0)
      out.append(buf, size_t(n));
    return out;
  }
};

int waitFor(pid_t pid) {
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 100;
}

TEST_P(Locks, ProcessesRacingNeverHoldTheSameLock) {
  // Every process walks the same records in the same order, so each record is
  // fought over by all of them at nearly the same moment; each round also
  // races for one whole table.
  constexpr int kRecords = 60;
  const char *const who[] = {"ROSSI", "BIANCHI", "VERDI", "NERI"};
  constexpr int kProcs = 4;
  Pipe go, finish;
  Pipe answers[kProcs];
  pid_t pids[kProcs];
  for (int c = 0; c < kProcs; ++c) {
    pids[c] = ::fork();
    if (pids[c] == 0) {
      // Its answers only: the parent reads each pipe to its end.
      for (int k = 0; k < kProcs; ++k)
        if (k != c)
          answers[k].closeWrite();
      as(who[c], "PC" + std::to_string(c + 1));
      char x;
      if (::read(go.fd[0], &x, 1) != 1)
        ::_exit(2);
      std::ostringstream out;
      for (int rec = 1; rec <= kRecords; ++rec) {
        out << "R" << rec << "=" << BRec("MOPERS", std::uint32_t(rec), 1, "TEST") << "\n";
        out << "T" << rec << "=" << (BFile("T" + std::to_string(rec), 10, 1, "TEST") ? "" : "-") << "\n";
      }
      const std::string s = out.str();
      const bool sent = ::write(answers[c].fd[1], s.data(), s.size()) == ssize_t(s.size());
      answers[c].closeWrite();
      // Its locks are stale once it ends: it stays until the rows are counted.
      finish.closeWrite();
      while (::read(finish.fd[0], &x, 1) > 0) {
      }
      ::_exit(sent ? 0 : 3);
    }
    answers[c].closeWrite();
  }
  finish.closeRead();
  ASSERT_EQ(::write(go.fd[1], "xxxx", kProcs), kProcs);
  std::map<std::string, std::string> got[kProcs];
  for (int c = 0; c < kProcs; ++c) {
    std::istringstream in(answers[c].readAll());
    for (std::string line; std::getline(in, line);)
      got[c][line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
  }
  // The table holds one row per lock.
  EXPECT_EQ(rows().size(), size_t(2 * kRecords));
  finish.closeWrite();
  for (int c = 0; c < kProcs; ++c) {
    EXPECT_EQ(waitFor(pids[c]), 0);
    ASSERT_EQ(got[c].size(), size_t(2 * kRecords));
  }
  EXPECT_TRUE(logged.empty()) << logged.front();
  for (const auto &entry : got[0]) {
    const std::string &key = entry.first;
    SCOPED_TRACE(key);
    std::vector<int> winners;
    for (int c = 0; c < kProcs; ++c)
      if (got[c][key].empty())
        winners.push_back(c);
    ASSERT_EQ(winners.size(), 1u);
    // The others were told the winner's name (record locks name the holder).
    if (key[0] == 'R') {
      for (int c = 0; c < kProcs; ++c) {
        if (c != winners[0]) {
          EXPECT_EQ(got[c][key], who[winners[0]]);
        }
      }
    }
  }
}

TEST_P(Locks, ProcessesReusingFreeRowsNeverLoseALock) {
  // Every process takes and gives back locks on its own table, so all of
  // them keep fighting for the same free rows; a lock written over by
  // another process's would be missing at the end.
  constexpr int kProcs = 4, kRounds = 40;
  Pipe go;
  pid_t pids[kProcs];
  for (int c = 0; c < kProcs; ++c) {
    pids[c] = ::fork();
    if (pids[c] == 0) {
      as("OP" + std::to_string(c), "PC" + std::to_string(c));
      char x;
      if (::read(go.fd[0], &x, 1) != 1)
        ::_exit(2);
      const std::string table = "T" + std::to_string(c);
      for (std::uint32_t rec = 1; rec <= kRounds; ++rec) {
        if (!BRec(table, rec, 1, "TEST").empty() || !BRec(table, rec + 1000, 1, "TEST").empty())
          ::_exit(3);
        if (!URec(table, rec + 1000))
          ::_exit(4);
      }
      ::_exit(0);
    }
  }
  ASSERT_EQ(::write(go.fd[1], "xxxx", kProcs), kProcs);
  for (int c = 0; c < kProcs; ++c)
    EXPECT_EQ(waitFor(pids[c]), 0);
  std::map<std::string, int> held;
  for (const Row &r : rows()) {
    EXPECT_EQ(Right(AllTrim(r.f), 1), Right(AllTrim(r.u), 1)); // T<n> belongs to OP<n>
    EXPECT_LE(Val(r.n), kRounds);
    ++held[r.f + r.n];
  }
  EXPECT_EQ(held.size(), size_t(kProcs * kRounds));
  EXPECT_LE(physicalRows(), std::uint32_t(kProcs * kRounds + kProcs));
}

TEST_P(Locks, LocksOfAKilledProcessAreTakenOverByTheNextRequest) {
  // A lock of an earlier version, with no record of its process: never stale.
  plantLock("CONTR", "         1", "VERDI", "R", "PC3");
  // This process holds its own lock before the fork: the child must not
  // share it.
  ASSERT_EQ(BRec("MACCOP", 1, 5, "TEST"), "");
  const pid_t pid = ::fork();
  if (pid == 0) {
    as("ROSSI", "PC1");
    const bool ok = BRec("MACCOP", 7, 5, "TEST").empty() && BFile("ROVU", 10, 1, "TEST") &&
                    BRec("MACCOP", 1, 5, "TEST") == "ROSSI";
    if (ok)
      ::kill(::getpid(), SIGKILL); // a crash: nothing is released
    ::_exit(1);
  }
  ASSERT_EQ(waitFor(pid), 100);
  logged.clear();
  as("BIANCHI", "PC2");
  EXPECT_EQ(TestRec("MACCOP", {7}), ""); // a look-up takes the stale lock over as well
  EXPECT_EQ(BRec("MACCOP", 7, 5, "TEST"), "");
  EXPECT_EQ(BRec("ROVU", 3, 5, "TEST"), ""); // a record of a table whose lock is stale
  EXPECT_EQ(BRec("CONTR", 1, 5, "TEST"), "VERDI");
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0], "Blocco su MACCOP record 7 di ROSSI dal PC PC1 lasciato da un processo terminato: "
                       "rimosso per BIANCHI");
  EXPECT_EQ(logged[1], "Blocco su archivio ROVU di ROSSI dal PC PC1 lasciato da un processo terminato: "
                       "rimosso per BIANCHI");
  // The parent's own lock taken before the fork is still its own.
  EXPECT_EQ(BRec("MACCOP", 1, 5, "TEST"), "ROSSI");
  for (const auto &r : rows())
    EXPECT_TRUE(AllTrim(r.u) != "ROSSI" || AllTrim(r.f) == "MACCOP") << r.f << r.n;
  // ACLock still frees every lock of an operator, recorded or not.
  EXPECT_TRUE(ACLock("VERDI", "GEGUSE"));
  EXPECT_EQ(BRec("CONTR", 1, 5, "TEST"), "");
}

// Another process is someone else, also with the same operator and the same
// workstation, or with a workstation whose name shares its first 10
// characters; it is told the holder, and its releases leave the lock alone.
TEST_P(Locks, AnotherProcessIsRefusedWhateverItsNames) {
  const std::pair<const char *, const char *> others[] = {
      {"ROSSI", "POSTAZIONE01"},
      {"ROSSI", "POSTAZIONE02"},
      {"BIANCHI", "POSTAZIONE01"},
  };
  as("ROSSI", "POSTAZIONE01");
  ASSERT_EQ(BRec("MACCOP", 5, 5, "TEST"), "");
  ASSERT_TRUE(BFile("ROVU", 10, 1, "TEST"));
  for (const auto &[oper, ws] : others) {
    SCOPED_TRACE(std::string(oper) + " " + ws);
    const pid_t pid = ::fork();
    if (pid == 0) {
      as(oper, ws);
      bool took = true;
      int fault = 0;
      if (BRec("MACCOP", 5, 5, "TEST", &took) != "ROSSI" || took)
        fault = 1;
      else if (BFile("ROVU", 10, 1, "TEST") || BFile("MACCOP", 10, 1, "TEST"))
        fault = 2;
      else if (!URec("MACCOP", 5) || !UFile("ROVU"))
        fault = 3;
      else if (!BRec("MACCOP", 6, 5, "TEST").empty() || !URec("MACCOP", 6))
        fault = 4;
      ::_exit(fault);
    }
    EXPECT_EQ(waitFor(pid), 0);
  }
  // Both locks are still there, re-entrant here, and held against others.
  bool took = true;
  EXPECT_EQ(BRec("MACCOP", 5, 5, "TEST", &took), "");
  EXPECT_FALSE(took);
  EXPECT_EQ(rows().size(), 2u);
  as("BIANCHI", "PC2");
  EXPECT_EQ(BRec("MACCOP", 5, 5, "TEST"), "ROSSI");
  EXPECT_FALSE(BFile("ROVU", 10, 1, "TEST"));
  EXPECT_TRUE(logged.empty());
}

// The descriptor this process has open on `name`, or -1.
int openDescriptorOf(const std::string &name) {
  for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(e.path(), ec);
    if (!ec && target.filename() == name)
      return std::stoi(e.path().filename().string());
  }
  return -1;
}

// From now on, in this process, taking a lock of its open file description
// on descriptor `fd` fails with EIO, as on a share that lost the process's
// locks. False when the kernel does not allow the filter.
bool lockCallsFailWithEio(int fd) {
#if defined(__x86_64__)
  constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  struct sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fcntl, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(fd), 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_OFD_SETLK, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
  };
  struct sock_fprog prog {};
  prog.len = sizeof code / sizeof code[0];
  prog.filter = code;
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// A process whose own lock on lock.own fails with an I/O error can no
// longer show that it runs: it is refused every further lock, with a log
// line, so that what it runs ends with an error instead of going on
// unprotected; what it had is left to turn stale.
TEST_P(Locks, AProcessThatLosesItsOwnLockTakesNothingMore) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!BRec("MACCOP", 1, 5, "TEST").empty())
      ::_exit(2);
    const int fd = openDescriptorOf("lock.own");
    if (fd < 0 || !lockCallsFailWithEio(fd))
      ::_exit(3);
    logged.clear();
    int fault = 0;
    if (BRec("MACCOP", 2, 5, "TEST") != kLockTableUnavailable || BFile("ROVU", 10, 1, "TEST"))
      fault = 4;
    else if (logged.empty() || logged.front().find("errore di I/O") == std::string::npos)
      fault = 5;
    else if (ownerTag().has_value())
      fault = 6;
    else if (BRec("MACCOP", 3, 5, "TEST") != kLockTableUnavailable)
      fault = 7;
    ::_exit(fault);
  }
  const int code = waitFor(pid);
  if (code == 3)
    GTEST_SKIP() << "no seccomp filter here";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(rows().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(OpenEachTimeOrKept, Locks, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Batch" : "Single"; });

TEST(LockTableName, BaseNameUpperCaseCutToEight) {
  const std::pair<const char *, const char *> cases[] = {
      {"MACCOP", "MACCOP"},
      {"maccop.qmx", "MACCOP"},
      {"/srv/dati/Commesse.QMX", "COMMESSE"},
      {"C:\\rovu\\dati\\rovu.qmx", "ROVU"},
      {"linproduzione", "LINPRODU"},
  };
  for (const auto &[in, out] : cases)
    EXPECT_EQ(lockTableName(in), out) << in;
}

} // namespace
