// vudadoze-tool scan as a separate process: a socket terminal with two
// records read and imported, checked with the tool's own dump of REPIN and
// MOPERS; and a run that fails, which ends with status 1.
#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "support/data_folder.h"
#include "support/files.h"
#include "support/program_run.h"
#include "support/terminal_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using vdz::test::TerminalScript;
using vdz::test::TerminalSimulator;
using Lines = std::vector<std::string>;

struct ToolRun {
  int status = -1;
  Lines lines;
};

class ScanTool : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(folder_.create(true), ""); }

  void writeTermIni(const Lines &terminals) const {
    std::ofstream f(folder_.data() + "term.ini", std::ios::binary);
    f << "[Term]\r\nN=" << terminals.size() << "\r\n";
    for (size_t i = 0; i < terminals.size(); ++i)
      f << i + 1 << "=" << vdz::textcodec::fromUtf8(terminals[i]) << "\r\n";
  }
  static std::string socketTerminal(const std::string &name, const TerminalSimulator &sim, const TerminalScript &s) {
    return name + ",T,127.0.0.1:" + std::to_string(sim.port) + ",7," + s.login + ",1";
  }

  ToolRun tool(const std::string &args) const {
    std::vector<std::string> words;
    std::istringstream in(args);
    for (std::string w; in >> w;)
      words.push_back(w);
    const vdz::testing::ProgramRun run =
        vdz::testing::runTool(VDZ_TOOL, folder_.prog(), std::move(words), folder_.root() + "out.txt");
    return {run.status, run.lines()};
  }

  static std::string field(const std::string &row, const std::string &name) {
    const size_t at = row.find(name + "=");
    if (at == std::string::npos)
      return {};
    const size_t from = at + name.size() + 1;
    return row.substr(from, row.find('\t', from) - from);
  }

  vdz::testing::ScratchDataFolder folder_;
};

TEST_F(ScanTool, TwoRecordsReadAndImported) {
  TerminalScript s;
  s.records = {"01\t09/03/26\t08:00\tX1001\t0\tT001", "02\t09/03/26\t12:00\tX1002\t0\tT001"};
  TerminalSimulator sim(s);
  writeTermIni({socketTerminal("Nord", sim, s)});

  const ToolRun r = tool("scan A");
  EXPECT_EQ(r.status, 0);
  ASSERT_GE(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0], "Lettura dati dai terminali.....");
  EXPECT_EQ(r.lines[1], "Connessione al terminale Nord");
  EXPECT_EQ(r.lines[2], "Chiusura connessione al terminale Nord");
  EXPECT_EQ(r.lines.back(), "Acquisizione dati dal server terminata");

  const ToolRun repin = tool("dump REPIN");
  ASSERT_EQ(repin.status, 0);
  ASSERT_EQ(repin.lines.size(), 6u);
  EXPECT_EQ(field(repin.lines[0], "TP"), "T");
  EXPECT_EQ(field(repin.lines[0], "AUTO"), "A");
  EXPECT_EQ(vdz::AllTrim(field(repin.lines[0], "NUMR")), "2");
  EXPECT_EQ(vdz::AllTrim(field(repin.lines[1], "NOTE")), "Salvataggio file da terminali");
  EXPECT_EQ(vdz::AllTrim(field(repin.lines[5], "NOTE")), "Importazione timbrature terminata");

  const ToolRun mopers = tool("dump MOPERS");
  ASSERT_EQ(mopers.status, 0);
  ASSERT_EQ(mopers.lines.size(), 2u);
  EXPECT_EQ(vdz::AllTrim(field(mopers.lines[0], "COD")), "1001");
  EXPECT_EQ(vdz::AllTrim(field(mopers.lines[1], "COD")), "1002");

  // The token was released: a second run may start, and finds nothing new.
  const ToolRun again = tool("scan");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(tool("scan X").status, 2);
}

// A stopped run's file that cannot be imported: set aside and said, the
// terminal read all the same, and the tool ends with status 1.
TEST_F(ScanTool, StoppedRunsFileThatCannotBeImportedIsSetAside) {
  TerminalScript s;
  s.records = {"01\t09/03/26\t08:00\tX1001\t0\tT001"};
  TerminalSimulator sim(s);
  writeTermIni({socketTerminal("Nord", sim, s)});
  std::filesystem::create_directory(folder_.data() + "term2026030936000.txt");
  std::ofstream(folder_.data() + "term2026030936000.run");

  const ToolRun r = tool("scan");
  EXPECT_EQ(r.status, 1);
  bool said = false;
  for (const auto &l : r.lines)
    said |= l.starts_with("Impossibile importare il file term2026030936000.txt di una scansione interrotta");
  EXPECT_TRUE(said);
  EXPECT_TRUE(std::filesystem::is_directory(folder_.data() + "non_importabile_term2026030936000.txt"));
  EXPECT_FALSE(sim.commands().empty());
}

// A terminal whose reading broke off is not made up for by one that
// delivers, before it or after it: status 1, its warning said.
TEST_F(ScanTool, ATerminalThatBrokeOffEndsWithStatus1WhateverTheOtherDelivered) {
  TerminalScript broken;
  broken.trail = "\r\nX"; // bytes after its replies' end: its reading breaks off
  TerminalSimulator brokenSim(broken);
  const std::string warning = "Risposta non valida dal terminale Guasto: lettura interrotta, i record rimasti "
                              "saranno letti alla prossima scansione";
  for (const bool brokenFirst : {true, false}) {
    SCOPED_TRACE(brokenFirst ? "broken off first" : "broken off last");
    const std::string hour = brokenFirst ? "08" : "09";
    TerminalScript good;
    good.records = {"01\t09/03/26\t" + hour + ":00\tX1001\t0\tT001", "02\t09/03/26\t" + hour + ":30\tX1002\t0\tT001"};
    TerminalSimulator goodSim(good);
    const std::string b = socketTerminal("Guasto", brokenSim, broken);
    const std::string g = socketTerminal("Nord", goodSim, good);
    writeTermIni(brokenFirst ? Lines{b, g} : Lines{g, b});
    const ToolRun r = tool("scan A");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), warning), r.lines.end());
  }
  // What the other terminal delivered was stored all the same.
  EXPECT_EQ(tool("dump MOPERS").lines.size(), 4u);
}

} // namespace
