// Several processes on one table: appends queue up and lose nothing, every
// key reaches the bag, readers see what others wrote, and exclusive opening
// excludes shared opening both ways.
#include "platform/dbf/dbf_test_util.h"

#include "platform/xbase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vdz;
using namespace vdz::dbf;
using namespace vdz::dbf::testing;

namespace {

// Runs `body` in a child process; its exit code is 0 when it returned true.
pid_t spawn(const std::function<bool()> &body) {
  pid_t pid = ::fork();
  if (pid == 0)
    ::_exit(body() ? 0 : 1);
  return pid;
}

int waitFor(pid_t pid) {
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 100;
}

// A pipe used as a one-shot signal between processes.
struct Signal {
  int fd[2] = {-1, -1};
  Signal() { EXPECT_EQ(::pipe(fd), 0); }
  ~Signal() {
    ::close(fd[0]);
    ::close(fd[1]);
  }
  void raise() { EXPECT_EQ(::write(fd[1], "x", 1), 1); }
  void wait() {
    char c;
    EXPECT_EQ(::read(fd[0], &c, 1), 1);
  }
};

class Shared : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(createTable(path, {{"COD", 'C', 10, 0}, {"ORA", 'C', 8, 0}, {"N", 'N', 6, 0}}).ok());
    auto t = mustOpen(path, OpenMode::Exclusive);
    ASSERT_TRUE(t->createBag(bag).ok());
    ASSERT_TRUE(t->createOrder({"CODORA", true, "COD + ORA", ""}).ok());
    ASSERT_TRUE(t->createOrder({"NUM", false, "Str(N) + COD", ""}).ok());
  }
  ScratchDir dir;
  std::string path = dir.path("mopers.qmx");
  std::string bag = dir.path("MOPERS.cdx");
};

TEST_F(Shared, ConcurrentAppendersLoseNoRowAndEveryKeyReachesTheBag) {
  constexpr int kWriters = 4, kEach = 250;
  std::vector<pid_t> kids;
  for (int w = 0; w < kWriters; ++w) {
    kids.push_back(spawn([&, w] {
      auto o = Table::open(path);
      if (!o.ok() || !o.table->openBag(bag).ok())
        return false;
      Table &t = *o.table;
      for (int i = 0; i < kEach; ++i) {
        if (!t.append().ok() || !t.putString("COD", "W" + std::to_string(w)).ok() ||
            !t.putString("ORA", StrZero(i, 8)).ok() || !t.putNumber("N", w * 1000 + i).ok())
          return false;
        if (i % 7 == 0 && !t.commit().ok())
          return false;
      }
      return t.commit().ok();
    }));
  }
  for (pid_t k : kids)
    EXPECT_EQ(waitFor(k), 0);

  auto t = mustOpen(path);
  ASSERT_TRUE(t->openBag(bag).ok());
  ASSERT_EQ(t->recCount(), static_cast<uint32_t>(kWriters * kEach));
  std::set<std::string> rows;
  for (t->goTop(); !t->eof(); t->skip())
    rows.insert(RTrim(t->getString("COD")) + "/" + t->getString("ORA"));
  EXPECT_EQ(rows.size(), static_cast<size_t>(kWriters * kEach));
  for (const char *tag : {"CODORA", "NUM"}) {
    auto entries = t->orderEntries(tag);
    ASSERT_EQ(entries.size(), static_cast<size_t>(kWriters * kEach)) << tag;
    // Each entry's key is the key of its record.
    ASSERT_TRUE(t->selectOrder(tag));
    std::set<uint32_t> recs;
    for (auto &[key, rec] : entries) {
      ASSERT_TRUE(t->goTo(rec));
      std::string want = std::string(tag) == "CODORA"
                             ? t->getString("COD") + t->getString("ORA")
                             : t->getNumberText(2) + t->getString("COD");
      EXPECT_EQ(key, want) << tag << " record " << rec;
      recs.insert(rec);
    }
    EXPECT_EQ(recs.size(), entries.size()) << tag;
    std::vector<std::pair<std::string, uint32_t>> trimmed;
    for (auto &e : entries)
      trimmed.emplace_back(rtrim(e.first), e.second);
    // The reader lists entries as stored: a descending order ascending.
    if (std::string(tag) == "NUM")
      std::reverse(trimmed.begin(), trimmed.end());
    EXPECT_EQ(indexDump(bag, tag), trimmed) << tag;
  }
}

