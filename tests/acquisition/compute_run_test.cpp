// Whole computation runs on a data folder: punches, contracts and codes in,
// attendance rows and punch marks out.
#include "acquisition/HourComputation.h"

#include "compute_fixture.h"
#include "shell/lookups/Contract.h"
#include "shell/services/FileIni.h"

#include "platform/dbf/file.h"
#include "support/message_recorder.h"
#include "support/progress_recorder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

using namespace vdz;
using namespace compute_test;
using Kind = outside::MessageRecorder::Kind;

namespace {

constexpr const char *kName = "ROSSI MARIO";

struct DayCase {
  const char *name;
  Contract contract;
  std::vector<Punch> punches;
  std::vector<std::string> rows; // see ComputeFixture::rows()
  const char *marks;             // see ComputeFixture::marks()
  std::vector<RITPEN> ladder = {};
  int warnings = 0;
};

std::string row(const char *rest) { return std::string("03/03 ") + kName + "|" + rest; }
std::string rowOn(const char *ddmm, const char *rest) { return std::string(ddmm) + " " + kName + "|" + rest; }

const DayCase kDays[] = {
    {"SinglePunchWaits", {}, {{"08:00:00"}}, {}, "_"},
    {"RepeatWithinAMinute", {}, {{"08:00:00"}, {"08:00:30"}, {"12:00:00"}}, {row("|4:00|4:00|||")}, "XXX"},
    {"RepeatNamesTheJobOrder", {}, {{"08:00:00"}, {"12:00:00"}, {"12:00:40", "1234"}},
     {row("1234|4:00|4:00|||Cantiere nord")}, "XXX"},
    {"JobOrderDropOpensAPair", {}, {{"08:00:00"}, {"12:00:00", "1234"}, {"12:00:30"}, {"17:00:00", "1234"}},
     {row("1234|8:59|8:59|||Cantiere nord")}, "XXXX"},
    {"JobOrdersABA", {},
     {{"08:00:00"}, {"10:00:00", "1234"}, {"10:05:00"}, {"12:00:00", "5678"}, {"13:00:00"}, {"15:00:00", "1234"}},
     {row("1234|4:00|4:00|||Cantiere nord"), row("5678|1:55|1:55|||Officina")}, "XXXXXX"},
    {"SpecialExitInsideAPair", {}, {{"08:00:00"}, {"10:00:00", "", "", "0001"}, {"10:30:00"}, {"12:00:00"}},
     {row("|4:00|4:00|||")}, "XXXX"},
    // The entry is what waits for its exit, not the last punch read.
    {"EntryWaitsAcrossASpecialExit", {}, {{"08:00:00"}, {"10:00:00", "", "", "0001"}, {"10:30:00"}}, {}, "_XX"},
    {"ClosedJobOrderLeavesDetailsEmpty", {}, {{"08:00:00"}, {"12:00:00", "999"}}, {row("|4:00|4:00|||")}, "XX"},
    {"FixedAdjustedExitNotLater", with(typed(2), [](Contract &c) { c.earlyEntry = true; }),
     {{"07:00:00"}, {"07:50:00"}}, {row("|0:50|00:00|||")}, "XX"},
    {"FixedRoundingAndLateness", with(typed(2), [](Contract &c) { c.roundIn = 15; }),
     {{"08:07:30"}, {"17:14:59"}}, {row("|9:07|8:15|||")}, "XX", {{5, 15}, {10, 30}}},
    {"FixedOnTimeEntryIsNotLate", with(typed(2), [](Contract &c) { c.roundIn = 15; }),
     {{"08:00:00"}, {"17:00:00"}}, {row("|9:00|9:00|||")}, "XX", {{5, 15}, {10, 30}}},
    {"BreakOnASinglePair", with(typed(1), [](Contract &c) { c.pause = 30; }), {{"08:00:00"}, {"12:10:00"}},
     {row("|3:40|3:40|||")}, "XX"},
    {"BreakUsesUpTheDay", with(typed(1), [](Contract &c) { c.pause = 30; }), {{"08:00:00"}, {"08:20:00"}}, {},
     "XX"},
    {"BreakOnTheLongerOfTwo", with(typed(1), [](Contract &c) { c.pause = 30; }),
     {{"08:00:00"}, {"12:00:00", "1234"}, {"13:00:00"}, {"16:00:00", "5678"}},
     {row("1234|3:30|3:30|||Cantiere nord"), row("5678|3:00|3:00|||Officina")}, "XXXX"},
    {"DailyDeductionSpread", with(typed(1), [](Contract &c) { c.deduction = 30; }),
     {{"06:00:00"}, {"12:00:00", "1234"}, {"13:00:00"}, {"15:00:00", "5678"}},
     {row("1234|6:00|5:38|||Cantiere nord"), row("5678|2:00|1:52|||Officina")}, "XXXX"},
    {"DayTotalRounding", with(typed(1), [](Contract &c) { c.roundOr = 15; }), {{"08:00:00"}, {"15:50:00"}},
     {row("|7:50|7:45|||")}, "XX"},
    {"ShiftAcrossMidnight", typed(3), {{"22:00:00", "", "01"}, {"06:00:00", "", "02", "", 1}},
     {row("|8:00|8:00|||")}, "XX"},
    // The next day is read only up to the exit that closes the night; the
    // rest of it is computed as a day of its own.
    {"NextDayKeepsItsOwnShift", typed(3),
     {{"22:00:00", "", "01"},
      {"06:00:00", "", "02", "", 1},
      {"08:00:00", "", "01", "", 1},
      {"12:00:00", "", "02", "", 1}},
     {row("|8:00|8:00|||"), rowOn("04/03", "|4:00|4:00|||")}, "XXXX"},
    {"ShiftLeadingExitDroppedSilently", typed(3),
     {{"06:00:00", "", "02"}, {"08:00:00", "", "01"}, {"12:00:00", "", "02"}}, {row("|4:00|4:00|||")}, "XXX"},
    {"ShiftIncoherentPunchesWarn", typed(3),
     {{"06:00:00", "", "02"}, {"07:00:00", "", "04"}, {"08:00:00", "", "01"}, {"12:00:00", "", "02"}},
     {row("|4:00|4:00|||")}, "XXXX", {}, 1},
    {"ShiftWithoutExitWaits", typed(3), {{"22:00:00", "", "01"}, {"13:00:00", "", "01", "", 1}}, {}, "__"},
    {"FlexibleShiftExitAdjustedAfterMidnight", with(typed(3), [](Contract &c) { c.roundIn = 15; }),
     {{"22:00:00", "", "01"}, {"06:07:00", "", "02", "", 1}}, {row("|8:07|8:00|||")}, "XX"},
    {"FixedShiftAcrossMidnight", with(typed(4), [](Contract &c) { c.roundIn = 15; }),
     {{"21:55:00", "", "01"}, {"06:07:00", "", "02", "", 1}}, {row("|8:12|8:00|||")}, "XX"},
};

class ComputeDay : public ComputeFixture, public ::testing::WithParamInterface<DayCase> {};

TEST_P(ComputeDay, WritesTheRowsOfTheDay) {
  const DayCase &c = GetParam();
  contract(c.contract);
  for (const RITPEN &r : c.ladder)
    lateness(c.contract.code, r.rit, r.pen);
  employee("1", kName, c.contract.code);
  for (const Punch &p : c.punches)
    punch("1", kName, day, p);
  CALCORE(day, day, "");
  EXPECT_EQ(rows(), c.rows);
  EXPECT_EQ(marks(), c.marks);
  EXPECT_EQ(messages_.texts(Kind::Warning).size(), size_t(c.warnings));
  EXPECT_EQ(lockRows(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Days, ComputeDay, ::testing::ValuesIn(kDays),
                         [](const auto &info) { return std::string(info.param.name); });

class ComputeRun : public ComputeFixture {
protected:
  void setCalc(const std::string &v) { RWVALINI(true, true, {IniEntry(ini::kCalc, v)}); }
  std::string calc() { return RWVALINI(false, true, {IniEntry(ini::kCalc)}).front(); }
  // One employee, and a day of two intervals, the second on job order 1234.
  void dayOfTwoJobOrders() {
    contract({});
    employee("1", kName, "1");
    punch("1", kName, day, {"08:00:00"});
    punch("1", kName, day, {"12:00:00"});
    punch("1", kName, day, {"13:00:00", "1234"});
    punch("1", kName, day, {"17:00:00", "1234"});
  }
};

TEST_F(ComputeRun, IncoherentShiftWarningNamesTheLastDroppedPunch) {
  contract(typed(3));
  employee("1", kName, "1");
  punch("1", kName, day, {"06:00:00", "", "02"});
  punch("1", kName, day, {"07:00:00", "", "04"});
  punch("1", kName, day, {"07:30:00", "", "02"});
  punch("1", kName, day, {"08:00:00", "", "01"});
  CALCORE(day, day, "");
  EXPECT_EQ(messages_.texts(Kind::Warning),
            std::vector<std::string>{"L'addetto ROSSI MARIO,\r in data 03/03/26, ha effettuato timbrature "
                                     "incoerenti !\rVerificare le ore di presenza."});
}

TEST_F(ComputeRun, SupplementsWorkedExamples) {
  Contract c;
  c.overtime = 30;
  contract(c);
  employee("1", kName, "1");
  supplement("S1", "2", "08:00", "", "", 25);
  supplement("DOM", "4", "", "", "", 50);
  punch("1", kName, day, {"08:00:00"});
  punch("1", kName, day, {"17:30:00"});
  punch("1", kName, day, {"08:00:00", "", "", "", 5}); // Sunday
  punch("1", kName, day, {"14:00:00", "", "", "", 5});
  CALCORE(day, day, "");
  // 9:30 on Tuesday: 1:30 over the contract hours, of which the first 30
  // minutes are withheld and taken off the paid time; on Sunday the whole
  // day is a supplement, less the same 30 minutes.
  EXPECT_EQ(rows(), (std::vector<std::string>{row("|9:30|9:00|||"), row("||1:00|S1| 3|"),
                                               rowOn("08/03", "|6:00|5:30|||"), rowOn("08/03", "||5:30|DOM| 3|")}));
}

// A supplement row carries its job order's details only when the day's last
// pair row has the same job order as the first.
TEST_F(ComputeRun, SupplementJobOrderFollowsTheFirstAndLastRows) {
  struct Case {
    const char *what;
    std::vector<Punch> punches;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"A, B, A",
       {{"07:00:00"}, {"11:00:00", "1234"}, {"11:05:00"}, {"14:00:00", "5678"}, {"14:05:00"}, {"17:30:00", "1234"}},
       {row("1234|7:25|7:25|||Cantiere nord"), row("1234||2:20|S1| 3|Cantiere nord"),
        row("5678|2:55|2:55|||Officina")}},
      {"A, B",
       {{"07:00:00"}, {"11:00:00", "1234"}, {"11:05:00"}, {"17:30:00", "5678"}},
       {row("||2:25|S1| 3|"), row("1234|4:00|4:00|||Cantiere nord"), row("5678|6:25|6:25|||Officina")}},
  };
  contract({});
  employee("1", kName, "1");
  supplement("S1", "2", "08:00", "", "", 25);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const Punch &p : c.punches)
      punch("1", kName, day, p);
    CALCORE(day, day, "");
    EXPECT_EQ(rows(), c.rows);
    // Start the next case from an empty day.
    tables::MOPERS m(tableFolders());
    for (m.goTop(); !m.eof(); m.skip(1))
      (void)m.deleteRecord();
    (void)m.commit();
    CALCORE(day, day, "");
  }
}

