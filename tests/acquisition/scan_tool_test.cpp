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

public:
  static std::string field(const std::string &row, const std::string &name) {
    const size_t at = row.find(name + "=");
    if (at == std::string::npos)
      return {};
    const size_t from = at + name.size() + 1;
    return row.substr(from, row.find('\t', from) - from);
  }

protected:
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
  const std::string warning = "Risposta non valida dal terminale Guasto a LI: lettura interrotta, i record rimasti "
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

// A socket terminal that breaks off before its last record is confirmed
// ends the scan with status 1, alone or between two healthy terminals, and
// the records it delivered before are stored once; the next scan stores the
// rest once. A break at the checks after the records ends with status 0 and
// a line in rovu.log. The terminal closes the connection in each case (the
// tool waits 10 s for a silent one; the run's own tests cover silence).
TEST(ScanToolBreaks, ATerminalThatBreaksOffBetweenItsRecordsEndsWithStatus1) {
  using Reply = TerminalScript::Reply;
  struct Case {
    std::string key;
    Reply reply;
    size_t stored;    // the broken terminal's punches stored by the first scan
    std::string told; // the message and the log line, "" for a break at the checks
    std::string note; // the journal's: the command and record first, so that they fit
  };
  const std::string tail = ": lettura interrotta, i record rimasti saranno letti alla prossima scansione";
  const std::vector<Case> cases = {
      {"RG#3", Reply::closing(), 2, "Connessione persa con il terminale Ingresso principale a RG (record 3 di 3)" + tail,
       "RG (record 3 di 3): connessione persa"},
      {"RG#3", Reply::cutShort(true), 2, "Risposta incompleta dal terminale Ingresso principale a RG (record 3 di 3)" + tail,
       "RG (record 3 di 3): risposta incompleta"},
      {"RG#3", Reply::unending(64 * 1024, true), 2,
       "Risposta incompleta dal terminale Ingresso principale a RG (record 3 di 3)" + tail,
       "RG (record 3 di 3): risposta incompleta"},
      {"RH#2", Reply::closing(), 2, "Connessione persa con il terminale Ingresso principale a RH (record 2 di 3)" + tail,
       "RH (record 2 di 3): connessione persa"},
      {"RC#1", Reply::closing(), 3, "Connessione persa con il terminale Ingresso principale a RC" + tail,
       "RC: connessione persa"},
      {"NRFREE#1", Reply::closing(), 3, "", ""},
  };
  const Lines guasto = {"01\t09/03/26\t08:00\tX1001\t0\tT001", "01\t09/03/26\t08:00\tX1002\t0\tT001",
                        "01\t09/03/26\t08:00\tX1003\t0\tT001"};
  const auto terminal = [](const Lines &records, const std::string &key = {}, const Reply &reply = {}) {
    TerminalScript s;
    s.records = records;
    s.confirm = true;
    if (!key.empty())
      s.replies[key] = reply;
    return std::make_unique<TerminalSimulator>(s);
  };
  for (const Case &c : cases) {
    for (const bool alone : {true, false}) {
      SCOPED_TRACE(c.key + (c.reply.partial ? " half" : c.reply.endless ? " endless" : " closed") +
                   (alone ? ", alone" : ", between two healthy terminals"));
      vdz::testing::ScratchDataFolder folder;
      ASSERT_EQ(folder.create(true), "");
      const auto tool = [&folder](std::vector<std::string> args) {
        const vdz::testing::ProgramRun run =
            vdz::testing::runTool(VDZ_TOOL, folder.prog(), std::move(args), folder.root() + "out.txt");
        return ToolRun{run.status, run.lines()};
      };
      const auto line = [](const std::string &name, const TerminalSimulator &sim) {
        return name + ",T,127.0.0.1:" + std::to_string(sim.port) + ",7,Pàss-9,1";
      };
      auto broken = terminal(guasto, c.key, c.reply);
      std::unique_ptr<TerminalSimulator> nord, sud;
      Lines ini = {line("Ingresso principale", *broken)};
      if (!alone) {
        nord = terminal({"01\t09/03/26\t07:00\tX1004\t0\tT001", "01\t09/03/26\t07:00\tX1005\t0\tT001"});
        sud = terminal({"02\t09/03/26\t12:00\tX1004\t0\tT001", "02\t09/03/26\t12:00\tX1005\t0\tT001"});
        ini = {line("Nord", *nord), line("Ingresso principale", *broken), line("Sud", *sud)};
      }
      {
        std::ofstream f(folder.data() + "term.ini", std::ios::binary);
        f << "[Term]\r\nN=" << ini.size() << "\r\n";
        for (size_t i = 0; i < ini.size(); ++i)
          f << i + 1 << "=" << vdz::textcodec::fromUtf8(ini[i]) << "\r\n";
      }
      const size_t others = alone ? 0 : 4;

      const ToolRun r = tool({"scan", "A"});
      const std::string log = vdz::testing::logText(folder.data() + "rovu.log");
      if (c.told.empty()) {
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(log.find("Connessione persa con il terminale Ingresso principale a IG\"NRFREE\"00: controlli del terminale "
                           "non completati, nessun record perso"),
                  std::string::npos)
            << log;
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), c.told), r.lines.end());
        EXPECT_NE(log.find(c.told), std::string::npos) << log;
        const ToolRun repin = tool({"dump", "REPIN"});
        const auto row = std::find_if(repin.lines.begin(), repin.lines.end(), [](const std::string &l) {
          return l.find(" - Ingres") != std::string::npos; // DESPROV holds 25 characters
        });
        ASSERT_NE(row, repin.lines.end());
        EXPECT_EQ(vdz::AllTrim(ScanTool::field(*row, "NOTE")), c.note);
      }
      EXPECT_EQ(tool({"dump", "MOPERS"}).lines.size(), c.stored + others);

      // Healthy again: the rest of its records, each stored once.
      const ToolRun again = tool({"scan", "A"});
      if (alone && c.stored < 3) {
        EXPECT_EQ(again.status, 0);
      }
      const Lines punches = tool({"dump", "MOPERS"}).lines;
      EXPECT_EQ(punches.size(), 3 + others);
      Lines keys;
      for (const std::string &p : punches)
        keys.push_back(ScanTool::field(p, "COD") + ScanTool::field(p, "ORA"));
      std::sort(keys.begin(), keys.end());
      EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
    }
  }
}

} // namespace
