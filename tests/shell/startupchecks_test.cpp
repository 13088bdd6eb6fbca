// The start-up checks on a data folder made by the data-folder creator:
// missing tables, index bags and font files, and the offer to send the
// error logs of a previous session.
#include "shell/startup/StartupChecks.h"
#include "support/files.h"

#include "platform/clock.h"
#include "platform/outside/messages.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "support/fixed_clock.h"
#include "support/message_recorder.h"
#include "support/scratch.h"
#include "tables/TableList.h"
#include "tools/mkdata/DataFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace vdz;
using Kind = outside::MessageRecorder::Kind;
namespace fs = std::filesystem;

namespace {

using vdz::testing::readAll;

void writeAll(const std::string &path, const std::string &data) { std::ofstream(path, std::ios::binary) << data; }

class StartupChecks : public ::testing::Test {
protected:
  void SetUp() override {
    saved = G();
    const std::string tmpl = vdz::testing::makeScratchFolder("vdz-checks");
    ASSERT_FALSE(tmpl.empty());
    root = tmpl + "/";
    fs::create_directories(root + "prog");
    ASSERT_EQ(mkdata::createDataFolder({root + "data/", root + "prog/", false}), "");
    G() = Globals{};
    setProgramFolder(G(), root + "prog/");
    setDataFolder(G(), root + "data/");
    G().NOMEOPER = "ROSSI";
    G().NOMEINST = "Ditta Bianchi";
    for (const std::string &f : fontFiles())
      writeAll(G().DIRPROG + f + ".ftb", "x");
  }
  void TearDown() override {
    G() = saved;
    fs::remove_all(root);
  }

  // rovu.log without time stamps.
  std::vector<std::string> logLines() { return vdz::testing::rovuLogLines(G().DIRMAIN); }

  Globals saved;
  std::string root;
  outside::ScopedRecorder rec;
  const int owner = 0;
};

} // namespace

TEST_F(StartupChecks, CompleteInstallationSaysNothing) {
  TESTDBF(&owner);
  TESTFONT(&owner);
  TESTERROR(&owner);
  EXPECT_TRUE(rec.entries().empty());
  EXPECT_FALSE(fs::exists(G().DIRMAIN + "rovu.log"));
}

TEST_F(StartupChecks, MissingTablesAreListedInListOrderAndMissingBagsOnlyLogged) {
  // Two tables gone, in reverse list order; a bag gone; a name in upper case
  // still counts as present.
  const auto list = tables::FILEAPP();
  std::vector<std::string> indexed;
  for (const auto &row : list)
    if (row.hasIndex && row.folder.empty())
      indexed.push_back(row.name);
  ASSERT_GE(indexed.size(), 3u);
  const std::string first = indexed[0], second = indexed[1], bag = indexed[2];
  fs::remove(G().DIRARC + second + ".qmx");
  fs::remove(G().DIRARC + first + ".qmx");
  fs::remove(G().DIRARC + bag + ".cdx");
  fs::rename(G().DIRARC + "oper.qmx", G().DIRARC + "OPER.QMX");

  TESTDBF(&owner);
  ASSERT_EQ(rec.entries().size(), 1u);
  EXPECT_EQ(rec.entries()[0].kind, Kind::Error);
  EXPECT_EQ(rec.entries()[0].owner, static_cast<outside::Owner>(&owner));
  EXPECT_EQ(rec.entries()[0].text, "RILEVATA LA MACANZA DEGLI ARCHIVI:\r- " + Upper(first) + "\r- " + Upper(second) +
                                       "\rRIVOLGERSI AL SERVIZIO DI ASSISTENZA");
  // The bags of the two missing tables are still there: only their files
  // and the one missing bag are logged.
  EXPECT_EQ(logLines(), (std::vector<std::string>{"ROSSI - Mancanza file /" + first,
                                                  "ROSSI - Mancanza file /" + second,
                                                  "ROSSI - Mancanza indice /" + bag}));
}