TEST_F(Shared, AReaderSeesAnotherProcesssAppendAndChange) {
  auto reader = mustOpen(path);
  ASSERT_TRUE(reader->openBag(bag).ok());
  ASSERT_TRUE(reader->selectOrder("CODORA"));
  EXPECT_FALSE(reader->seek("NUOVO"));

  Signal appended, changed, goOn;
  pid_t kid = spawn([&] {
    auto o = Table::open(path);
    if (!o.ok() || !o.table->openBag(bag).ok())
      return false;
    Table &t = *o.table;
    if (!t.append().ok() || !t.putString("COD", "NUOVO").ok() || !t.commit().ok())
      return false;
    appended.raise();
    goOn.wait();
    if (!t.putString("COD", "CAMBIATO").ok() || !t.commit().ok())
      return false;
    changed.raise();
    return true;
  });
  appended.wait();
  EXPECT_EQ(reader->recCount(), 1u);
  EXPECT_TRUE(reader->seek("NUOVO"));
  EXPECT_EQ(reader->recNo(), 1u);
  goOn.raise();
  changed.wait();
  EXPECT_FALSE(reader->seek("NUOVO"));
  EXPECT_TRUE(reader->seek("CAMB"));
  EXPECT_EQ(RTrim(reader->getString("COD")), "CAMBIATO");
  EXPECT_EQ(waitFor(kid), 0);
}

// Seeks outside a read transaction, made without the bag's lock, while
// another process moves rows from one key to another (single saves, and
// batches written in parts): a row found is always one whose key is the one
// sought, never a row that has moved on from an entry read before it.
TEST_F(Shared, SeeksWithoutTheLockNeverPairAnEntryWithAMovedRow) {
  constexpr int kRows = 300;
  {
    auto t = mustOpen(path, OpenMode::Exclusive);
    ASSERT_TRUE(t->openBag(bag).ok());
    for (int i = 0; i < kRows; ++i) {
      ASSERT_TRUE(t->append().ok());
      ASSERT_TRUE(t->putString("COD", "K" + StrZero(i, 3)).ok());
      ASSERT_TRUE(t->putNumber("N", i).ok());
    }
    ASSERT_TRUE(t->commit().ok());
  }
  const unsigned seed = static_cast<unsigned>(::time(nullptr));
  SCOPED_TRACE("seed " + std::to_string(seed));
  Signal started, enough;
  pid_t kid = spawn([&] {
    auto o = Table::open(path);
    if (!o.ok() || !o.table->openBag(bag).ok())
      return false;
    Table &t = *o.table;
    t.setIndexCacheLimit(8 * 1024); // batches go out in parts
    std::mt19937 rng(seed);
    started.raise();
    // The writer goes on until the reader has made its seeks, however loaded
    // the machine; the bound only keeps a stuck reader from holding it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto readerDone = [&] {
      pollfd p{enough.fd[0], POLLIN, 0};
      return ::poll(&p, 1, 0) == 1;
    };
    // Row i moves between K and M followed by its number.
    auto move = [&](uint32_t r) {
      if (!t.goTo(r))
        return false;
      const std::string cod = RTrim(t.getString("COD"));
      return t.putString("COD", (cod[0] == 'K' ? "M" : "K") + cod.substr(1)).ok() && t.commit().ok();
    };
    while (std::chrono::steady_clock::now() < until && !readerDone()) {
      ::usleep(rng() % 1500); // readers get in between changes
      if (rng() % 4 == 0) {
        Table::WriteBatch batch(t);
        if (!batch.status())
          return false;
        for (int n = 0; n < 40; ++n)
          if (!move(1 + rng() % kRows))
            return false;
        if (!batch.commit().ok())
          return false;
      } else if (!move(1 + rng() % kRows)) {
        return false;
      }
    }
    return true;
  });
  started.wait();
  auto reader = mustOpen(path);
  ASSERT_TRUE(reader->openBag(bag).ok());
  ASSERT_TRUE(reader->selectOrder("CODORA"));
  std::mt19937 rng(seed + 1);
  int seeks = 0, found = 0, status = 0;
  const auto least = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  bool told = false;
  for (; ::waitpid(kid, &status, WNOHANG) == 0; ++seeks) {
    if (!told && seeks >= 300 && std::chrono::steady_clock::now() >= least) {
      enough.raise();
      told = true;
    }
    const int i = static_cast<int>(rng() % kRows);
    const std::string want = (rng() % 2 ? "K" : "M") + StrZero(i, 3);
    if (!reader->seek(want))
      continue;
    ++found;
    ASSERT_EQ(RTrim(reader->getString("COD")), want) << "after " << seeks << " seeks";
    ASSERT_EQ(reader->getNumber("N"), i);
    ASSERT_EQ(reader->recNo(), static_cast<uint32_t>(i + 1));
    // The next entry's row: its key follows the one sought, and is its own.
    reader->skip(1);
    if (reader->eof())
      continue;
    const std::string next = RTrim(reader->getString("COD"));
    ASSERT_GT(next, want);
    ASSERT_EQ(next.substr(1), StrZero(static_cast<int>(reader->getNumber("N")), 3));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed";
  // About half the keys sought are there at any moment.
  EXPECT_GE(seeks, 300);
  EXPECT_GT(found * 3, seeks) << found << " found in " << seeks << " seeks; " << reader->lastError();
}

