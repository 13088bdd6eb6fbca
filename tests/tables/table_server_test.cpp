#include "platform/clock.h"
#include "platform/dbf/dbf_test_util.h"
#include "platform/fsutil.h"
#include "platform/outside/messages.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "support/data_folder.h"
#include "support/fixed_clock.h"
#include "support/message_recorder.h"
#include "tables/TableDecls.h"
#include "tables/TableServer.h"
#include "tools/mkdata/DataFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

using namespace vdz;
using namespace vdz::tables;
namespace fs = std::filesystem;

namespace {

// A demo data folder made by the data-folder creator, the globals pointing
// at it, time fixed and the open checks' waits moving that time instead of
// sleeping.
class TablesFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(folder_.create(true, &clock_), "");
    // Count the open checks' waits as they move the fixed time.
    setOpenCheckSleep([this](int ms) {
      slept_ += ms;
      clock_.advanceSeconds(ms / 1000.0);
    });
  }

  std::string arc(const std::string &name) const { return G().DIRARC + name; }

  clock::ScopedFixedClock clock_{{Date::fromYmd(2026, 3, 2), 9, 0, 0}};
  vdz::testing::ScratchDataFolder folder_;
  outside::ScopedRecorder messages_;
  int slept_ = 0;
};

const char *kLead = " sembra corrotto o mancante !\rAVVIARE LA MANUTENZIONE.\r\r"
                    "Se il problema si ripete, rivolgersi al centro di assistenza.";

} // namespace

TEST_F(TablesFixture, EveryTableOpensOnItsFirstOrderAtItsFirstRecord) {
  for (const auto &decl : allTables()) {
    TableServer t(decl, tableFolders());
    ASSERT_TRUE(t.isOpen()) << decl.name << ": " << t.openError();
    EXPECT_EQ(t.currentOrder(), decl.hasIndex() ? decl.orders.front().tag : std::string()) << decl.name;
    // Each declared field is in the file with the declared type and width.
    for (const auto &f : decl.fields) {
      const int i = t.engine()->fieldIndex(f.name);
      ASSERT_GE(i, 0) << decl.name << "." << f.name;
      EXPECT_EQ(t.engine()->field(size_t(i)).type, f.type) << decl.name << "." << f.name;
      EXPECT_EQ(t.engine()->field(size_t(i)).width, f.width) << decl.name << "." << f.name;
    }
  }
  EXPECT_TRUE(messages_.entries().empty());
  EXPECT_EQ(slept_, 0);
  // The session table lives in the data folder itself.
  EXPECT_TRUE(fs::exists(G().DIRMAIN + "guses.qmx"));
  EXPECT_FALSE(fs::exists(G().DIRARC + "guses.qmx"));
}

TEST_F(TablesFixture, GoodOpenStandsOnTheFirstKey) {
  MACCOP m(tableFolders());
  EXPECT_EQ(m.get("NOME"), PadR("BIANCHI LUCIA", 35));
  FESTE f(tableFolders());
  EXPECT_EQ(f.get("DATA"), "01/01");
  EXPECT_TRUE(f.selectOrder("vdata"));
  f.goBottom();
  EXPECT_EQ(f.get("DATA"), "26/12");
}

