// The maintenance commands of vudadoze-tool, run as a separate process the
// way a script runs them.
#include "maint_fixture.h"

#include "platform/fsutil.h"
#include "support/dbf_files.h"
#include "support/files.h"
#include "support/program_run.h"
#include "support/terminal_sim.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>

using namespace vdz;
using namespace vdz::testing;

namespace {

class MaintenanceTool : public MaintFolder {
protected:
  ProgramRun tool(std::vector<std::string> args) {
    return runTool(VDZ_TOOL, folder.prog(), std::move(args), folder.root() + "out.txt");
  }
  static bool has(const ProgramRun &r, const std::string &line) {
    const auto l = r.lines();
    return std::find(l.begin(), l.end(), line) != l.end();
  }
};

TEST_F(MaintenanceTool, ReindexPrintsWhatItRebuiltAndNamesUnknownTables) {
  const ProgramRun r = tool({"reindex", "MOPERS", "oper", "rovu"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.lines(), (std::vector<std::string>{"Ricostruito mopers", "Ricostruito rovu"}));
  const ProgramRun bad = tool({"reindex", "guses"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(has(bad, "Tabella guses non presente nell'elenco degli archivi")) << bad.out;
  EXPECT_EQ(token(), "");
}

// With the lock table's bag lost, imports and computations are refused,
// both sending the operator to the maintenance and leaving the same damage
// record; the rebuild of LOCK alone brings them back.
TEST_F(MaintenanceTool, ReindexOfLockBringsBackImportAndComputation) {
  const std::string lockTable = G().DIRARC + "lock.qmx", lockBag = G().DIRARC + "lock.cdx";
  const std::string damageRecord = dbf::Table::damagePathFor(lockTable);
  // A computed day, whose rows a computation has to lock again.
  const std::string computed = folder.root() + "computed.txt";
  std::ofstream(computed, std::ios::binary) << "01\t09/03/26\t08:00\tX1001\t0\tT001\r\n"
                                            << "02\t09/03/26\t12:00\tX1001\t0\tT001\r\n";
  ASSERT_EQ(tool({"import", computed}).status, 0);
  ASSERT_EQ(tool({"calcore", "09/03/2026", "09/03/2026"}).status, 0);
  const struct {
    const char *what;
    std::function<void()> harm;
  } cases[] = {
      {"bag damaged", [&] {
         std::ofstream(lockBag, std::ios::binary | std::ios::in) << std::string(512, '\xA5');
       }},
      {"bag missing", [&] { std::filesystem::remove(lockBag); }},
      {"table missing", [&] {
         std::filesystem::remove(lockTable);
         std::filesystem::remove(lockBag);
       }},
  };
  int day = 10;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    c.harm();
    const ProgramRun refusedRun = tool({"calcore", "09/03/2026", "09/03/2026"});
    EXPECT_EQ(refusedRun.status, 1);
    EXPECT_NE(refusedRun.out.find("(LOCK) non disponibile"), std::string::npos) << refusedRun.out;
    EXPECT_NE(refusedRun.out.find("AVVIARE LA MANUTENZIONE."), std::string::npos) << refusedRun.out;
    EXPECT_EQ(refusedRun.out.find("riprovare"), std::string::npos) << refusedRun.out;
    const bool recordedByRun = std::filesystem::exists(damageRecord);
    // A form's save, which locks the row it adds, is told the same.
    const ProgramRun saved = tool({"presform", "P", "10/03/2026", "nome=ROSSI MARIO", "ore=02", "min=00"});
    EXPECT_EQ(saved.status, 1);
    EXPECT_NE(saved.out.find("AVVIARE LA MANUTENZIONE."), std::string::npos) << saved.out;
    std::filesystem::remove(damageRecord);
    const std::string date = std::to_string(day) + "/03/26", file = folder.root() + "punches.txt";
    std::ofstream(file, std::ios::binary) << "01\t" << date << "\t08:00\tX1001\t0\tT001\r\n"
                                          << "02\t" << date << "\t12:00\tX1001\t0\tT001\r\n";
    const ProgramRun refused = tool({"import", file});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("(LOCK) non disponibile"), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("AVVIARE LA MANUTENZIONE."), std::string::npos) << refused.out;
    EXPECT_EQ(std::filesystem::exists(damageRecord), recordedByRun);
    const ProgramRun rebuilt = tool({"reindex", "LOCK"});
    EXPECT_EQ(rebuilt.status, 0) << rebuilt.out;
    EXPECT_EQ(rebuilt.lines(), std::vector<std::string>{"Ricostruito lock"});
    const ProgramRun imported = tool({"import", file});
    EXPECT_EQ(imported.status, 0) << imported.out;
    const std::string full = std::to_string(day) + "/03/2026";
    const ProgramRun computed = tool({"calcore", full, full});
    EXPECT_EQ(computed.status, 0) << computed.out;
    EXPECT_EQ(token(), "");
    ++day;
  }
}

// A lock table held by the index rebuild is no damage: the computation
// asks for a later try, not for the maintenance, and records nothing.
TEST_F(MaintenanceTool, AComputationBesideTheRebuildOfLockIsToldToTryLater) {
  const std::string file = folder.root() + "punches.txt";
  std::ofstream(file, std::ios::binary) << "01\t09/03/26\t08:00\tX1001\t0\tT001\r\n"
                                        << "02\t09/03/26\t12:00\tX1001\t0\tT001\r\n";
  ASSERT_EQ(tool({"import", file}).status, 0);
  OtherWorkstation rebuild([] {
    static tables::LOCK *held = new tables::LOCK(tableFolders(), tables::TableServer::Mode::Exclusive);
    return held->isOpen();
  });
  ASSERT_TRUE(rebuild.ready());
  const ProgramRun r = tool({"calcore", "09/03/2026", "09/03/2026"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Archivio dei blocchi (LOCK) non disponibile.\nIl calcolo delle ore non è stato completato: "
                       "riprovare più tardi."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("MANUTENZIONE"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dbf::Table::damagePathFor(G().DIRARC + "lock.qmx")));
}

// Each bag checked whole, also against the rows it indexes: a row changed
// behind its bag's back is found.
TEST_F(MaintenanceTool, CheckIndexTellsEachBagWholeOrWhatItsLeavesGetWrong) {
  punch("ROSSI MARIO", "04/03/2024", "08:00");
  const ProgramRun whole = tool({"check-index", "MOPERS", "rovu"});
  EXPECT_EQ(whole.status, 0) << whole.out;
  EXPECT_EQ(whole.lines(), (std::vector<std::string>{"MOPERS: indice integro", "ROVU: indice integro"}));
  const std::string table = fsutil::resolve(G().DIRARC, "mopers.qmx");
  std::string bytes = dbf::testing::readBytes(table);
  const size_t at = bytes.find("ROSSI MARIO");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 10] = 'A';
  dbf::testing::writeBytes(table, bytes);
  const ProgramRun damaged = tool({"check-index", "MOPERS"});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.out.find("non è quella del record 1"), std::string::npos) << damaged.out;
}

TEST_F(MaintenanceTool, MaintenanceRunsTheTickedJobsAndNothingWithoutOne) {
  std::ofstream(folder.data() + "term1.txt") << "x";
  EXPECT_EQ(tool({"maintenance"}).status, 2);
  EXPECT_TRUE(std::ifstream(folder.data() + "term1.txt").good());
  const ProgramRun r = tool({"maintenance", "--file"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(std::ifstream(folder.data() + "term1.txt").good());
}

// A terminal that drops the connection, falls silent, cuts its reply short
// or answers with bytes that are no frame, at any command of the
// maintenance: the purge or the clock setting it left undone is told,
// logged, and the tool exits 1; nothing more is sent. Silence costs the
// 5 s of a reply, so it is met at two commands only.
TEST_F(MaintenanceTool, ATerminalLostAtAnyCommandIsToldAndLogged) {
  using Reply = vdz::test::TerminalScript::Reply;
  const struct Break {
    const char *what;
    Reply reply;
    std::string cause;
    bool closes;
  } lost{"closed", Reply::closing(), "Connessione persa con il terminale Ingresso", true},
      silent{"silent", Reply::silence(), "Nessuna risposta dal terminale Ingresso", false},
      cut{"cut short", Reply::cutShort(true), "Risposta incompleta dal terminale Ingresso", true},
      garbled{"garbled", Reply::garbled(), "Risposta non valida dal terminale Ingresso", false};
  const std::string purge = "eliminazione dei vecchi record non confermata";
  const std::string times = "data e ora non aggiornate";
  const struct {
    const char *at;
    std::vector<Break> breaks;
    std::vector<std::string> jobs;
    std::vector<std::string> sent; // before the logout
    std::string undone;            // after the command
  } cases[] = {
      {"LI", {lost, cut, garbled}, {"--record"}, {"LI"}, "LI: " + purge},
      {"LI", {lost, cut, garbled}, {"--ora"}, {"LI"}, "LI: " + times},
      {"RO", {lost, silent, cut, garbled}, {"--record", "--ora"}, {"LI", "RO"}, "RO: " + purge + ", " + times},
      {"ISDATE", {lost, cut, garbled}, {"--ora", "--record"}, {"LI", "RO", "IS\"DATE\""}, "IS\"DATE\": " + times},
      {"ISTIME", {lost, silent, cut, garbled}, {"--ora"}, {"LI", "IS\"DATE\"", "IS\"TIME\""},
       "IS\"TIME\": ora non aggiornata"},
  };
  for (const auto &c : cases) {
    for (const Break &b : c.breaks) {
      const std::string told = b.cause + " a " + c.undone;
      SCOPED_TRACE(told);
      vdz::test::TerminalScript script;
      script.login = "Pass-9";
      script.replies[c.at] = b.reply;
      vdz::test::TerminalSimulator sim(script);
      std::ofstream(folder.data() + "term.ini", std::ios::binary)
          << "[Term]\r\nN=1\r\n1=Ingresso,T,127.0.0.1:" << sim.port << ",7,Pass-9,1\r\n";
      std::filesystem::remove(folder.data() + "rovu.log");
      std::vector<std::string> args = {"maintenance"};
      args.insert(args.end(), c.jobs.begin(), c.jobs.end());
      const ProgramRun r = tool(args);
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.out.find(told), std::string::npos) << r.out;
      const auto log = rovuLogLines(folder.data());
      EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                              [&](const std::string &l) { return l.find("Manutenzione: " + told) != std::string::npos; }))
          << readAll(folder.data() + "rovu.log");
      // A closed connection cannot carry the logout.
      std::vector<std::string> sent;
      for (const std::string &command : sim.commands(!b.closes))
        sent.push_back(command.substr(0, command.starts_with("IS") ? 8 : 2));
      std::vector<std::string> expected = c.sent;
      if (!b.closes)
        expected.push_back("LO");
      EXPECT_EQ(sent, expected);
    }
  }
}