// A writer that changes a key while a move reads without the lock (here
// from inside the reader's filter): the move is made again under the lock,
// from where it started, and lands where it would have without the writer.
TEST_F(Shared, AMoveThatMetAWriterIsMadeAgainFromWhereItStarted) {
  {
    auto t = mustOpen(path, OpenMode::Exclusive);
    ASSERT_TRUE(t->openBag(bag).ok());
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(t->append().ok());
      ASSERT_TRUE(t->putString("COD", "K" + StrZero(i, 3)).ok());
    }
    ASSERT_TRUE(t->commit().ok());
  }
  auto reader = mustOpen(path), writer = mustOpen(path);
  ASSERT_TRUE(reader->openBag(bag).ok());
  ASSERT_TRUE(writer->openBag(bag).ok());
  ASSERT_TRUE(reader->selectOrder("CODORA"));
  // Each move from K001 (row 2), with the row the writer gives a new key
  // meanwhile; where the move lands (0: nowhere) as the change leaves it.
  struct Case {
    const char *move;
    std::function<void(Table &)> run;
    uint32_t row;
    const char *cod;
    uint32_t lands;
  };
  const Case cases[] = {
      {"skip", [](Table &t) { t.skip(1); }, 10, "M009", 3},
      {"skip back", [](Table &t) { t.skip(-1); }, 10, "K009", 1},
      {"seek of the row moved", [](Table &t) { t.seek("K005"); }, 6, "M005", 0},
      {"top, its row moved", [](Table &t) { t.goTop(); }, 1, "M000", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.move);
    reader->clearFilter();
    ASSERT_TRUE(reader->seek("K001")); // the reader's pages are up to date
    bool wrote = false;
    reader->setFilter([&](const Table &) {
      if (!wrote) {
        wrote = true;
        EXPECT_TRUE(writer->goTo(c.row));
        EXPECT_TRUE(writer->putString("COD", c.cod).ok());
        EXPECT_TRUE(writer->commit().ok());
      }
      return true;
    });
    c.run(*reader);
    EXPECT_TRUE(wrote);
    EXPECT_EQ(reader->eof() ? 0u : reader->recNo(), c.lands);
  }
}