TEST_F(ComputeRun, ProgressWindowTellsEachPhase) {
  contract({});
  employee("1", kName, "1");
  punch("1", kName, day, {"08:00:00"});
  punch("1", kName, day, {"12:00:00"});
  CALCORE(day, day, "");
  ASSERT_EQ(progress_.count(), 1u);
  const ProgressRecord &w = progress_.last();
  EXPECT_TRUE(w.shown);
  EXPECT_TRUE(w.destroyed);
  EXPECT_EQ(w.captions, std::vector<std::string>{"Calcolo ore di presenza"});
  for (const char *text : {"Attendere...", "Preparazione calcolo del giorno 03/03/26  (fase 1)",
                           "Calcolo ore:  ROSSI MARIO", "Calcolo terminato, Chiusura archivi in corso ...."})
    EXPECT_NE(std::find(w.messages.begin(), w.messages.end(), text), w.messages.end()) << text;
}

TEST_F(ComputeRun, TokenHeldElsewhereChangesNothing) {
  contract({});
  employee("1", kName, "1");
  punch("1", kName, day, {"08:00:00"});
  punch("1", kName, day, {"12:00:00"});
  RWVALINI(true, true, {IniEntry(ini::kTotLo, "5BIANCHI"), IniEntry(ini::kCalc, "03/03/26")});
  CALCORE(day, day, "");
  EXPECT_EQ(marks(), "__");
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(calc(), "03/03/26");
  EXPECT_EQ(progress_.count(), 0u);
  ASSERT_EQ(messages_.texts(Kind::Warning).size(), 1u);
  EXPECT_NE(messages_.texts(Kind::Warning)[0].find("BIANCHI"), std::string::npos);
  EXPECT_EQ(RWVALINI(false, true, {IniEntry(ini::kTotLo)}).front(), "5BIANCHI");
}

