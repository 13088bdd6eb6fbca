// vudadoze-tool as a separate process: rows put in, a punch file imported,
// the tables dumped back; refusals and wrong input end with a failure status.
#include "platform/outside/locks.h"
#include "tables/DataFolder.h"
#include "fixtures/data_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct ToolRun {
  int status = -1;
  std::string out;
  std::vector<std::string> lines() const {
    std::vector<std::string> v;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
      v.push_back(l);
    return v;
  }
};

class VudadozeTool : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(folder_.create(false), "");
    root_ = folder_.root();
    prog_ = folder_.prog();
  }

  // Runs the tool on this folder with `args`; its standard output is kept.
  ToolRun tool(std::vector<std::string> args) const {
    args.insert(args.begin(), {VDZ_TOOL, "--program-dir", prog_});
    std::vector<char *> argv;
    for (auto &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outPath = root_ + "out.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ToolRun r;
    if (posix_spawn(&pid, VDZ_TOOL, &fa, nullptr, argv.data(), environ) == 0) {
      int st = 0;
      waitpid(pid, &st, 0);
      r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    std::ifstream in(outPath, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    r.out = s.str();
    return r;
  }

  vdz::testing::ScratchDataFolder folder_;
  std::string root_;
  std::string prog_;
};

TEST_F(VudadozeTool, PutImportDumpRoundTrip) {
  EXPECT_EQ(tool({"put", "MACCOP", "COD=1001", "NOME=ROSSI NICOLÒ", "REPARTO=PRODUZIONE"}).status, 0);
  EXPECT_EQ(tool({"put", "maccop", "COD=1002", "NOME=BIANCHI LUCIA"}).status, 0);
  EXPECT_EQ(tool({"put", "APART", "CODU=0012", "DESU=Visita", "RETR=T"}).status, 0);

  const std::string file = root_ + "p.txt";
  std::ofstream(file, std::ios::binary) << "01\t02/03/26\t08:00\tX1001\t0012\tT001\r\n"
                                           "02\t02/03/26\t17:00:00\tX1002\t  77\tT001\r\n"
                                           "01\t02/03/26\t08:00\tX4242\t0\tT001\r\n";
  const ToolRun imported = tool({"import", file});
  EXPECT_EQ(imported.status, 0);
  EXPECT_EQ(imported.out, "Il terminale ha registrato le seguenti timbrature :\n"
                          "- 4242  del 02/03/26  ore: 08:00\n"
                          "che non corrispondono ad alcun addetto !\n");

  const ToolRun punches = tool({"dump", "MOPERS", "CODATA"});
  EXPECT_EQ(punches.status, 0);
  EXPECT_EQ(punches.lines(),
            (std::vector<std::string>{
                "COD=1001      \tNOME=ROSSI NICOLÒ" + std::string(23, ' ') +
                    "\tCOMM=          \tTMOV=0012\tDATA=20260302\tORA=08:00   \tCAT=01\tTER=T001\tOK= \t"
                    "REPARTO=PRODUZIONE" + std::string(15, ' '),
                "COD=1002      \tNOME=BIANCHI LUCIA" + std::string(22, ' ') +
                    "\tCOMM=        77\tTMOV=    \tDATA=20260302\tORA=17:00:00\tCAT=02\tTER=T001\tOK= \t"
                    "REPARTO=" + std::string(25, ' '),
            }));

  const auto journal = tool({"dump", "REPIN"}).lines();
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_NE(journal[1].find("\tNUMR=         3\t"), std::string::npos);
  EXPECT_NE(journal[2].find("\tNUMR=         2\tNOTE=Importazione timbrature terminata"), std::string::npos);

  // Logicals and record order.
  EXPECT_EQ(tool({"dump", "APART"}).out, "CODU=0012\tDESU=Visita" + std::string(29, ' ') + "\tRETR=T\n");

  // The same file again adds nothing.
  EXPECT_EQ(tool({"import", file}).status, 0);
  EXPECT_EQ(tool({"dump", "MOPERS"}).lines().size(), 2u);
}

TEST_F(VudadozeTool, FailuresEndWithAStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *says; // a part of the printed text
  };
  const Case cases[] = {
      {{"put", "ROVU", "DATA=31/02/2026"}, 1, "Data non valida per DATA"},
      {{"put", "ROVU", "NONE=1"}, 1, "Campo NONE inesistente in ROVU"},
      {{"put", "APART", "RETR=X"}, 1, "Valore logico non valido"},
      {{"put", "MACCOP", "COD=12345678901"}, 1, "Scrittura di COD non riuscita"},
      {{"put", "NOTABLE", "A=1"}, 1, "Tabella NOTABLE sconosciuta"},
      {{"dump", "MOPERS", "NOTAG"}, 1, "Ordine NOTAG inesistente in MOPERS"},
      {{"import", "/nowhere/p.txt"}, 1, "Impossibile aprire il file: /nowhere/p.txt!"},
      {{"frobnicate"}, 2, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.front() + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const ToolRun r = tool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
  // A refused put leaves no row behind.
  EXPECT_EQ(tool({"dump", "ROVU"}).out, "");
  EXPECT_EQ(tool({"dump", "APART"}).out, "");
}

// Another process (this test, as another operator) holds the journal lock:
// the tool's import is refused and says so.
TEST_F(VudadozeTool, ImportRefusedWhileAnotherOperatorHoldsTheJournal) {
  vdz::outside::StdSettings s;
  s.nomeOper = "BIANCHI";
  s.workstation = "ALTROPC";
  s.dirArc = root_ + "data/dati/";
  vdz::outside::InitStd(s);
  ASSERT_TRUE(vdz::outside::BFile("REPIN", 10, 1, "IMPOTIMB"));

  const std::string file = root_ + "p.txt";
  std::ofstream(file, std::ios::binary) << "01\t02/03/26\t08:00\tX1001\t0\tT001\r\n";
  const ToolRun r = tool({"--operator", "ROSSI", "import", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Importazione dati già avviata da un altro utente !\n");

  ASSERT_TRUE(vdz::outside::UFile("REPIN"));
  EXPECT_EQ(tool({"--operator", "ROSSI", "import", file}).status, 0);
}

// The computation over an imported day, on the demonstration data (a fixed
// 8:00-12:00, 13:00-17:00 contract for ROSSI MARIO).
TEST_F(VudadozeTool, ComputesAnImportedDay) {
  vdz::tables::DataFolderOptions opt;
  opt.dataFolder = root_ + "demo";
  opt.programFolder = root_ + "demoprog";
  std::filesystem::create_directories(opt.programFolder);
  opt.demo = true;
  ASSERT_EQ(vdz::tables::createDataFolder(opt), "");
  prog_ = opt.programFolder;

  const std::string file = root_ + "day.txt";
  std::ofstream(file, std::ios::binary) << "01\t02/03/26\t08:00\tX1001\t0\tT001\r\n"
                                           "02\t02/03/26\t12:00\tX1001\t0\tT001\r\n"
                                           "01\t02/03/26\t13:00\tX1001\t0\tT001\r\n"
                                           "02\t02/03/26\t17:00\tX1001\t0\tT001\r\n";
  ASSERT_EQ(tool({"import", file}).status, 0);
  const ToolRun run = tool({"calcore", "02/03/2026", "02/03/2026", "ROSSI MARIO"});
  EXPECT_EQ(run.status, 0) << run.out;

  for (const std::string &punch : tool({"dump", "MOPERS"}).lines())
    EXPECT_NE(punch.find("\tOK=X\t"), std::string::npos) << punch;
  const auto rows = tool({"dump", "ROVU", "DNOME"}).lines();
  ASSERT_FALSE(rows.empty());
  EXPECT_NE(rows[0].find("\tDATA=20260302\t"), std::string::npos) << rows[0];
  EXPECT_NE(rows[0].find("NOME=ROSSI MARIO "), std::string::npos) << rows[0];
  EXPECT_NE(rows[0].find("\tORE= 8:00\tOREC= 8:00\t"), std::string::npos) << rows[0];

  EXPECT_EQ(tool({"calcore", "30/02/2026", "02/03/2026"}).status, 1);
}

} // namespace