TEST_F(Shared, TheChangeCounterRisesBigEndianAndAnyChangeOfItsBytesIsSeen) {
  // As a writer that stored it little endian left it: 1.
  std::string b = readBytes(bag);
  b.replace(8, 4, std::string("\x01\0\0\0", 4));
  writeBytes(bag, b);
  auto reader = mustOpen(path);
  ASSERT_TRUE(reader->openBag(bag).ok());
  ASSERT_TRUE(reader->selectOrder("CODORA"));
  EXPECT_FALSE(reader->seek("NUOVO")); // its pages are now in memory
  auto writer = mustOpen(path);
  ASSERT_TRUE(writer->openBag(bag).ok());
  for (const char *cod : {"NUOVO", "ALTRO"}) {
    ASSERT_TRUE(writer->append().ok());
    ASSERT_TRUE(writer->putString("COD", cod).ok());
    ASSERT_TRUE(writer->commit().ok());
    EXPECT_TRUE(reader->seek(cod)) << cod;
  }
  EXPECT_EQ(readBytes(bag).substr(8, 4), std::string("\x01\0\0\x02", 4));
}

TEST_F(Shared, ExclusiveAndSharedOpeningsExcludeEachOther) {
  struct Case {
    OpenMode held, wanted;
    bool ok;
  } cases[] = {
      {OpenMode::Shared, OpenMode::Exclusive, false},
      {OpenMode::SharedReadOnly, OpenMode::Exclusive, false},
      {OpenMode::Exclusive, OpenMode::Shared, false},
      {OpenMode::Exclusive, OpenMode::SharedReadOnly, false},
      {OpenMode::Exclusive, OpenMode::Exclusive, false},
      {OpenMode::Shared, OpenMode::SharedReadOnly, true},
      {OpenMode::Shared, OpenMode::Shared, true},
  };
  for (auto &c : cases) {
    Signal opened, done;
    pid_t kid = spawn([&] {
      auto o = Table::open(path, c.held);
      if (!o.ok())
        return false;
      opened.raise();
      done.wait();
      return true;
    });
    opened.wait();
    auto o = Table::open(path, c.wanted);
    EXPECT_EQ(o.ok(), c.ok) << static_cast<int>(c.held) << " then " << static_cast<int>(c.wanted);
    if (!c.ok) {
      EXPECT_FALSE(o.error.empty());
    }
    o.table.reset();
    done.raise();
    EXPECT_EQ(waitFor(kid), 0);
  }
  // Inside one process too, and the refusal ends when the holder closes.
  auto shared = mustOpen(path);
  EXPECT_FALSE(Table::open(path, OpenMode::Exclusive).ok());
  shared.reset();
  EXPECT_TRUE(Table::open(path, OpenMode::Exclusive).ok());
}

} // namespace

namespace {

TEST_F(Shared, RecordAndTableLocksHoldAgainstOtherProcesses) {
  {
    auto t = mustOpen(path);
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(t->append().ok());
    ASSERT_TRUE(t->commit().ok());
  }
  auto mine = mustOpen(path);
  ASSERT_TRUE(mine->lockRecord(2));
  ASSERT_TRUE(mine->lockRecord(2)); // again by its holder
  // What another workstation finds, as (record 2, record 3, whole table).
  auto probe = [&](bool rec2, bool rec3, bool whole) {
    pid_t kid = spawn([&] {
      auto o = Table::open(path); // a table locked whole still opens
      if (!o.ok())
        return false;
      return o.table->lockRecord(2) == rec2 && o.table->lockRecord(3) == rec3 && o.table->lockFile() == whole;
    });
    EXPECT_EQ(waitFor(kid), 0) << rec2 << rec3 << whole;
  };
  probe(false, true, false);
  mine->unlockRecord(2);
  probe(true, true, true);
  ASSERT_TRUE(mine->lockFile());
  probe(false, false, false);
  mine->unlockFile();
  probe(true, true, true);
}

} // namespace