TEST_F(ComputeRun, PendingDateClearedOnlyByACompleteRunThatCoversIt) {
  struct Case {
    const char *stored;
    Date first, last;
    const char *name;
    const char *after;
  };
  const Case cases[] = {
      {"03/03/26", D(2026, 3, 1), D(2026, 3, 10), "", ""},
      {"03/03/26", D(2026, 3, 3), Date(), "", ""}, // up to today
      {"03/03/26", D(2026, 3, 4), D(2026, 3, 10), "", "03/03/26"},
      {"03/03/26", D(2026, 3, 1), D(2026, 3, 2), "", "03/03/26"},
      {"03/03/26", D(2026, 3, 1), D(2026, 3, 10), kName, "03/03/26"}, // one employee
      {"", D(2026, 3, 1), D(2026, 3, 10), "", ""},
  };
  contract({});
  employee("1", kName, "1");
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " " + c.first.text() + "-" + c.last.text() + " " + c.name);
    setCalc(c.stored);
    CALCORE(c.first, c.last, c.name);
    EXPECT_EQ(calc(), c.after);
    EXPECT_EQ(RWVALINI(false, true, {IniEntry(ini::kTotLo)}).front(), "");
  }
}

// Another operator holds one punch of the period: every punch keeps the
// mark it had, the rows stay, the pending date stays, the locks go, and one
// warning names the holder.
TEST_F(ComputeRun, PunchLockedByAnotherOperatorRestoresEverything) {
  contract({});
  employee("1", kName, "1");
  punch("1", kName, day, {"08:00:00"}, "X");
  punch("1", kName, day, {"12:00:00"}, "X");
  punch("1", kName, day, {"13:00:00"});
  const std::uint32_t held = punch("1", kName, day, {"14:00:00"}, "X");
  rovuRow(day, kName, "", "4:00", "4:00");
  setCalc("03/03/26");
  as("BIANCHI", "PC2");
  ASSERT_EQ(outside::BRec("MOPERS", held, 5, "test"), "");
  as("TESTER", "PC1");
  const std::vector<std::string> before = rows();

  CALCORE(day, day, "");
  EXPECT_EQ(marks(), "XX_X");
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(calc(), "03/03/26");
  EXPECT_EQ(lockRows(), 1u); // BIANCHI's
  EXPECT_EQ(messages_.texts(Kind::Warning),
            std::vector<std::string>{"L'utente BIANCHI sta visualizzando i dati selezionati !\rIl calcolo delle "
                                     "ore non è stato completato: riprovare più tardi."});
  EXPECT_EQ(RWVALINI(false, true, {IniEntry(ini::kTotLo)}).front(), "");
}

