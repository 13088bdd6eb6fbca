// The index rebuild on a demonstration data folder: orders as the
// independent reader lists them, deleted rows packed away, busy tables
// named, and the token, the flag and the locks free on every path.
#include "maintenance/Reindex.h"
#include "maint_fixture.h"

#include "platform/fsutil.h"
#include "platform/xbase.h"
#include "support/crash.h"
#include "support/dbf_files.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace vdz;
using namespace vdz::testing;
using outside::MessageRecorder;

namespace {

// Resolves the table's declared file name inside the data folder G().DIRARC, so the tests open the
// same file the rebuild works on.
std::string tablePath(const std::string &name) {
  return fsutil::resolve(G().DIRARC, tables::findTable(name)->fileName);
}
// The bag is the file named by bagName() plus ".cdx", in the same folder as its table.
std::string bagPath(const std::string &name) {
  return fsutil::resolve(G().DIRARC, tables::findTable(name)->bagName() + ".cdx");
}

// Counts deleted rows straight from the raw file, apart from any engine or index, so a pack shows
// as a drop in this count.
size_t deletedRows(const std::string &name) {
  const auto raw = testsupport::readRawTable(tablePath(name));
  return static_cast<size_t>(std::count_if(raw.rows.begin(), raw.rows.end(), [](auto &r) { return r.deleted; }));
}

// Live rows of the lock table: the locks held by anyone.
size_t lockRows() {
  // Opened shared and read-only, so the count does not itself take the lock table away from a run
  // or another workstation.
  tables::LOCK t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  size_t n = 0;
  // Walks every row from the top until eof and counts those whose field F, trimmed, is not blank.
  for (t.selectOrder(size_t(0)) ? t.goTop() : t.goTop(); !t.eof(); t.skip(1))
    n += !AllTrim(t.get("F")).empty();
  return n;
}

// Every test starts with three MOPERS records, the second deleted, and one deleted OPER record, so
// a pack or its absence can be seen.
class Reindex : public MaintFolder {
protected:
  void SetUp() override {
    MaintFolder::SetUp();
    // Three punches give MOPERS records 1 to 3; deleting record 2 leaves records 1 and 3 live, the
    // pair later tests compare against.
    punch("ROSSI MARIO", "04/03/2024", "08:00");
    punch("ROSSI MARIO", "04/03/2024", "12:00");
    punch("ROSSI MARIO", "04/03/2024", "13:00");
    deleteRecord("MOPERS", 2);
    deleteRecord("OPER", 1);
    // The baseline of one deleted row per table is checked here, so the later expectations of 0 or
    // 1 measure only what the rebuild did.
    ASSERT_EQ(deletedRows("mopers"), 1u);
    ASSERT_EQ(deletedRows("oper"), 1u);
  }
  // A failing ASSERT in this helper returns from the helper only, and the calling test goes on.
  void deleteRecord(const std::string &table, uint32_t recno) {
    tables::TableServer t(*tables::findTable(table), tableFolders());
    ASSERT_TRUE(t.goTo(recno));
    ASSERT_TRUE(t.deleteRecord().ok());
    // The close is checked so that the deletion mark is on disk before the raw reader counts it.
    ASSERT_TRUE(t.close().ok());
  }
  // Nothing of the run is left held.
  void expectAllFree(size_t othersLocks = 0) {
    // After a run, its token must be released, the INRICIND flag cleared, and the lock table must
    // hold only the locks others still keep, such as the 2 taken in the busy test.
    EXPECT_EQ(token(), "");
    EXPECT_FALSE(G().INRICIND);
    EXPECT_EQ(lockRows(), othersLocks);
  }
  // Appended to every busy-table error, as the texts of both busy tests show.
  const std::string tail = "\rla ricostruzione dell' indice è fallita !!\rAVVIARE di nuovo la MANUTENZIONE prima di lavorare.";
};

TEST_F(Reindex, EveryOrderIsBuiltInTheEnginesOrderAndDeletedRowsGoExceptInTablesWithoutBag) {
  const ReindexOutcome r = CREAINDICI();
  ASSERT_TRUE(r.ok());
  // The demonstration folder yields 14 rebuilt tables; the busy tests expect fewer by the number
  // of tables held.
  EXPECT_EQ(r.rebuilt.size(), 14u);
  EXPECT_TRUE(messages.entries().empty());
  // Each order of each indexed table is checked entry by entry against the independent reader of
  // the bag on disk, not only by its size.
  for (const tables::DEFARCHIVIO &row : tables::FILEAPP()) {
    if (!row.hasIndex)
      continue;
    const tables::TableDecl &decl = *tables::findTable(row.name);
    tables::TableServer t(decl, tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    ASSERT_TRUE(t.isOpen()) << row.name;
    for (const tables::OrderDecl &o : decl.orders) {
      auto engine = t.engine()->orderEntries(o.tag);
      if (!o.ascending)
        std::reverse(engine.begin(), engine.end()); // stored ascending, walked backwards
      const auto reader = dbf::testing::indexDump(bagPath(row.name), o.tag);
      // Sizes are compared first so that the loop below never reads past either list.
      ASSERT_EQ(reader.size(), engine.size()) << row.name << " " << o.tag;
      for (size_t i = 0; i < reader.size(); ++i)
        EXPECT_EQ(reader[i].second, engine[i].second) << row.name << " " << o.tag << " entry " << i;
    }
  }
  // MOPERS has a bag, so its rebuild also packed away the row deleted in SetUp.
  EXPECT_EQ(deletedRows("mopers"), 0u);
  EXPECT_EQ(deletedRows("oper"), 1u); // no bag: neither rebuilt nor packed
  EXPECT_TRUE(tables::CAAS(tableFolders()).engine() != nullptr);

  // The progress window must have been both shown and destroyed; it carries a caption only for
  // tables with a bag, so OPER gets none.
  const ProgressRecord &w = progress.last();
  EXPECT_TRUE(w.shown && w.destroyed);
  // The caption joins DIRARC and the table name with no separator between them.
  EXPECT_NE(std::find(w.captions.begin(), w.captions.end(), "Ricostruzione indice " + G().DIRARC + "caas"),
            w.captions.end());
  EXPECT_EQ(std::find(w.captions.begin(), w.captions.end(), "Ricostruzione indice " + G().DIRARC + "oper"),
            w.captions.end());
  EXPECT_NE(std::find(w.messages.begin(), w.messages.end(), "Creazione ordine TIPCO"), w.messages.end());
  expectAllFree();
}

TEST_F(Reindex, ATableOpenOnAnotherWorkstationIsNamedAndTheOthersAreRebuilt) {
  // The static, never-deleted object keeps ROVU open after the lambda returns; the lambda reports
  // whether the open succeeded.
  OtherWorkstation other([] {
    static tables::ROVU *held = new tables::ROVU(tableFolders());
    return held->isOpen();
  });
  ASSERT_TRUE(other.ready());
  const ReindexOutcome r = CREAINDICI();
  // The busy list carries the lower-case name with its "[S] " prefix, while the error text gives
  // it upper case.
  EXPECT_EQ(r.busy, std::vector<std::string>{"[S] rovu"});
  EXPECT_EQ(messages.texts(MessageRecorder::Kind::Error),
            std::vector<std::string>{"L' archivio [S] ROVU è occupato," + tail});
  // One busy table does not stop the rest: MOPERS is still rebuilt and packed.
  EXPECT_NE(std::find(r.rebuilt.begin(), r.rebuilt.end(), "mopers"), r.rebuilt.end());
  EXPECT_EQ(deletedRows("mopers"), 0u);
  expectAllFree();
}

TEST_F(Reindex, TablesLockedByAnotherOperatorAreListedTogether) {
  // Record locks taken on MOPERS and ROVU under another operator and workstation make both tables
  // busy without holding their files open.
  OtherWorkstation other([] {
    actAs("ROSSI", "PC2");
    return outside::BFile("mopers", 10, 1, "TEST") && outside::BFile("rovu", 10, 1, "TEST");
  });
  ASSERT_TRUE(other.ready());
  const ReindexOutcome r = CREAINDICI();
  // The busy list puts ROVU before MOPERS, whatever the order the locks were taken in, and one
  // error text names both.
  EXPECT_EQ(r.busy, (std::vector<std::string>{"rovu", "mopers"}));
  EXPECT_EQ(messages.texts(MessageRecorder::Kind::Error),
            std::vector<std::string>{"Gli archivi :\r- ROVU,\r- MOPERS,\rsono occupati," + tail});
  // A busy table is neither rebuilt nor packed, so 12 of 14 are rebuilt; the other operator's 2
  // locks are still expected in the lock table.
  EXPECT_EQ(deletedRows("mopers"), 1u);
  EXPECT_EQ(r.rebuilt.size(), 12u);
  expectAllFree(2);
}

TEST_F(Reindex, AnotherOperatorsTokenStopsEverything) {
  // A token held by another operator must stop the run before it touches anything: nothing is
  // rebuilt or packed, one warning names the holder, the token is kept and the flag is never
  // raised.
  ASSERT_TRUE(FILEINI(G().INIDATI).WRITESTRING(ini::kTotLo, "5ROSSI"));
  const ReindexOutcome r = CREAINDICI();
  EXPECT_FALSE(r.ran);
  EXPECT_TRUE(r.rebuilt.empty());
  ASSERT_EQ(messages.texts(MessageRecorder::Kind::Warning).size(), 1u);
  EXPECT_NE(messages.texts(MessageRecorder::Kind::Warning)[0].find("ROSSI"), std::string::npos);
  EXPECT_EQ(deletedRows("mopers"), 1u);
  EXPECT_EQ(token(), "5ROSSI");
  EXPECT_FALSE(G().INRICIND);
}

// A table whose header counts records its file lacks (over-counted, or cut
// inside a record) keeps every whole record and is told in a warning; one
// that cannot be opened for another reason is named with that reason, never
// as busy.
TEST_F(Reindex, AHeaderCountingMissingRecordsIsRepairedAndOtherFaultsNamed) {
  const std::string path = tablePath("mopers");
  const std::string good = dbf::testing::readBytes(path);
  const std::vector<std::string> live = testsupport::readRawTable(path).live(); // records 1 and 3
  ASSERT_EQ(live.size(), 2u);
  // In the xBase header the header length and the record length are little-endian 16-bit fields at
  // offsets 8 and 10.
  const uint32_t headerLen = static_cast<unsigned char>(good[8]) | static_cast<unsigned char>(good[9]) << 8;
  const uint32_t recLen = static_cast<unsigned char>(good[10]) | static_cast<unsigned char>(good[11]) << 8;
  const std::vector<tables::DEFARCHIVIO> all = tables::FILEAPP();
  // The single MOPERS entry is passed to CREAINDICI so each case works on that table alone.
  const auto row = *std::find_if(all.begin(), all.end(), [](const tables::DEFARCHIVIO &r) { return r.name == "mopers"; });
  const struct {
    const char *what;
    std::function<void(std::string &)> harm;
    std::vector<std::string> kept; // empty: the table is refused
    std::string says;
  } cases[] = {
      {"over-counted", [](std::string &s) { s[4] = 5; }, live,
       "Archivio MOPERS: l'intestazione di " + path + " dichiarava 5 record, il file ne contiene 3 interi. "
       "L'intestazione ora conta 2 record."},
      {"cut inside the last record", [&](std::string &s) { s.resize(headerLen + 2 * recLen + 7); }, {live[0]},
       "Archivio MOPERS: l'intestazione di " + path + " dichiarava 3 record, il file ne contiene 2 interi; "
       "il record 3, troncato (7 byte su " + std::to_string(recLen) + "), è scartato. L'intestazione ora conta 1 record."},
      {"header length beyond the file", [](std::string &s) { s[8] = s[9] = '\xFF'; }, {},
       "Impossibile ricostruire l'indice di MOPERS: intestazione di " + path + " danneggiata"},
  };
  // Each case starts again from the good bytes, so the damage does not build up from one case to
  // the next.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.harm(bytes);
    dbf::testing::writeBytes(path, bytes);
    // Messages are cleared so each case's expectations see only its own warning or error.
    messages.clear();
    const ReindexOutcome r = CREAINDICI({row});
    // In none of the three cases is the table called busy.
    EXPECT_TRUE(r.busy.empty());
    if (c.kept.empty()) {
      EXPECT_EQ(r.failed, std::vector<std::string>{"mopers"});
      EXPECT_EQ(messages.texts(MessageRecorder::Kind::Error), std::vector<std::string>{c.says});
      // A refused table is left on disk byte for byte as it was found.
      EXPECT_EQ(dbf::testing::readBytes(path), bytes);
    } else {
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(r.repaired, std::vector<std::string>{c.says});
      EXPECT_EQ(messages.texts(MessageRecorder::Kind::Warning), std::vector<std::string>{c.says});
      EXPECT_TRUE(messages.texts(MessageRecorder::Kind::Error).empty());
      // The repaired table must agree with its new bag, and its live rows must be exactly those
      // the case keeps.
      const auto chk = testsupport::checkTable(path, bagPath("mopers"), {});
      EXPECT_TRUE(chk.problems.empty()) << chk.problems.front();
      EXPECT_EQ(chk.raw.live(), c.kept);
    }
    expectAllFree();
  }
}

// The lock table, its bag lost in each way, is rebuilt first: no table is
// called busy for want of it, and locks are granted again afterwards.
TEST_F(Reindex, TheLockTableIsRebuiltWhateverHappenedToItsBag) {
  const std::string lockTable = G().DIRARC + "lock.qmx", lockBag = G().DIRARC + "lock.cdx";
  const struct {
    const char *what;
    std::function<void()> harm;
  } cases[] = {
      {"bag missing", [&] { std::filesystem::remove(lockBag); }},
      {"bag damaged", [&] {
         std::string b = dbf::testing::readBytes(lockBag);
         std::fill(b.begin() + 1024, b.begin() + 1536, '\xA5'); // the list of orders
         dbf::testing::writeBytes(lockBag, b);
       }},
      {"bag and its damage mark", [&] {
         std::filesystem::remove(lockBag);
         std::ofstream(lockTable + ".dmg") << "indice danneggiato";
       }},
      {"table and bag missing", [&] {
         std::filesystem::remove(lockTable);
         std::filesystem::remove(lockBag);
       }},
  };
  // The damage is not undone between cases: each case relies on the rebuild of the case before it
  // to have restored the lock table and its bag.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    c.harm();
    // This confirms the damage took effect: with the lock table out of use, no record lock can be
    // granted.
    ASSERT_FALSE(outside::BFile("mopers", 10, 1, "TEST")); // the lock table is out of use
    messages.clear();
    const ReindexOutcome r = CREAINDICI();
    // On failure, the first busy name, if there is one, is printed.
    EXPECT_TRUE(r.ok()) << (r.busy.empty() ? "" : r.busy.front());
    EXPECT_EQ(r.rebuilt.size(), 14u);
    // The lock table must be the first one rebuilt, so no other table is held up for want of it.
    EXPECT_EQ(r.rebuilt.front(), "lock");
    EXPECT_TRUE(messages.texts(MessageRecorder::Kind::Error).empty());
    // The rebuild removes the damage mark and leaves a bag in place.
    EXPECT_FALSE(std::filesystem::exists(lockTable + ".dmg"));
    EXPECT_TRUE(std::filesystem::exists(lockBag));
    bool took = false;
    // A lock is granted again and then released, so expectAllFree finds no lock rows left.
    EXPECT_TRUE(outside::BFile("mopers", 10, 1, "TEST", &took));
    EXPECT_TRUE(took && outside::UFile("mopers"));
    expectAllFree();
  }
}

