// The session register on a real data folder: registration with stale rows,
// live and silent workstations, the token left by a dead session, logout,
// and the per-command check.
#include "shell/session/Session.h"

#include "platform/clock.h"
#include "platform/icmp/icmp.h"
#include "platform/outside/locks.h"
#include "platform/outside/messages.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/session/TCPIP.h"
#include "tables/TableServer.h"
#include "tools/mkdata/DataFolder.h"

#include "support/data_folder.h"
#include "support/files.h"
#include "support/fixed_clock.h"
#include "support/message_recorder.h"
#include "support/probe_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace vdz;
using Kind = outside::MessageRecorder::Kind;
using Rows = std::vector<std::pair<std::string, std::string>>; // {OP, NETN}

namespace {

class Session : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(folder.create(false), "");
    root = folder.root();
    G().INAVVIO = true;
    probe.answers("PC2", "192.0.2.2");
    probe.silent("PC3", "192.0.2.3");
    probe.answers("PC4", "192.0.2.4");
    be("ROSSI", "PC1");
  }
  // This process is operator `oper` on workstation `ws`.
  void be(const std::string &oper, const std::string &ws) {
    G().NOMEOPER = oper;
    ASSERT_TRUE(FILEINI(G().INILOC).WRITESTRING(ini::kNetName, ws));
    outside::InitStd(STDSETTINGS());
  }

  void seed(const Rows &rows) {
    tables::GUSES g(tableFolders());
    for (const auto &[op, netn] : rows) {
      ASSERT_TRUE(g.append().ok());
      ASSERT_TRUE(g.put("OP", op).ok());
      ASSERT_TRUE(g.put("NETN", netn).ok());
    }
    ASSERT_TRUE(g.commit().ok());
  }
  Rows rows() {
    Rows out;
    tables::GUSES g(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    for (g.goTop(); !g.eof(); g.skip(1))
      out.emplace_back(AllTrim(g.get("OP")), AllTrim(g.get("NETN")));
    return out;
  }

  // Lines of rovu.log without their time stamps ("ROSSI - text").
  std::vector<std::string> logLines() { return vdz::testing::rovuLogLines(G().DIRMAIN); }

  std::string token() { return RWVALINI(false, true, {IniEntry(ini::kTotLo)}).front(); }

  // A lock taken by `oper` on `ws`; true while it is still held by them.
  void lockAs(const std::string &oper, const std::string &ws, std::uint32_t rec) {
    auto s = STDSETTINGS();
    s.nomeOper = oper;
    s.workstation = ws;
    outside::InitStd(s);
    ASSERT_EQ(outside::BRec("MACCOP", rec, 5, "TEST"), "");
    outside::InitStd(STDSETTINGS());
  }
  std::string holderOf(std::uint32_t rec) {
    auto s = STDSETTINGS();
    s.nomeOper = "PROVA";
    s.workstation = "PC9";
    outside::InitStd(s);
    std::string h = outside::BRec("MACCOP", rec, 5, "TEST");
    if (h.empty()) {
      EXPECT_TRUE(outside::URec("MACCOP", rec));
    }
    outside::InitStd(STDSETTINGS());
    return h;
  }

  vdz::testing::ScratchDataFolder folder;
  std::string root;
  outside::ScopedRecorder rec;
  ScopedProbeScript probe;
};

const std::string kStale = "L' ultima sessione di lavoro non è sta chiusa correttamente\rdall'utente ";