// A punch after the period that another operator holds: that employee is
// left for a later run with its rows and marks as before the run, the
// others are computed, and the pending date stays.
TEST_F(ComputeRun, EmployeeWithAHeldPunchIsLeftForLater) {
  contract({});
  employee("1", kName, "1");
  employee("2", "VERDI ANNA", "1");
  punch("1", kName, day, {"08:00:00"}, "X");
  punch("1", kName, day, {"12:00:00"}, "X");
  const std::uint32_t held = punch("1", kName, day, {"08:00:00", "", "", "", 2});
  punch("2", "VERDI ANNA", day, {"09:00:00"});
  punch("2", "VERDI ANNA", day, {"11:00:00"});
  rovuRow(day, kName, "", "4:00", "4:00");
  rovuRow(day, kName, "1234", "1:00", "1:00");
  setCalc("03/03/26");
  as("BIANCHI", "PC2");
  ASSERT_EQ(outside::BRec("MOPERS", held, 5, "test"), "");
  as("TESTER", "PC1");

  CALCORE(day, day, "");
  EXPECT_EQ(rows(), (std::vector<std::string>{row("|4:00|4:00|||"), row("1234|1:00|1:00|||"),
                                              "03/03 VERDI ANNA||2:00|2:00|||"}));
  EXPECT_EQ(marks(), "XX_XX");
  EXPECT_EQ(calc(), "03/03/26");
  EXPECT_EQ(lockRows(), 1u);
  EXPECT_EQ(messages_.texts(Kind::Warning).size(), 1u);

  // Once the lock is gone the next run computes the day.
  as("BIANCHI", "PC2");
  ASSERT_TRUE(outside::URec("MOPERS", held));
  as("TESTER", "PC1");
  CALCORE(day, day, "");
  EXPECT_EQ(rows(), (std::vector<std::string>{row("|4:00|4:00|||"), "03/03 VERDI ANNA||2:00|2:00|||"}));
  EXPECT_EQ(marks(), "XX_XX");
  EXPECT_EQ(calc(), "");
}