TEST_F(TablesFixture, OpenCheckTextsForMissingFilesAfterFiveSeconds) {
  struct Case {
    const char *remove; // file in the archive folder
    const char *table;
    const char *text;
  };
  // A table file at fault is named with its path and the reason; the bag
  // keeps the index text.
  const std::string missing = " non è utilizzabile:\rimpossibile aprire ";
  const std::string tail = "\rAVVIARE LA MANUTENZIONE.\r\rSe il problema si ripete, rivolgersi al centro di assistenza.";
  const Case cases[] = {
      {"oper.qmx", "OPER", "Il file dati OPER"}, // no orders
      {"rep.qmx", "REP", "Il file dati REP"},   // indexed table: the table, not its bag
      {"rep.cdx", "REP", "Il file indice REP"}, // the bag alone
      {"commesse.cdx", "COMMESSE", "Il file indice COMMESSE"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.remove);
    const std::string path = arc(c.remove), keep = path + ".keep";
    fs::rename(path, keep);
    const std::string shown = fsutil::resolve(G().DIRARC, findTable(c.table)->fileName); // as the open names it
    messages_.clear();
    slept_ = 0;
    { TableServer t(*findTable(c.table), tableFolders()); }
    fs::rename(keep, path);
    ASSERT_EQ(messages_.entries().size(), 1u);
    EXPECT_EQ(messages_.entries()[0].kind, outside::MessageRecorder::Kind::Error);
    const std::string &text = messages_.entries()[0].text;
    if (path.ends_with(".qmx")) {
      EXPECT_EQ(text.rfind(std::string(c.text) + missing + shown + ": ", 0), 0u) << text;
      EXPECT_TRUE(text.ends_with(tail)) << text;
    } else {
      EXPECT_EQ(text, std::string(c.text) + kLead);
    }
    EXPECT_GE(slept_, 4500);
    EXPECT_LE(slept_, 5500);
  }
}

TEST_F(TablesFixture, NoIndexTextWhileTheIndexRebuildRuns) {
  fs::rename(arc("rep.cdx"), arc("rep.cdx.keep"));
  G().INRICIND = true;
  {
    REP t(tableFolders());
    EXPECT_TRUE(t.isOpen());
  }
  G().INRICIND = false;
  EXPECT_TRUE(messages_.entries().empty());
  fs::rename(arc("rep.cdx.keep"), arc("rep.cdx"));
}

TEST_F(TablesFixture, TagsSelectWithoutRegardToCaseAndFailedOpenRefusesWrites) {
  CONTR c(tableFolders());
  EXPECT_TRUE(c.selectOrder("CodCon"));
  EXPECT_TRUE(c.selectOrder("tdes"));
  EXPECT_FALSE(c.selectOrder("NOSUCH"));

  fs::rename(arc("ditt.qmx"), arc("ditt.qmx.keep"));
  DITT d(tableFolders());
  EXPECT_FALSE(d.isOpen());
  EXPECT_TRUE(d.eof());
  EXPECT_EQ(d.get("DITTA"), "");
  EXPECT_FALSE(d.append());
  EXPECT_FALSE(d.put("DITTA", "X"));
  fs::rename(arc("ditt.qmx.keep"), arc("ditt.qmx"));
}

TEST_F(TablesFixture, IndependentReaderSeesTheCreatorsTablesAndBagsInOurOrder) {
  using dbf::testing::indexDump;
  using dbf::testing::runCommand;
  if (runCommand("command -v index_dump").empty() || runCommand("command -v dbf_dump").empty())
    GTEST_SKIP() << "index_dump/dbf_dump not installed";
  for (const auto &decl : allTables()) {
    SCOPED_TRACE(decl.name);
    TableServer t(decl, tableFolders());
    const std::string file = (decl.folder == Folder::Main ? G().DIRMAIN : G().DIRARC) + Lower(decl.fileName);
    // dbf_dump prints one line per record.
    const std::string rows = runCommand("dbf_dump --fs '|' '" + file + "' 2>&1");
    EXPECT_EQ(size_t(std::count(rows.begin(), rows.end(), '\n')), t.recCount()) << rows;
    const std::string bag = G().DIRARC + Lower(decl.bagName()) + ".cdx";
    for (const auto &o : decl.orders) {
      std::vector<std::pair<std::string, uint32_t>> theirs;
      for (auto &[key, rec] : indexDump(bag, o.tag))
        theirs.emplace_back(textcodec::toUtf8(key), rec);
      std::vector<std::pair<std::string, uint32_t>> ours;
      for (const auto &[key, rec] : t.engine()->orderEntries(o.tag))
        ours.emplace_back(dbf::testing::rtrim(key), rec);
      // The reader lists entries as stored, which a descending order is
      // walked backwards from.
      if (!o.ascending)
        std::reverse(ours.begin(), ours.end());
      EXPECT_FALSE(ours.empty() && t.recCount() > 0) << o.tag;
      EXPECT_EQ(theirs, ours) << o.tag;
    }
  }
}