TEST_F(StartupChecks, MissingFontsAreLoggedAndListed) {
  struct Case {
    std::vector<std::string> remove;
    std::string box;
  } cases[] = {
      {{"courierb"}, "RILEVATA LA MACANZA DEI FONTS:\r- courierb.ftb\rALCUNE STAMPE POTREBBERO CAUSARE DEGLI ERRORI"},
      {{"timesi", "helvetica"},
       "RILEVATA LA MACANZA DEI FONTS:\r- helvetica.ftb\r- timesi.ftb\rALCUNE STAMPE POTREBBERO CAUSARE DEGLI ERRORI"},
  };
  for (const Case &c : cases) {
    rec.clear();
    fs::remove(G().DIRMAIN + "rovu.log");
    for (const std::string &f : c.remove)
      fs::remove(G().DIRPROG + f + ".ftb");
    TESTFONT(&owner);
    ASSERT_EQ(rec.entries().size(), 1u);
    EXPECT_EQ(rec.entries()[0].kind, Kind::Error);
    EXPECT_EQ(rec.entries()[0].text, c.box);
    EXPECT_EQ(logLines().size(), c.remove.size());
    EXPECT_EQ(logLines().front(), "ROSSI - Mancanza font " + std::string(c.remove.size() == 1 ? "courierb" : "helvetica") + ".ftb");
    for (const std::string &f : c.remove)
      writeAll(G().DIRPROG + f + ".ftb", "x");
  }
}

TEST_F(StartupChecks, ErrorLogsAreOfferedAndKeptUntilSent) {
  const std::string question = "Il programma ha registrato degli errori durante\r"
                               "la precedente sessione di lavoro !\r\rVuoi comunicarli a ZEV Murro ?";
  const std::string voerror = G().DIRPROG + "voerror.log";
  const std::string tmpLog = G().DIRMAIN + "tmp/acq.LOG";
  fs::create_directories(G().DIRMAIN + "tmp");
  writeAll(voerror, "errore 1\r\n");
  writeAll(tmpLog, "x");
  writeAll(G().DIRMAIN + "tmp/nota.txt", "x");

  // No: nothing changes. Yes without an upload service: a warning, files kept.
  rec.answer(false);
  TESTERROR(&owner);
  rec.answer(true);
  TESTERROR(&owner);
  ASSERT_EQ(rec.entries().size(), 3u);
  EXPECT_EQ(rec.entries()[0].text, question);
  EXPECT_EQ(rec.entries()[1].text, question);
  EXPECT_EQ(rec.entries()[2].kind, Kind::Warning);
  EXPECT_EQ(rec.entries()[2].text, kUploadNotAvailable);
  EXPECT_EQ(readAll(voerror), "errore 1\r\n");
  EXPECT_TRUE(fs::exists(tmpLog));

  // An upload that fails keeps the files, with the report heading added.
  clock::ScopedFixedClock at({Date::fromYmd(2026, 3, 9), 14, 5, 7, 0});
  rec.clear();
  rec.answer(true);
  int uploads = 0;
  TESTERROR(&owner, [&] { return ++uploads, false; });
  EXPECT_EQ(uploads, 1);
  EXPECT_EQ(readAll(voerror), "errore 1\r\n"
                              "======================= INVIO ERRORI ========================\r\n"
                              "Build 160721 - 09/03/26 - 14:05:07\r\n"
                              "Ditta Bianchi - ROSSI\r\n"
                              "=========================================))))))==============\r\n");
  EXPECT_TRUE(fs::exists(tmpLog));

  // A successful one erases the error logs and nothing else.
  rec.answer(true);
  TESTERROR(&owner, [&] { return ++uploads, true; });
  EXPECT_EQ(uploads, 2);
  EXPECT_FALSE(fs::exists(voerror));
  EXPECT_FALSE(fs::exists(tmpLog));
  EXPECT_TRUE(fs::exists(G().DIRMAIN + "tmp/nota.txt"));

  // Only tmp logs: offered, and no voerror.log is created.
  writeAll(tmpLog, "x");
  rec.clear();
  rec.answer(true);
  TESTERROR(&owner, [] { return true; });
  EXPECT_EQ(rec.texts(Kind::Conferma), std::vector<std::string>{question});
  EXPECT_FALSE(fs::exists(voerror));
  EXPECT_FALSE(fs::exists(tmpLog));

  // A "tmp" that links out of the data folder: its logs are neither offered
  // nor erased.
  const std::string outside = root + "outside/";
  fs::create_directories(outside);
  writeAll(outside + "other.log", "x");
  fs::remove_all(G().DIRMAIN + "tmp");
  fs::create_directory_symlink(outside, G().DIRMAIN + "tmp");
  rec.clear();
  TESTERROR(&owner, [] { return true; });
  EXPECT_TRUE(rec.entries().empty());
  writeAll(voerror, "errore 2\r\n");
  rec.answer(true);
  TESTERROR(&owner, [] { return true; });
  EXPECT_FALSE(fs::exists(voerror));
  EXPECT_TRUE(fs::exists(outside + "other.log"));
}