// A night whose exit is imported after the run that saw its entry: the
// entry waits unprocessed and the later run closes it on its own day.
TEST_F(ComputeRun, NightShiftClosedByALaterRun) {
  contract(typed(3));
  employee("1", kName, "1");
  punch("1", kName, day, {"22:00:00", "", "01"});
  CALCORE(day, day, "");
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(marks(), "_");
  punch("1", kName, day, {"06:30:00", "", "02", "", 1});
  CALCORE(day + 1, day + 1, "");
  EXPECT_EQ(rows(), std::vector<std::string>{row("|8:30|8:30|||")});
  EXPECT_EQ(marks(), "XX");
}

TEST_F(ComputeRun, WithoutTheLockTableNothingChanges) {
  contract({});
  employee("1", kName, "1");
  punch("1", kName, day, {"08:00:00"}, "X");
  punch("1", kName, day, {"12:00:00"});
  rovuRow(day, kName, "", "4:00", "4:00");
  setCalc("03/03/26");
  std::filesystem::remove(G().DIRARC + "lock.qmx");
  const std::vector<std::string> before = rows();
  CALCORE(day, day, "");
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(marks(), "X_");
  EXPECT_EQ(calc(), "03/03/26");
  // A missing table never mends by waiting: the operator is sent to the
  // maintenance, as the import sends him.
  EXPECT_TRUE(messages_.texts(Kind::Warning).empty());
  ASSERT_EQ(messages_.texts(Kind::Error).size(), 1u);
  const std::string told = messages_.texts(Kind::Error)[0];
  EXPECT_EQ(told.rfind("Archivio dei blocchi (LOCK) non disponibile.\rIl calcolo delle ore non è stato completato.\r"
                       "Il file dati LOCK non è utilizzabile:\r",
                       0),
            0u)
      << told;
  EXPECT_NE(told.find("\rAVVIARE LA MANUTENZIONE.\r"), std::string::npos) << told;
}