// A stopped acquisition's file still carries its marker: its punches may be
// nowhere else (the terminal has dropped them), so the deletion keeps it,
// says so, and the next acquisition imports it. An empty one holds nothing:
// it goes with its marker, and is told as empty.
TEST_F(MaintenanceTool, FileDeletionKeepsAStoppedAcquisitionsFile) {
  const std::string leftOver = "term2026030936000.txt";
  std::ofstream(folder.data() + leftOver, std::ios::binary) << "01\t09/03/26\t08:00\tX1001\t0\tT001\r\n";
  std::ofstream(folder.data() + "term2026030936000.run");
  std::ofstream(folder.data() + "term2026030935000.txt") << "x"; // imported: its marker is gone
  std::ofstream(folder.data() + "term2026030936000F.txt") << "x";
  const std::string empty = "term2026030937000.txt";
  std::ofstream(folder.data() + empty);
  std::ofstream(folder.data() + "term2026030937000.run");

  const ProgramRun r = tool({"maintenance", "--file"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.out.find("File " + leftOver + " non eliminato: contiene timbrature di una scansione interrotta") !=
              std::string::npos)
      << r.out;
  EXPECT_TRUE(std::filesystem::exists(folder.data() + leftOver));
  EXPECT_TRUE(std::filesystem::exists(folder.data() + "term2026030936000.run"));
  EXPECT_TRUE(r.out.find("File " + empty + " di una scansione interrotta eliminato: era vuoto") != std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find(empty + " non eliminato"), std::string::npos) << r.out;
  for (const char *gone :
       {"term2026030935000.txt", "term2026030936000F.txt", "term2026030937000.txt", "term2026030937000.run"})
    EXPECT_FALSE(std::filesystem::exists(folder.data() + gone)) << gone;

  // No terminal to read, but the stopped run's punch is stored first.
  const ProgramRun scan = tool({"scan"});
  EXPECT_TRUE(has(scan, "Importato il file " + leftOver + " di una scansione interrotta (timbrature nuove: 1)"))
      << scan.out;
  EXPECT_FALSE(std::filesystem::exists(folder.data() + "term2026030936000.run"));
  const ProgramRun mopers = tool({"dump", "MOPERS"});
  ASSERT_EQ(mopers.lines().size(), 1u) << mopers.out;
  EXPECT_NE(mopers.lines()[0].find("1001"), std::string::npos);
}

TEST_F(MaintenanceTool, FixupRunsAsTheOperatorGiven) {
  ASSERT_TRUE(FILEINI(G().INIDATI).WRITESTRING(ini::kUt, "01"));
  const ProgramRun manager = tool({"--operator", "ROSSI", "fixup"});
  EXPECT_EQ(manager.status, 0) << manager.out;
  EXPECT_TRUE(has(manager, "Ut=01 nessuna correzione")) << manager.out;
  EXPECT_EQ(FILEINI(G().INIDATI).GETSTRING(ini::kUt), "");
  ASSERT_TRUE(FILEINI(G().INIDATI).WRITESTRING(ini::kUt, "01"));
  const ProgramRun admin = tool({"fixup"});
  EXPECT_TRUE(has(admin, "Ut=01 eseguita")) << admin.out;
}

TEST_F(MaintenanceTool, MigrateIsForTheAdministratorAndAsksFirst) {
  ASSERT_TRUE(FILEINI(G().INIDATI).WRITESTRING(ini::kLic, "141030"));
  const ProgramRun manager = tool({"--operator", "ROSSI", "migrate"});
  EXPECT_EQ(manager.status, 1);
  EXPECT_TRUE(has(manager, "L'aggiornamento dei dati è riservato all'amministratore.")) << manager.out;
  const ProgramRun declined = tool({"--no", "migrate"});
  EXPECT_EQ(declined.status, 1);
  EXPECT_TRUE(has(declined, "Avvia l' aggiornamento ?")) << declined.out;
  EXPECT_EQ(FILEINI(G().INIDATI).GETSTRING(ini::kLic), "141030");
}

TEST_F(MaintenanceTool, BackupPrintsTheRefusal) {
  const ProgramRun r = tool({"backup", folder.data() + "dati"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.lines(), std::vector<std::string>{"Non è possibile effettuare il salvataggio sullo stesso disco dati !"});
}

} // namespace