namespace {

// What a peer holds, through our engine or as another program of the family
// would hold it directly on the file.
enum class Held { Record2, NextRecord, WholeTable, FlockExclusive, FlockShared, HeaderByte };

TEST_F(Shared, APeersLocksRefuseOurWritesAppendsAndExclusiveOpening) {
  {
    auto t = mustOpen(path);
    ASSERT_TRUE(t->openBag(bag).ok());
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(t->append().ok());
      ASSERT_TRUE(t->putString("COD", "R" + std::to_string(i + 1)).ok());
    }
    ASSERT_TRUE(t->commit().ok());
  }
  const std::string table0 = readBytes(path), bag0 = readBytes(bag);
  struct Case {
    Held held;
    bool write2, write3, append, exclusive; // whether each is allowed
  } cases[] = {
      {Held::Record2, false, true, true, false},
      {Held::NextRecord, true, true, false, false},
      {Held::WholeTable, false, false, false, false},
      {Held::FlockExclusive, false, false, false, false},
      {Held::FlockShared, true, true, true, false},
      {Held::HeaderByte, true, true, false, true},
  };
  const int wait = lockWaitMs();
  setLockWaitMs(200);
  for (auto &c : cases) {
    const std::string what = "peer holding case " + std::to_string(static_cast<int>(c.held));
    writeBytes(path, table0);
    writeBytes(bag, bag0);
    Signal holding, done;
    pid_t kid = spawn([&] {
      bool ok = false;
      std::unique_ptr<Table> t;
      int fd = -1;
      if (c.held == Held::Record2 || c.held == Held::NextRecord || c.held == Held::WholeTable) {
        auto o = Table::open(path);
        t = std::move(o.table);
        ok = t && (c.held == Held::Record2     ? t->lockRecord(2)
                   : c.held == Held::NextRecord ? t->lockRecord(4)
                                                : t->lockFile());
      } else {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (c.held == Held::HeaderByte) {
          struct flock fl {};
          fl.l_type = F_WRLCK;
          fl.l_whence = SEEK_SET;
          fl.l_start = static_cast<off_t>(Table::kHeaderLock);
          fl.l_len = 1;
          ok = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
        } else {
          ok = fd >= 0 && ::flock(fd, c.held == Held::FlockExclusive ? LOCK_EX : LOCK_SH) == 0;
        }
      }
      holding.raise();
      done.wait();
      if (fd >= 0)
        ::close(fd);
      return ok;
    });
    holding.wait();
    auto tryWrite = [&](uint32_t rec) {
      auto o = Table::open(path);
      if (!o.ok())
        return false;
      if (!o.table->goTo(rec) || !o.table->putString("COD", "TENTATIVO").ok())
        return false;
      Status s = o.table->commit();
      if (!s) {
        EXPECT_FALSE(s.text().empty());
      }
      return s.ok();
    };
    EXPECT_EQ(tryWrite(2), c.write2) << what << ", write to record 2";
    EXPECT_EQ(tryWrite(3), c.write3) << what << ", write to record 3";
    bool appended = false;
    {
      auto o = Table::open(path);
      if (o.ok() && o.table->openBag(bag).ok()) {
        Status s = o.table->append();
        if (s)
          s = o.table->putString("COD", "NUOVA");
        if (s)
          s = o.table->commit();
        appended = s.ok();
      }
    }
    EXPECT_EQ(appended, c.append) << what << ", append";
    EXPECT_EQ(Table::open(path, OpenMode::Exclusive).ok(), c.exclusive) << what << ", exclusive opening";
    done.raise();
    EXPECT_EQ(waitFor(kid), 0) << what;
    // A refused change wrote nothing.
    auto t = mustOpen(path);
    ASSERT_TRUE(t->goTo(2));
    EXPECT_EQ(RTrim(t->getString("COD")) == "TENTATIVO", c.write2) << what;
    ASSERT_TRUE(t->goTo(3));
    EXPECT_EQ(RTrim(t->getString("COD")) == "TENTATIVO", c.write3) << what;
    EXPECT_EQ(t->recCount(), c.append ? 4u : 3u) << what;
  }
  setLockWaitMs(wait);
  // The table with a bag says so in its header.
  EXPECT_EQ(static_cast<uint8_t>(readBytes(path)[28]) & 0x01, 0x01);
}

} // namespace