TEST_F(Session, RegistrationAgainstTheRowsFound) {
  struct Case {
    const char *name;
    const char *oper, *ws;
    bool anotherCopyHere;
    Rows before;
    bool result;
    Rows after;
    std::vector<std::string> warnings;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"same operator on a live workstation: refused, log only",
       "ROSSI", "PC1", false, {{"ROSSI", "PC2"}}, false, {{"ROSSI", "PC2"}}, {},
       {"ROSSI - Acccesso contemporaneo ROSSI dal PC PC1, sessione aperta PC PC2"}},
      {"same operator on a dead workstation: that row goes",
       "Rossi", "PC1", false, {{"Rossi", "pc3"}}, true, {{"Rossi", "PC1"}}, {},
       {"Rossi - Acccesso contemporaneo ROSSI dal PC PC1, sessione chiusa PC PC3"}},
      {"row left on this workstation by another operator",
       "BIANCHI", "PC1", false, {{"ROSSI", "PC1"}}, true, {{"BIANCHI", "PC1"}},
       {kStale + "ROSSI !"}, {"BIANCHI - Mancata chiusura ROSSI dal PC PC1"}},
      {"other operators: a silent one is logged and kept, a live one is not logged",
       "ROSSI", "PC1", false, {{"Verdi", "PC3"}, {"NERI", "PC4"}}, true,
       {{"Verdi", "PC3"}, {"NERI", "PC4"}, {"ROSSI", "PC1"}}, {},
       {"ROSSI - Acccesso registrato VERDI dal PC PC1 disconnesso. |ROSSI"}},
      {"names compared whole: PC10 is not PC1, ROSSINI is not ROSSI",
       "ROSSI", "PC1", false, {{"ROSSINI", "PC10"}}, true, {{"ROSSINI", "PC10"}, {"ROSSI", "PC1"}}, {},
       {"ROSSI - Acccesso registrato ROSSINI dal PC PC1 disconnesso. |ROSSI"}},
      {"a second copy on this workstation leaves the first copy's row alone",
       "VERDI", "PC1", true, {{"ROSSI", "PC1"}}, true, {{"ROSSI", "PC1"}, {"VERDI", "PC1"}}, {}, {}},
      {"the walk stops at the live session: later rows untouched",
       "ROSSI", "PC1", false, {{"ROSSI", "PC2"}, {"ROSSI", "PC1"}}, false,
       {{"ROSSI", "PC2"}, {"ROSSI", "PC1"}}, {},
       {"ROSSI - Acccesso contemporaneo ROSSI dal PC PC1, sessione aperta PC PC2"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(G().DIRMAIN + "rovu.log");
    {
      tables::GUSES g(tableFolders(), tables::TableServer::Mode::Exclusive);
      ASSERT_TRUE(g.zap().ok());
    }
    seed(c.before);
    be(c.oper, c.ws);
    rec.clear();
    EXPECT_EQ(session::GEGUSE(true, c.anotherCopyHere), c.result);
    EXPECT_EQ(rows(), c.after);
    EXPECT_EQ(rec.texts(Kind::Warning), c.warnings);
    EXPECT_TRUE(rec.texts(Kind::Error).empty());
    EXPECT_EQ(logLines(), c.log);
  }
}

TEST_F(Session, RemovedSessionsLoseTheirLocksLiveOnesKeepThem) {
  // BIANCHI starts on PC1, where ROSSI's session ended in a crash: every lock
  // of ROSSI goes, wherever it was taken. VERDI on silent PC3 and NERI on
  // live PC4 are other operators: their locks stay.
  lockAs("ROSSI", "PC1", 1);
  lockAs("ROSSI", "PC2", 2);
  lockAs("VERDI", "PC3", 3);
  lockAs("NERI", "PC4", 4);
  seed({{"ROSSI", "PC1"}, {"VERDI", "PC3"}, {"NERI", "PC4"}});
  be("BIANCHI", "PC1");
  EXPECT_TRUE(session::GEGUSE(true));
  EXPECT_EQ(holderOf(1), "");
  EXPECT_EQ(holderOf(2), "");
  EXPECT_EQ(holderOf(3), "VERDI");
  EXPECT_EQ(holderOf(4), "NERI");

  // NERI logs in on PC2 while the PC4 session still answers: refused, and
  // NERI's locks stay.
  be("NERI", "PC2");
  EXPECT_FALSE(session::GEGUSE(true));
  EXPECT_EQ(holderOf(4), "NERI");

  // VERDI logs in on PC2 while PC3 is silent: PC3's row and VERDI's locks go.
  be("VERDI", "PC2");
  EXPECT_TRUE(session::GEGUSE(true));
  EXPECT_EQ(holderOf(3), "");
  EXPECT_EQ(rows(), (Rows{{"NERI", "PC4"}, {"BIANCHI", "PC1"}, {"VERDI", "PC2"}}));
}

TEST_F(Session, ASuccessfulRegistrationClearsATokenLeftByItsOperatorOrARemovedOne) {
  struct Case {
    const char *token;
    Rows before;
    const char *oper;
    bool result;
    const char *after;
  };
  const Case cases[] = {
      {"6ROSSI", {}, "ROSSI", true, ""},
      {"5VERDI", {{"VERDI", "PC1"}}, "ROSSI", true, ""}, // stale row of this workstation
      {"5VERDI", {{"VERDI", "PC3"}}, "ROSSI", true, "5VERDI"}, // kept: only logged about
      {"2BIANCHI", {}, "ROSSI", true, "2BIANCHI"},
      {"6ROSSI", {{"ROSSI", "PC2"}}, "ROSSI", false, "6ROSSI"}, // refused: nothing changes
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.token) + " " + c.oper);
    {
      tables::GUSES g(tableFolders(), tables::TableServer::Mode::Exclusive);
      ASSERT_TRUE(g.zap().ok());
    }
    seed(c.before);
    ASSERT_TRUE(FILEINI(G().INIDATI).WRITESTRING(ini::kTotLo, c.token));
    be(c.oper, "PC1");
    EXPECT_EQ(session::GEGUSE(true), c.result);
    EXPECT_EQ(token(), c.after);
  }
}