// Only another program that holds the lock table open makes it busy.
TEST_F(Reindex, TheLockTableIsBusyOnlyWhileAnotherProgramHoldsIt) {
  {
    // The static, never-deleted object keeps the lock table open while the other workstation
    // lives; it ends with this block.
    OtherWorkstation other([] {
      static tables::LOCK *held = new tables::LOCK(tableFolders());
      return held->isOpen();
    });
    ASSERT_TRUE(other.ready());
    const ReindexOutcome r = CREAINDICI();
    EXPECT_EQ(r.busy, std::vector<std::string>{"[S] lock"});
    // With LOCK busy, 13 of the 14 tables are still rebuilt.
    EXPECT_EQ(r.rebuilt.size(), 13u);
  }
  // Once the holder is gone, a full run succeeds again.
  EXPECT_TRUE(CREAINDICI().ok());
  expectAllFree();
}

// A bag is made under its table's name, lower case beside a lower-case
// table, whether it was missing or spelled otherwise; an old spelling goes.
TEST_F(Reindex, ARebuiltBagIsNamedLikeItsTable) {
  const std::string lower = G().DIRARC + "mopers.cdx", upper = G().DIRARC + "MOPERS.cdx";
  const std::vector<tables::DEFARCHIVIO> all = tables::FILEAPP();
  const auto row = *std::find_if(all.begin(), all.end(), [](const tables::DEFARCHIVIO &r) { return r.name == "mopers"; });
  const struct {
    const char *what;
    std::function<void()> harm;
  } cases[] = {
      {"missing", [&] { std::filesystem::remove(lower); }},
      {"upper case", [&] { std::filesystem::rename(lower, upper); }},
      {"upper case and damaged", [&] {
         std::filesystem::rename(lower, upper);
         std::string b = dbf::testing::readBytes(upper);
         b.resize(700);
         dbf::testing::writeBytes(upper, b);
       }},
  };
  // The cases run in sequence: each renames or removes the lower-case bag left by the rebuild
  // before it.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    c.harm();
    ASSERT_TRUE(CREAINDICI({row}).ok());
    std::vector<std::string> bags;
    // Names are compared upper-cased, so both spellings are collected even where the file system
    // tells case apart; exactly one, lower case, may remain.
    for (const auto &e : std::filesystem::directory_iterator(G().DIRARC))
      if (Upper(e.path().filename().string()) == "MOPERS.CDX")
        bags.push_back(e.path().filename().string());
    EXPECT_EQ(bags, std::vector<std::string>{"mopers.cdx"});
    // The CODATA order holds the 2 live rows left after the first case's pack.
    EXPECT_EQ(dbf::testing::indexDump(lower, "CODATA").size(), 2u);
    tables::MOPERS t(tableFolders());
    EXPECT_TRUE(t.isOpen() && t.bagFailure().empty()) << t.bagFailure();
  }
}