namespace {

// On a network mount every move holds the writer byte for reading and a
// save flushes the table before it lets the bag go; no flock is taken.
TEST_F(Shared, OnANetworkMountMovesWaitForAWriterAndSavesFlush) {
  setAssumeNetworkMount(true);
  const int wait = lockWaitMs();
  setLockWaitMs(200);
  {
    auto t = mustOpen(path);
    ASSERT_TRUE(t->openBag(bag).ok());
    resetIoCounts();
    ASSERT_TRUE(t->append().ok());
    ASSERT_TRUE(t->putString("COD", "R1").ok());
    ASSERT_TRUE(t->commit().ok());
    EXPECT_GE(ioCounts().syncs, 1u);
    EXPECT_EQ(ioCounts().flocks, 0u);

    // A peer halfway through a change holds the writer byte: our moves wait
    // for it, and give up with a message rather than read around it.
    Signal holding, done;
    pid_t kid = spawn([&] {
      const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = static_cast<off_t>(Table::kWriterLock);
      fl.l_len = 1;
      const bool ok = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
      holding.raise();
      done.wait();
      return ok;
    });
    holding.wait();
    ASSERT_TRUE(t->selectOrder("CODORA"));
    t->goTop();
    EXPECT_TRUE(t->eof());
    EXPECT_NE(t->lastError().find("occupata"), std::string::npos) << t->lastError();
    EXPECT_FALSE(t->seek("R1"));
    done.raise();
    EXPECT_EQ(waitFor(kid), 0);
    EXPECT_TRUE(t->seek("R1"));
  }
  setLockWaitMs(wait);
  setAssumeNetworkMount(false);
}

} // namespace

namespace {

// The file calls of a shared scan and of shared seeks, exactly: in a read
// transaction one lock of the bag and one check of its counter serve a run
// of moves, so each row costs its one record read.
TEST_F(Shared, AReadTransactionReadsEachRowOnceAndLocksOncePerRun) {
  constexpr uint32_t kRows = 1000;
  {
    auto t = mustOpen(path, OpenMode::Exclusive);
    ASSERT_TRUE(t->openBag(bag).ok());
    for (uint32_t i = 0; i < kRows; ++i) {
      ASSERT_TRUE(t->append().ok());
      ASSERT_TRUE(t->putString("COD", PadL(std::to_string(i), 6, '0')).ok());
      ASSERT_TRUE(t->putString("ORA", "08:00").ok());
    }
    ASSERT_TRUE(t->commit().ok());
  }
  auto t = mustOpen(path);
  ASSERT_TRUE(t->openBag(bag).ok());
  ASSERT_TRUE(t->selectOrder("CODORA"));
  auto scan = [&] {
    Table::ReadTransaction rt(*t);
    uint32_t n = 0;
    for (t->goTop(); !t->eof(); t->skip(1))
      ++n;
    return n;
  };
  ASSERT_EQ(scan(), kRows); // the index pages are in memory from here on
  resetIoCounts();
  ASSERT_EQ(scan(), kRows);
  // goTop, 999 skips and the skip past the end: 1001 moves in runs of 256.
  const uint64_t runs = (kRows + 1 + Bag::kHeldSections - 1) / Bag::kHeldSections;
  IoCounts c = ioCounts();
  EXPECT_EQ(c.reads, kRows + runs);  // each row once, the counter once a run
  EXPECT_EQ(c.locks, 3 * runs);      // the waiting-writer look, the lock, its release
  EXPECT_EQ(c.writes + c.syncs + c.flocks, 0u);

  auto seeks = [&] {
    Table::ReadTransaction rt(*t);
    for (uint32_t i = 0; i < 200; ++i)
      ASSERT_TRUE(t->seek(PadL(std::to_string(i * 5), 6, '0')));
  };
  seeks();
  resetIoCounts();
  seeks();
  c = ioCounts();
  EXPECT_EQ(c.reads, 200u + 1u);
  EXPECT_EQ(c.locks, 3u);

  // Outside a transaction a seek takes no lock: the bag's counter is read
  // from a mapping of the file, and one look at the lock once the entry and
  // its record are read confirms that no writer came by.
  auto singleSeeks = [&] {
    for (uint32_t i = 0; i < 200; ++i)
      ASSERT_TRUE(t->seek(PadL(std::to_string(i * 5), 6, '0')));
  };
  singleSeeks();
  resetIoCounts();
  singleSeeks();
  c = ioCounts();
  EXPECT_EQ(c.reads, 200u);
  EXPECT_EQ(c.locks, 200u);
  EXPECT_EQ(c.writes + c.syncs + c.flocks, 0u);
  // A skip alike.
  t->goTop();
  resetIoCounts();
  for (int i = 0; i < 200; ++i)
    t->skip(1);
  c = ioCounts();
  EXPECT_EQ(t->recNo(), 201u);
  EXPECT_EQ(c.reads, 200u);
  EXPECT_EQ(c.locks, 200u);

  // Without a transaction nothing stays locked between moves: another
  // process can write at once.
  t->goTop();
  pid_t kid = spawn([&] {
    setLockWaitMs(100);
    auto o = Table::open(path);
    return o.ok() && o.table->openBag(bag).ok() && o.table->goTo(1) &&
           o.table->putString("ORA", "09:00").ok() && o.table->commit().ok();
  });
  EXPECT_EQ(waitFor(kid), 0);
}

} // namespace