TEST_F(Session, RegistrationWritesTheRowOrFailsWithALogLine) {
  {
    clock::ScopedFixedClock at({Date::fromYmd(2026, 3, 7), 8, 30, 5, 0});
    be("ROSSI", "UFFICIO-CONTAB1"); // 15 characters: fills NETN exactly
    ASSERT_TRUE(session::GEGUSE(true));
    tables::GUSES g(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    g.goTop();
    EXPECT_EQ(g.get("OP"), "ROSSI          ");
    EXPECT_EQ(g.get("NETN"), "UFFICIO-CONTAB1");
    EXPECT_EQ(g.get("IP"), std::string(15, ' '));
    EXPECT_EQ(g.date("DATA").dtos(), "20260307");
    EXPECT_EQ(g.get("ORA"), "08:30:05");
  }
  EXPECT_TRUE(session::OKGUSE());

  // No session table: the row cannot be written and the start-up must end.
  // (The open check's wait runs on a fixed clock that its sleeps move.)
  clock::ScopedFixedClock later({Date::fromYmd(2026, 3, 7), 9, 0, 0, 0});
  tables::setOpenCheckSleep([&](int ms) { later.advanceSeconds(ms / 1000.0); });
  std::filesystem::remove(G().DIRMAIN + "guses.qmx");
  std::filesystem::remove(G().DIRMAIN + "rovu.log");
  be("BIANCHI", "PC1");
  EXPECT_FALSE(session::GEGUSE(true));
  EXPECT_EQ(logLines(), std::vector<std::string>{"BIANCHI - Archivio GUseS, Impossibile inserire BIANCHI"});
}

TEST_F(Session, LogoutRemovesOnlyThisOperatorsRowOnThisWorkstation) {
  seed({{"ROSSI", "PC2"}, {"VERDI", "PC1"}, {"ROSSI", "PC1"}, {"ROSSI", "PC1"}});
  be("ROSSI", "PC1");
  EXPECT_TRUE(session::GEGUSE(false));
  EXPECT_EQ(rows(), (Rows{{"ROSSI", "PC2"}, {"VERDI", "PC1"}, {"ROSSI", "PC1"}}));
  EXPECT_TRUE(logLines().empty());

  be("BIANCHI", "PC1");
  EXPECT_TRUE(session::GEGUSE(false));
  EXPECT_EQ(rows().size(), 3u);
  EXPECT_EQ(logLines(),
            std::vector<std::string>{"BIANCHI - Operatore BIANCHI dal PC PC1 non trovato in Archivio GUseS"});
  EXPECT_TRUE(rec.entries().empty());
}

TEST_F(Session, CommandCheckEndsTheSessionOnceAnotherWorkstationRemovedIt) {
  // ROSSI works on PC1 ...
  be("ROSSI", "PC1");
  ASSERT_TRUE(session::GEGUSE(true));
  EXPECT_TRUE(session::OKGUSE());
  EXPECT_TRUE(rec.entries().empty());

  // ... PC1 stops answering and ROSSI logs in on PC3, which removes PC1's row.
  probe.silent("PC1", "192.0.2.1");
  be("ROSSI", "PC3");
  ASSERT_TRUE(session::GEGUSE(true));
  EXPECT_TRUE(session::OKGUSE());

  // Back on PC1, the next command: the deleted row is never seen again.
  be("ROSSI", "PC1");
  EXPECT_FALSE(session::OKGUSE());
  EXPECT_EQ(rec.texts(Kind::Error),
            std::vector<std::string>{"La sessione di lavoro è stata chiusa da un altro PC !"});
  EXPECT_EQ(rows(), (Rows{{"ROSSI", "PC3"}}));
}

TEST_F(Session, WorkstationNameFromTheLocalSettingElseTheHostName) {
  const std::pair<const char *, std::string> cases[] = {
      {"PC1", "PC1"},
      {"  Ufficio 2  ", "Ufficio 2"},
      {"AMMINISTRAZIONE-PIANO-1", "AMMINISTRAZIONE"},
      {"", icmp::shortHostName()},
  };
  for (const auto &[setting, name] : cases) {
    ASSERT_TRUE(FILEINI(G().INILOC).WRITESTRING(ini::kNetName, setting));
    EXPECT_EQ(WorkstationName(), name) << setting;
  }
  EXPECT_LE(WorkstationName().size(), 15u);
  EXPECT_EQ(STDSETTINGS().workstation, WorkstationName());
  EXPECT_EQ(STDSETTINGS().dirArc, G().DIRARC);
}

} // namespace
