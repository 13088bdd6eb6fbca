/*
 * Drives START through a fake window side and through hooks that each append a mark, then compares
 * the trail of marks with the expected order. The fixture reuses the scratch folders, resets the
 * globals to defaults and writes a local rovu.ini that points Dati at the scratch data folder. The
 * cases cover skipped steps, a second copy, early exits, the login line, the start-up scan, the
 * local ini and the working year under a fixed clock.
 */
#include "shell/startup/Startup.h"

#include "platform/clock.h"
#include "platform/outside/messages.h"
#include "shell/services/FileIni.h"
#include "shell/session/Token.h"
#include "shell_fixture.h"
#include "support/fixed_clock.h"
#include "support/message_recorder.h"
#include "support/shell_hooks.h"

#include <string>
#include <vector>

using namespace vdz;
using Kind = outside::MessageRecorder::Kind;

namespace {

// Records what START asks of the windowing side, in order.
class FakeFace : public StartupFace {
public:
  // Holds a reference to the test's trail, so the trail must outlive the face; start() builds the
  // face on the stack from the fixture's own trail.
  explicit FakeFace(std::vector<std::string> &trail, std::string prog)
      : trail_(trail), prog_(std::move(prog)) {}
  bool ALREADYEXISTS() override { return another; }
  std::string programFolder() override { return prog_; }
  void openMainWindow() override { trail_.push_back("window"); }
  void setBusy(bool busy) override { trail_.push_back(busy ? "busy" : "arrow"); }
  void processEvents() override {}
  // The suffix shows whether the scan was asked while the start-up flag was still set, so a test
  // can tell a scan made during the start from one made after it.
  void SCANWIN(std::string_view mode) override {
    trail_.push_back("scan " + std::string(mode) + (G().INAVVIO ? " starting" : ""));
  }
  // Returns 7 so that a test can see START hand back the loop's own result; the early exits return
  // 0 instead.
  int runEventLoop() override {
    trail_.push_back(G().INAVVIO ? "loop starting" : "loop");
    return 7;
  }
  bool another = false;

private:
  std::vector<std::string> &trail_;
  std::string prog_;
};

class StartupTest : public ShellFolders {
protected:
  // The program folder is read before the globals are reset to defaults, because the reset
  // replaces it and the face and the local ini still need it.
  void SetUp() override {
    ShellFolders::SetUp();
    // Every hook starts as the skipping default, so a test that sets none sees each step skipped.
    shellHooks() = vdz::testing::skippingHooks();
    prog = G().DIRPROG;
    G() = Globals{};
    writeLocal("[Directories]\r\nDati=" + root + "dati/\r\n");
  }
  void TearDown() override {
    // Reset again so that hooks capturing this fixture do not outlive it into the next test.
    shellHooks() = vdz::testing::skippingHooks();
    ShellFolders::TearDown();
  }
  void writeLocal(const std::string &content) { put(prog + "rovu.ini", content); }
  std::string logOf(const std::string &name) const { return bytes(root + "dati/" + name + ".log"); }
  int start() {
    FakeFace face(trail, prog);
    face.another = another;
    return START(face);
  }
  // Every hook set, each leaving a mark in the trail.
  void hookAll() {
    ShellHooks &h = shellHooks();
    h.readInstallation = [] { return InstallSettings{"Ditta Rossi", "x"}; };
    // Marks the installation owner it was given and sets the operator name that later appears in
    // the login line.
    h.PASSWORD = [this](const InstallSettings &s) {
      trail.push_back("login " + s.owner);
      G().NOMEOPER = "ROSSI";
      return true;
    };
    // Marks whether START opened or closed the session and whether it reported another copy
    // running here.
    h.GEGUSE = [this](bool open, bool anotherCopy) {
      trail.push_back(std::string(open ? "session" : "no session") + (anotherCopy ? " beside" : ""));
      return true;
    };
    h.InitStd = [this] {
      trail.push_back("outside");
      return true;
    };
    h.UPGD = [this] {
      trail.push_back("update");
      return true;
    };
    h.TESTDBF = [this] {
      // Nothing during start-up can take the token.
      trail.push_back(TOTLO("5") ? "tables token!" : "tables");
    };
    h.TESTFONT = [this] { trail.push_back("fonts"); };
    h.TESTERROR = [this] { trail.push_back("errors"); };
    h.UNATANT = [this] { trail.push_back("fixups"); };
    h.hasTerminals = [this] { return terminals; };
  }