namespace {

// Only network and user-space file systems go without flock; every local
// kind, whatever its name, takes it.
TEST(FileSystems, OnlyTheRemoteKindsAreTakenAsNetworkMounts) {
  const struct {
    const char *name;
    uint32_t magic;
    bool local;
  } cases[] = {
      {"nfs", 0x6969, false},          {"smbfs", 0x517B, false},      {"cifs", 0xFF534D42, false},
      {"smb2", 0xFE534D42, false},     {"fuse, fuseblk", 0x65735546, false},
      {"afs", 0x5346414F, false},      {"kafs", 0x6B414653, false},   {"coda", 0x73757245, false},
      {"9p", 0x01021997, false},       {"ceph", 0x00C36400, false},   {"ncp", 0x564C, false},
      {"lustre", 0x0BD00BD0, false},   {"ext4", 0xEF53, true},        {"xfs", 0x58465342, true},
      {"btrfs", 0x9123683E, true},     {"tmpfs", 0x01021994, true},   {"overlayfs", 0x794C7630, true},
      {"zfs", 0x2FC12FC1, true},       {"f2fs", 0xF2F52010, true},    {"vfat", 0x4D44, true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(localFileSystemType(c.magic), c.local) << c.name;
}

// On an overlay mount (where one can be made) a shared opening holds flock,
// so another program's exclusive flock is refused. The mount lives in a
// child's own mount namespace and goes with it.
TEST(FileSystems, ATableOnAnOverlayMountTakesFlock) {
  ScratchDir dir;
  for (const char *sub : {"lower", "upper", "work", "m"})
    ASSERT_EQ(::mkdir(dir.path(sub).c_str(), 0700), 0);
  const pid_t kid = ::fork();
  if (kid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      ::_exit(77);
    const std::string options =
        "lowerdir=" + dir.path("lower") + ",upperdir=" + dir.path("upper") + ",workdir=" + dir.path("work");
    if (::mount("overlay", dir.path("m").c_str(), "overlay", 0, options.c_str()) != 0)
      ::_exit(77);
    const std::string path = dir.path("m") + "/t.qmx";
    if (!createTable(path, {{"COD", 'C', 10, 0}}).ok())
      ::_exit(2);
    auto o = Table::open(path);
    if (!o.ok())
      ::_exit(3);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool refused = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::_exit(refused ? 0 : 1);
  }
  const int rc = waitFor(kid);
  if (rc == 77)
    GTEST_SKIP() << "no overlay mount can be made here";
  EXPECT_EQ(rc, 0) << "the shared opening on overlayfs took no flock";
}

} // namespace
