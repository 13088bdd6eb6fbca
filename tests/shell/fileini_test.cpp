#include "shell/services/FileIni.h"

#include "platform/outside/messages.h"
#include "shell_fixture.h"
#include "support/message_recorder.h"

#include <functional>

using namespace vdz;
using Kind = outside::MessageRecorder::Kind;

namespace {

using FileIniTest = ShellFolders;

TEST_F(FileIniTest, NamesTheFile) {
  const std::string dati = G().DIRMAIN;
  struct Case {
    std::string given;
    std::string path;
  };
  const Case cases[] = {
      {"pres", dati + "pres.ini"},
      {"data.cfg", dati + "data.cfg"},
      {"term.ini", dati + "term.ini"}, // a bare name lies in the data folder
      {root + "prog/rovu", root + "prog/rovu.ini"},
      {"/opt/my.dir/rovu", "/opt/my.dir/rovu"}, // a dot anywhere: nothing appended
  };
  outside::ScopedRecorder rec;
  for (const auto &c : cases)
    EXPECT_EQ(FILEINI(c.given).path(), c.path) << c.given;
  EXPECT_TRUE(rec.entries().empty());
}

TEST_F(FileIniTest, MisuseShowsAnErrorAndGivesAnObjectWithoutFile) {
  struct Case {
    std::string given;
    const char *error;
  };
  const Case cases[] = {
      {"", "Mancante parametro 'Nome File.ini'"},
      {"   ", "Nome 'File.ini' non valido"},
      {"rovu\n.ini", "Nome 'File.ini' non valido"},
      {G().DIRMAIN, "Nome 'File.ini' non valido"},
  };
  for (const auto &c : cases) {
    outside::ScopedRecorder rec;
    const FILEINI ini(c.given);
    EXPECT_FALSE(ini.valid());
    EXPECT_EQ(rec.texts(Kind::Error), std::vector<std::string>{c.error}) << c.given;
    EXPECT_EQ(ini.GETSTRING("Srv", "TotLo"), "");
    EXPECT_FALSE(ini.WRITESTRING("Srv", "TotLo", "5X"));
  }
  outside::ScopedRecorder rec;
  EXPECT_FALSE(FILEINI().valid());
  EXPECT_EQ(rec.texts(Kind::Error), std::vector<std::string>{"Mancante parametro 'Nome File.ini'"});
  EXPECT_TRUE(std::filesystem::is_empty(G().DIRMAIN));
}

TEST_F(FileIniTest, ReadsValuesWholeAndReportsWrites) {
  const FILEINI ini(G().INIDATI);
  const std::string hundred(100, 'x');
  EXPECT_TRUE(ini.WRITESTRING(ini::kOrEstC, hundred));
  EXPECT_EQ(ini.GETSTRING(ini::kOrEstC), hundred);
  EXPECT_EQ(ini.GETSTRING("PREFERENZE", "orestc"), hundred);

  EXPECT_FALSE(FILEINI(root + "manca/rovu.ini").WRITESTRING(ini::kTotLo, "5ROSSI"));
}

TEST_F(FileIniTest, ListRoutinesTrimAndUseTheRightFile) {
  // Missing keys of a missing file read as empty texts.
  EXPECT_EQ(RWVALINI(false, true, {{ini::kTotLo}, {ini::kFtpUpdate}}),
            (std::vector<std::string>{"", ""}));

  bool written = false;
  EXPECT_TRUE(RWVALINI(true, false, {{ini::kScan, "  S  "}, {ini::kExpDat, " /exp/ "}}, &written)
                  .empty());
  EXPECT_TRUE(written);
  EXPECT_EQ(bytes(G().INILOC), "[Preferenze]\r\nScan=S\r\n\r\n[Directories]\r\nExpDat=/exp/\r\n");
  EXPECT_FALSE(std::filesystem::exists(G().INIDATI));

  // Values are trimmed on the way out too, whatever the file holds.
  put(G().INIDATI, "[Srv]\r\nTotLo=\" 5ROSSI \"\r\n");
  EXPECT_EQ(RWVALINI(false, true, {{ini::kTotLo}}), std::vector<std::string>{"5ROSSI"});

  // An empty value empties the key.
  EXPECT_TRUE(RWVALINI(true, true, {{ini::kTotLo, ""}}, &written).empty());
  EXPECT_TRUE(written);
  EXPECT_EQ(RWVALINI(false, true, {{ini::kTotLo}}), std::vector<std::string>{""});

  // A named file, and a failed write.
  EXPECT_TRUE(RWVALINI2("term", true, {{"Term", "N", "2"}}).empty());
  EXPECT_EQ(RWVALINI2("TERM.INI", false, {{ini::kTermN}}), std::vector<std::string>{"2"});
  RWVALINI2(root + "manca/x.ini", true, {{"S", "k", "v"}}, &written);
  EXPECT_FALSE(written);
}

// Every write of the pending date keeps the earlier one and raises the
// counter; the computation's clearing empties the date only when neither
// changed since it read them, so a date written meanwhile is never lost.
TEST_F(FileIniTest, PendingDateClearedOnlyWhenUnchangedSinceTheStart) {
  const Date d3 = Date::fromYmd(2026, 3, 3), d5 = Date::fromYmd(2026, 3, 5), d1 = Date::fromYmd(2026, 3, 1);
  const auto stored = [] { return RWVALINI(false, true, {IniEntry(ini::kCalc), IniEntry(ini::kCalcN)}); };

  ASSERT_TRUE(WRITECALC(d3));
  EXPECT_EQ(stored(), (std::vector<std::string>{"03/03/26", "1"}));
  ASSERT_TRUE(WRITECALC(d5)); // later: the date stays, the counter moves
  EXPECT_EQ(stored(), (std::vector<std::string>{"03/03/26", "2"}));
  ASSERT_TRUE(WRITECALC(d1));
  EXPECT_EQ(stored(), (std::vector<std::string>{"01/03/26", "3"}));

  struct Case {
    const char *name;
    std::function<void()> meanwhile;
    CalcClear result;
    const char *after;
  };
  const Case cases[] = {
      {"nothing written", [] {}, CalcClear::Cleared, ""},
      {"a later date written", [&] { ASSERT_TRUE(WRITECALC(d5)); }, CalcClear::WrittenMeanwhile, "01/03/26"},
      {"the same date written", [&] { ASSERT_TRUE(WRITECALC(d1)); }, CalcClear::WrittenMeanwhile, "01/03/26"},
      // A writer that does not know the counter changes the date alone.
      {"the date changed alone",
       [] { ASSERT_TRUE(FILEINI(G().INIDATI).WRITESTRING(ini::kCalc, "28/02/26")); },
       CalcClear::WrittenMeanwhile, "28/02/26"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(FILEINI(G().INIDATI).WRITESTRING(ini::kCalc, "01/03/26"));
    const std::optional<PendingCalc> atStart = READCALC();
    ASSERT_TRUE(atStart.has_value());
    EXPECT_EQ(atStart->date, "01/03/26");
    c.meanwhile();
    EXPECT_EQ(CLEARCALC(*atStart), c.result);
    EXPECT_EQ(stored().front(), c.after);
  }

  // A file that cannot be written keeps the date and says so.
  const PendingCalc atStart = *READCALC();
  const std::string shared = G().INIDATI;
  G().INIDATI = root + "manca/rovu.ini";
  EXPECT_FALSE(WRITECALC(d1));
  EXPECT_FALSE(READCALC().has_value());
  EXPECT_EQ(CLEARCALC(atStart), CalcClear::Failed);
  G().INIDATI = shared;
  EXPECT_EQ(stored().front(), "28/02/26");
}

} // namespace