  std::string prog;
  std::vector<std::string> trail;
  bool another = false;
  bool terminals = false;
  outside::ScopedRecorder rec;
  // Ten seconds before the new year, so advancing the clock by a minute crosses into 2017.
  clock::ScopedFixedClock fixed{{Date::fromYmd(2016, 12, 31), 23, 59, 50}};
};

TEST_F(StartupTest, RunsEveryStepInOrderThenTheEventLoop) {
  hookAll();
  EXPECT_EQ(start(), 7);
  // The session opens only after the window shows and the cursor turns busy, and the cursor goes
  // back to the arrow just before the loop.
  const std::vector<std::string> expected{"login Ditta Rossi", "window", "busy", "session",
                                          "outside", "update", "tables", "fonts",
                                          "errors", "fixups", "arrow", "loop"};
  EXPECT_EQ(trail, expected);
  EXPECT_EQ(G().NOMEINST, "Ditta Rossi");
  EXPECT_FALSE(G().INAVVIO);
  EXPECT_TRUE(rec.entries().empty());
  EXPECT_NE(logOf("presa").find("] ROSSI - " + NetName() + " : login\r\n"), std::string::npos);
  EXPECT_EQ(logOf("rovu"), "");
}

TEST_F(StartupTest, StepsNotBuiltYetAreSkippedWithOneLogLineEach) {
  writeLocal("[Directories]\r\nDati=" + root + "dati/\r\n[Preferenze]\r\nScan=S\r\n");
  EXPECT_EQ(start(), 7);
  // With no hooks set, only what the face does itself remains: the window, the cursor and the
  // loop.
  EXPECT_EQ(trail, (std::vector<std::string>{"window", "busy", "arrow", "loop"}));
  const std::string log = logOf("rovu");
  for (const char *step : {"impostazioni di installazione", "PASSWORD", "GEGUSE", "TESTCUST",
                           "UPGD", "TESTDBF", "TESTFONT", "TESTERROR", "UNATANT",
                           "lettura terminali all'avvio"}) {
    const std::string line = "Avvio: " + std::string(step) + " non disponibile, passo saltato\r\n";
    const size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << step;
    // Searching again past the first hit checks that each step is logged only once.
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << step << " logged twice";
  }
}

TEST_F(StartupTest, SecondCopyGoesOnOnlyWhenMstIsZero) {
  struct Case {
    const char *mst; // nullptr: key absent
    bool runs;
  };
  // Only an Mst value that reads 0 after trimming lets a second copy go on; an absent key, an
  // empty value or 1 ends it before any hook runs.
  const Case cases[] = {{nullptr, false}, {"", false}, {"1", false}, {" 0 ", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mst ? c.mst : "(absent)");
    std::string local = "[Directories]\r\nDati=" + root + "dati/\r\n";
    if (c.mst)
      local += "[Srv]\r\nMst=" + std::string(c.mst) + "\r\n";
    writeLocal(local);
    hookAll();
    trail.clear();
    another = true;
    start();
    // A run ends with the loop mark, while a refused copy leaves the trail empty because nothing
    // was asked of the hooks or the face.
    EXPECT_EQ(!trail.empty() && trail.back() == "loop", c.runs);
    // The session register must know that this workstation's row is live.
    if (c.runs) {
      EXPECT_NE(std::find(trail.begin(), trail.end(), "session beside"), trail.end());
    }
    if (!c.runs) {
      EXPECT_TRUE(trail.empty());
    }
  }
  EXPECT_TRUE(rec.entries().empty());
}

TEST_F(StartupTest, EarlyExitsLeaveNoSessionBehind) {
  struct Case {
    const char *name;
    std::function<void()> breakIt;
    std::vector<std::string> trail;
  };
  // Each case breaks one hook and lists the marks made before START returns 0; when the updater
  // step fails after the session opened, the trailing no session mark shows that START closed it
  // again.
  const std::vector<Case> cases{
      {"no installation settings",
       [] { shellHooks().readInstallation = [] { return std::optional<InstallSettings>(); }; },
       {}},
      {"login refused",
       [this] {
         shellHooks().PASSWORD = [this](const InstallSettings &) {
           trail.push_back("login");
           return false;
         };
       },
       {"login"}},
      {"session refused",
       [this] {
         shellHooks().GEGUSE = [this](bool open, bool) {
           trail.push_back(open ? "session" : "no session");
           return false;
         };
       },
       {"login Ditta Rossi", "window", "busy", "session"}},
      {"updater started",
       [this] {
         shellHooks().UPGD = [this] {
           trail.push_back("update");
           return false;
         };
       },
       {"login Ditta Rossi", "window", "busy", "session", "outside", "update", "no session"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    hookAll();
    c.breakIt();
    trail.clear();
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(trail, c.trail);
    EXPECT_FALSE(G().INAVVIO);
  }
}

TEST_F(StartupTest, MissingOutsideLibraryLogsTheLoginThenSaysSoAndEnds) {
  hookAll();
  // A failing outside-library step still leaves the login line, then closes the session and shows
  // exactly one Error with no owner window.
  shellHooks().InitStd = [this] {
    trail.push_back("outside");
    return false;
  };
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(trail, (std::vector<std::string>{"login Ditta Rossi", "window", "busy", "session",
                                             "outside", "no session"}));
  ASSERT_EQ(rec.entries().size(), 1u);
  EXPECT_EQ(rec.entries()[0].kind, Kind::Error);
  EXPECT_EQ(rec.entries()[0].owner, nullptr);
  EXPECT_EQ(rec.entries()[0].text,
            "Impossibile caricare la DLL 'dizudov' !\rRivolgersi al centro di assistenza.");
  EXPECT_NE(logOf("presa").find(NetName() + " : login\r\n"), std::string::npos);
}

TEST_F(StartupTest, LoginLineNamesTheWorkstationAsTheSessionRegisterKnowsIt) {
  hookAll();
  shellHooks().netName = [] { return std::string("UFFICIO2"); };
  start();
  EXPECT_NE(logOf("presa").find("] ROSSI - UFFICIO2 : login\r\n"), std::string::npos);
}

TEST_F(StartupTest, StartUpScanOnlyWithTerminalsAndAfterTheStart) {
  struct Case {
    const char *scan;
    bool terminals;
    bool scans;
  };
  // Scan must be exactly S after trimming: lower-case s or N turns it off, and without terminals
  // no scan is made even when it is asked for.
  const Case cases[] = {{"S", true, true}, {" S ", true, true}, {"S", false, false},
                        {"N", true, false}, {"s", true, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.scan) + (c.terminals ? " with terminals" : " no terminals"));
    writeLocal("[Directories]\r\nDati=" + root + "dati/\r\n[Preferenze]\r\nScan=" + c.scan + "\r\n");
    hookAll();
    terminals = c.terminals;
    trail.clear();
    start();
    // A bare "scan A", with no starting suffix, means the scan was asked only after the start-up
    // flag was cleared.
    const bool scanned = std::find(trail.begin(), trail.end(), "scan A") != trail.end();
    EXPECT_EQ(scanned, c.scans);
    EXPECT_EQ(trail.back(), "loop");
  }
}

// An operator whose level may not read the terminals is not asked at start:
// nobody is at the screen yet, so a log line says why.
TEST_F(StartupTest, StartUpScanSkippedForALevelWithoutTheCommand) {
  writeLocal("[Directories]\r\nDati=" + root + "dati/\r\n[Preferenze]\r\nScan=S\r\n");
  hookAll();
  terminals = true;
  shellHooks().PASSWORD = [](const InstallSettings &) {
    G().NOMEOPER = "BIANCHI";
    G().LIVOPER = "C";
    return true;
  };
  start();
  EXPECT_EQ(std::find(trail.begin(), trail.end(), "scan A"), trail.end());
  EXPECT_NE(logOf("rovu").find("Lettura dei terminali all'avvio non eseguita"), std::string::npos);
  EXPECT_EQ(trail.back(), "loop");
}

TEST_F(StartupTest, GlobalsFromTheLocalIniKeepTheFolderCase) {
  writeLocal("[Directories]\r\nDati=  /Srv/Presenze/Dati  \r\nExpDat= /Srv/Export/ \r\n"
             "[Preferenze]\r\nScan= S \r\n");
  setProgramFolder(G(), prog);
  // Reading trims each value but keeps its case and adds a trailing slash to folders; the archive
  // folder is dati/ under the data folder, and the working year comes from the fixed clock.
  ASSERT_TRUE(GESTGLOBINI(true));
  EXPECT_EQ(G().INILOC, prog + "rovu.ini");
  EXPECT_EQ(G().DIRMAIN, "/Srv/Presenze/Dati/");
  EXPECT_EQ(G().INIDATI, "/Srv/Presenze/Dati/rovu.ini");
  EXPECT_EQ(G().DIRARC, "/Srv/Presenze/Dati/dati/");
  EXPECT_EQ(G().DIREXP, "/Srv/Export/");
  EXPECT_TRUE(G().SCANAVVIO);
  EXPECT_EQ(G().ANNOLAV, 2016);

  // The preferences changed the export folder and the scan; meanwhile the
  // data folder was changed by hand: it is read again before the write.
  G().DIREXP = "/Srv/Nuovo/";
  G().SCANAVVIO = false;
  writeLocal("[Directories]\r\nDati=/Altro/\r\nExpDat=/Srv/Export/\r\n[Preferenze]\r\nScan=S\r\n");
  // Writing re-reads Dati from the file first, so a change made by hand survives, and it writes
  // the scan flag back as S or N.
  ASSERT_TRUE(GESTGLOBINI(false));
  EXPECT_EQ(G().DIRMAIN, "/Altro/");
  EXPECT_EQ(G().INIDATI, "/Altro/rovu.ini");
  EXPECT_EQ(bytes(prog + "rovu.ini"),
            "[Directories]\r\nDati=/Altro/\r\nExpDat=/Srv/Nuovo/\r\n[Preferenze]\r\nScan=N\r\n");
  G().SCANAVVIO = true;
  ASSERT_TRUE(GESTGLOBINI(false));
  EXPECT_NE(bytes(prog + "rovu.ini").find("Scan=S\r\n"), std::string::npos);

  // A local file that cannot be written is reported.
  setProgramFolder(G(), root + "manca/");
  EXPECT_FALSE(GESTGLOBINI(false));
}

TEST_F(StartupTest, WorkingYearIsTheYearOfTheStart) {
  hookAll();
  // The clock passes midnight only during the last step, yet the working year must stay the one
  // read when START began.
  shellHooks().UNATANT = [this] {
    fixed.advanceSeconds(60); // past midnight into 2017
    trail.push_back("fixups");
  };
  start();
  EXPECT_EQ(G().ANNOLAV, 2016);
}

TEST(NetNameTest, ShortHostNameOfAtMostFifteenCharacters) {
  shellHooks() = vdz::testing::skippingHooks();
  // The name must hold no dot and at most fifteen characters, which is the width of the session
  // register's workstation field.
  const std::string name = NetName();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 15u);
  EXPECT_EQ(name.find('.'), std::string::npos);
}

} // namespace

// Assigning an empty function or nullptr to a hook throws invalid_argument, and the hook set
// before it keeps working.
TEST_F(StartupTest, AnEmptyHookIsRefusedAndTheOneBeforeItStays) {
  shellHooks().OKGUSE = [] { return false; };
  EXPECT_THROW(shellHooks().OKGUSE = std::function<bool()>(), std::invalid_argument);
  EXPECT_THROW(shellHooks().OKGUSE = nullptr, std::invalid_argument);
  EXPECT_FALSE(shellHooks().OKGUSE());
}