TEST_F(ComputeRun, RowLockedByAnotherOperatorDeletesNothing) {
  contract({});
  employee("1", kName, "1");
  punch("1", kName, day, {"08:00:00"}, "X");
  punch("1", kName, day, {"12:00:00"}, "X");
  rovuRow(day, kName, "", "4:00", "4:00");
  rovuRow(day, kName, "1234", "1:00", "1:00");
  setCalc("03/03/26");
  as("BIANCHI", "PC2");
  ASSERT_EQ(outside::BRec("ROVU", 2, 5, "test"), "");
  as("TESTER", "PC1");
  const std::vector<std::string> before = rows();

  CALCORE(day, day, "");
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(marks(), "XX");
  EXPECT_EQ(calc(), "03/03/26");
  EXPECT_EQ(lockRows(), 1u);
  ASSERT_EQ(messages_.texts(Kind::Warning).size(), 1u);
  EXPECT_NE(messages_.texts(Kind::Warning)[0].find("BIANCHI"), std::string::npos);
}

// Rows the computation owns are rebuilt, the others survive, and a second
// run over the same period gives the same rows.
TEST_F(ComputeRun, RecomputingGivesTheSameRows) {
  contract({});
  employee("1", kName, "1");
  employee("2", "VERDI ANNA", "1");
  punch("1", kName, day, {"08:00:00"});
  punch("1", kName, day, {"12:00:00", "1234"});
  punch("1", kName, day, {"13:00:00"});
  punch("1", kName, day, {"17:00:00"});
  punch("2", "VERDI ANNA", day, {"09:00:00"});
  punch("2", "VERDI ANNA", day, {"11:00:00"});
  punch("1", kName, day, {"18:00:00", "", "", "", 1}); // an entry whose exit has not come yet
  rovuRow(day, kName, "", "9:00", "9:00");                 // typed by hand: replaced
  rovuRow(day, kName, "", "", "8:00", "FE", " 1");          // a justification: kept
  rovuRow(day, kName, "", "", "2:00", "OLD", " 3");         // an old supplement: removed

  CALCORE(day, day + 1, "");
  const std::vector<std::string> first = rows();
  EXPECT_EQ(first, (std::vector<std::string>{row("||8:00|FE| 1|"), row("|4:00|4:00|||"),
                                              row("1234|4:00|4:00|||Cantiere nord"),
                                              "03/03 VERDI ANNA||2:00|2:00|||"}));
  EXPECT_EQ(marks(), "XXXXXX_");
  CALCORE(day, day + 1, "");
  EXPECT_EQ(rows(), first);
  EXPECT_EQ(marks(), "XXXXXX_");
  EXPECT_EQ(lockRows(), 0u);
}

TEST_F(ComputeRun, OneEmployeeLeavesTheOthersAlone) {
  contract({});
  employee("1", kName, "1");
  employee("2", "VERDI ANNA", "1");
  punch("1", kName, day, {"08:00:00"}, "X");
  punch("1", kName, day, {"10:00:00"}, "X");
  punch("2", "VERDI ANNA", day, {"09:00:00"}, "X");
  punch("2", "VERDI ANNA", day, {"11:00:00"}, "X");
  rovuRow(day, "VERDI ANNA", "", "7:77", "7:77"); // would change if recomputed
  CALCORE(day, day, kName);
  EXPECT_EQ(rows(), (std::vector<std::string>{row("|2:00|2:00|||"), "03/03 VERDI ANNA||7:77|7:77|||"}));
  EXPECT_EQ(marks(), "XXXX");
}