TEST_F(Reindex, ARunKilledMidwayLeavesEveryTableReadableWithItsOldOrNewBag) {
  // Runs in a child process; only a completed, successful rebuild acknowledges "done".
  auto body = [](const testsupport::Ack &ack, std::string &why) {
    const ReindexOutcome r = CREAINDICI();
    if (!r.ok()) {
      why = "rebuild incomplete";
      return false;
    }
    ack("done");
    return true;
  };
  // A whole run measures how long the kills may wait.
  const auto start = std::chrono::steady_clock::now();
  {
    auto copy = testsupport::runChild(body);
    ASSERT_TRUE(copy.finished) << copy.failure;
  }
  // The time of the uninterrupted run, in microseconds.
  const long whole =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  // Each trial adds a punch and deletes record 1, so every rebuild has a row to pack; the second
  // value grows with the trial, e.g. for a whole run of 8000 µs it is 2000, 4000 and 6000 µs.
  for (int trial = 1; trial <= 3; ++trial) {
    punch("VERDI LUCA", "05/03/2024", "08:0" + std::to_string(trial));
    deleteRecord("MOPERS", 1);
    const auto run = testsupport::runChild(body, {0, whole * trial / 4});
    // Either outcome is accepted; what matters is the state left on disk.
    EXPECT_TRUE(run.killed || run.finished) << run.failure;
    // Whatever moment the kill came at, every indexed table must agree with its bag and have at
    // least one order.
    for (const tables::DEFARCHIVIO &row : tables::FILEAPP()) {
      if (!row.hasIndex)
        continue;
      const auto chk = testsupport::checkTable(tablePath(row.name), bagPath(row.name), {});
      EXPECT_TRUE(chk.problems.empty()) << "trial " << trial << " " << row.name << ": " << chk.problems.front();
      EXPECT_FALSE(chk.tags.empty()) << row.name;
    }
  }
  // The killed run's token is stale: the next rebuild takes it over and ends clean.
  ASSERT_TRUE(CREAINDICI().ok());
  // The final run must also free the token, the flag and every lock.
  expectAllFree();
}

} // namespace