TEST_F(ComputeRun, EmployeeWithoutContractIsNotComputed) {
  contract({});
  employee("1", kName, "");
  punch("1", kName, day, {"08:00:00"});
  punch("1", kName, day, {"12:00:00"});
  CALCORE(day, day, "");
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(marks(), "__");
  EXPECT_EQ(lockRows(), 0u);
}

// Pairs of a day outside the period go onto the row the day already has;
// a justification row with the same key does not take them.
TEST_F(ComputeRun, HoursAddToTheRowsOfADayOutsideThePeriod) {
  contract({});
  employee("1", kName, "1");
  rovuRow(day, kName, "", "4:00", "4:00");
  rovuRow(day, kName, "1234", "", "8:00", "FE", " 1");
  punch("1", kName, day, {"14:00:00"});
  punch("1", kName, day, {"15:30:00"});
  punch("1", kName, day, {"16:00:00"});
  punch("1", kName, day, {"17:00:00", "1234"});
  CALCORE(day + 1, day + 1, "");
  EXPECT_EQ(rows(), (std::vector<std::string>{row("|5:30|5:30|||"), row("1234||8:00|FE| 1|"),
                                               row("1234|1:00|1:00|||Cantiere nord")}));
}

// A row another operator holds is not changed: the hours go to a row of
// their own and the holder is named.
TEST_F(ComputeRun, HeldRowGetsNoHoursButNoneAreLost) {
  contract({});
  employee("1", kName, "1");
  rovuRow(day, kName, "", "4:00", "4:00");
  punch("1", kName, day, {"14:00:00"});
  punch("1", kName, day, {"15:30:00"});
  setCalc("04/03/26");
  as("BIANCHI", "PC2");
  ASSERT_EQ(outside::BRec("ROVU", 1, 5, "test"), "");
  as("TESTER", "PC1");
  CALCORE(day + 1, day + 1, "");
  EXPECT_EQ(rows(), (std::vector<std::string>{row("|4:00|4:00|||"), row("|1:30|1:30|||")}));
  EXPECT_EQ(marks(), "XX");
  EXPECT_EQ(calc(), "04/03/26");
  ASSERT_EQ(messages_.texts(Kind::Warning).size(), 1u);
  EXPECT_NE(messages_.texts(Kind::Warning)[0].find("BIANCHI"), std::string::npos);
}

// A lock left on the number a new row gets (from a row gone since) does not
// cost the hours: the rows are written, the holder named, and the run
// leaves the lock table as it found it.
TEST_F(ComputeRun, NewRowsWhoseNumbersAreLockedElsewhereAreWrittenAndTheHolderNamed) {
  dayOfTwoJobOrders();
  setCalc("03/03/26");
  as("BIANCHI", "PC2");
  ASSERT_EQ(outside::BRec("ROVU", 2, 5, "test"), "");
  as("TESTER", "PC1");
  CALCORE(day, day, "");
  EXPECT_EQ(rows(), (std::vector<std::string>{row("|4:00|4:00|||"), row("1234|4:00|4:00|||Cantiere nord")}));
  EXPECT_EQ(marks(), "XXXX");
  EXPECT_EQ(calc(), "03/03/26");
  EXPECT_EQ(lockRows(), 1u);
  ASSERT_EQ(messages_.texts(Kind::Warning).size(), 1u);
  EXPECT_NE(messages_.texts(Kind::Warning)[0].find("BIANCHI"), std::string::npos);
}

TEST_F(ComputeRun, SummerContractReplacesTheOwnInItsPeriod) {
  contract({});
  Contract summer;
  summer.code = "2";
  summer.pause = 30;
  summer.description = "Estivo";
  contract(summer);
  employee("1", kName, "1");
  RWVALINI(true, true, {IniEntry(ini::kOrEstD, "01/03-03/03"), IniEntry(ini::kOrEstC, "Estivo")});
  for (int d : {0, 1}) {
    punch("1", kName, day, {"08:00:00", "", "", "", d});
    punch("1", kName, day, {"12:10:00", "", "", "", d});
  }
  CALCORE(day, day + 1, "");
  EXPECT_EQ(rows(), (std::vector<std::string>{row("|3:40|3:40|||"), rowOn("04/03", "|4:10|4:10|||")}));
}

} // namespace

// Writes made to fail from a chosen write on, in the punch or the attendance
// table: the run ends with one Error naming the table, the punches keep the
// marks they had, the pending date stays and the token goes.
TEST_F(ComputeRun, FailedWritesEndTheRunWithTheMarksAsBefore) {
  struct Case {
    const char *table;
    int failFrom; // 1 = the table's first write of the run
  };
  const Case cases[] = {{"rovu.qmx", 1}, {"rovu.qmx", 2}, {"mopers.qmx", 1}, {"mopers.qmx", 2}};
  dayOfTwoJobOrders();
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.table) + " from write " + std::to_string(c.failFrom));
    RWVALINI(true, true, {IniEntry(ini::kCalc, "03/03/26")});
    messages_.clear();
    const std::string before = marks();
    const std::vector<std::string> rowsBefore = rows();
    int writes = 0;
    dbf::setFaultHook([&](dbf::IoKind kind, const std::string &path) {
      const bool mine = path.size() >= std::strlen(c.table) &&
                        path.compare(path.size() - std::strlen(c.table), std::string::npos, c.table) == 0;
      if (!mine || kind != dbf::IoKind::Write)
        return 0;
      return ++writes >= c.failFrom ? ENOSPC : 0;
    });
    const auto started = std::chrono::steady_clock::now();
    const bool complete = CALCORE(day, day, "");
    dbf::setFaultHook({});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_FALSE(complete);
    ASSERT_EQ(messages_.texts(Kind::Error).size(), 1u);
    const std::string error = messages_.texts(Kind::Error)[0];
    EXPECT_NE(error.find("Impossibile registrare il calcolo delle ore"), std::string::npos) << error;
    EXPECT_NE(error.find(c.table), std::string::npos) << error;
    EXPECT_EQ(calc(), "03/03/26");
    EXPECT_EQ(RWVALINI(false, true, {IniEntry(ini::kTotLo)}).front(), "");
    if (std::string(c.table) == "rovu.qmx") {
      EXPECT_EQ(marks(), before);
    }
    // The rows the run would have replaced are still there.
    EXPECT_EQ(rows(), rowsBefore);
    // With the space back, the next run computes the day whole.
    messages_.clear();
    EXPECT_TRUE(CALCORE(day, day, ""));
    EXPECT_EQ(marks(), "XXXX");
    EXPECT_EQ(rows(), (std::vector<std::string>{row("|4:00|4:00|||"), row("1234|4:00|4:00|||Cantiere nord")}));
    EXPECT_EQ(calc(), "");
  }
}

// An import that writes the pending date while the computation runs, after
// the computation has passed its employees: the date is not cleared at the
// end, so those punches are computed by the next run.
TEST_F(ComputeRun, APendingDateWrittenDuringTheRunStays) {
  // The import comes when the computation says it has finished computing.
  class ImportMeanwhile : public PROGWIN {
  public:
    void Show() override {}
    void SetCaption(std::string_view) override {}
    void SetMessage(std::string_view text) override {
      if (text.starts_with("Calcolo terminato")) {
        EXPECT_TRUE(WRITECALC(Date::fromYmd(2026, 3, 3)));
      }
    }
  };
  setProgWinFactory([] { return std::make_unique<ImportMeanwhile>(); });
  contract({});
  employee("1", kName, "1");
  punch("1", kName, day, {"08:00:00"});
  punch("1", kName, day, {"12:00:00"});
  setCalc("03/03/26");
  CALCORE(day, day, "");
  setProgWinFactory({});
  EXPECT_EQ(rows(), std::vector<std::string>{row("|4:00|4:00|||")});
  EXPECT_EQ(calc(), "03/03/26");
  // With nothing written meanwhile the next run clears it.
  CALCORE(day, day, "");
  EXPECT_EQ(calc(), "");
}
