// The monthly grid without its window: what a month shows, what leaving a
// typed cell writes, Elimina, the automatic paid hours and the day detail's
// deletion, read back from ROVU.
#include "attendance/MonthlyGrid.h"

#include "attendance_fixture.h"
#include "platform/dbf/file.h"
#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "shell/services/HourTexts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <strings.h>

using namespace vdz;
namespace vt = vdz::testing;
using vdz::testing::d;
using Kind = outside::MessageRecorder::Kind;

namespace {

// The grid reports names padded to 35 characters, so AADDETTI and SNOMEOK are compared with this
// padded form.
const std::string kBianchi = PadR("BIANCHI ANNA", 35);

class MonthlyGridTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(data.create(), "");
    // Saturday and Sunday are the contract's days off; 25 % over 8 hours
    // on weekdays.
    tables::CONTR c(tableFolders());
    // The contract code is written with its leading space by the fixture, so the seek must use the
    // same text.
    ASSERT_TRUE(c.seek(" 1"));
    // With 1 = Sunday, as in the fixture's TOTG fields, FEST1 and FEST7 mark Sunday and Saturday
    // as days off. Those days are drawn red.
    ASSERT_TRUE(c.put("FEST1", true).ok());
    ASSERT_TRUE(c.put("FEST7", true).ok());
    ASSERT_TRUE(c.commit().ok());
    tables::CAAS caas(tableFolders());
    // Code 30, of type 3, is the code that hours typed beyond the 8-hour contract go to. In
    // LeavingATypedCell, 24:00 on a Monday leaves a 16:00 row under code 30, with TGAS " 3".
    ASSERT_EQ(vt::addRow(caas, {{"CAAS", "  30"}, {"DESAS", "Straordinario"}, {"TIPOG", " 3"}, {"GAPP", "2"},
                                {"ORAPP", "08:00"}, {"PERC", 25.0}}),
              "");
    // The grid is built on this same server, and add() writes through it, so rows added in a test
    // are already in the table the grid reads.
    rovuServer = std::make_unique<tables::ROVU>(tableFolders());
  }

  void add(vt::Fields f) { ASSERT_EQ(vt::addRow(rovu(), f), ""); }

  // Every visible row, one line each, in DNOME order: "dd name|COD|COMM|ORE|OREC|GASS|TGAS".
  std::string rows() {
    // A separate read-only server is used so that listing never moves the grid's cursor. ORE is
    // trimmed, while OREC and TGAS keep their padding, so a field's width shows in the expected
    // text.
    tables::ROVU t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    std::string out;
    if (!t.selectOrder("DNOME"))
      return "no order";
    for (t.goTop(); !t.eof(); t.skip())
      out += std::to_string(t.date("DATA").day()) + " " + AllTrim(t.get("NOME")) + "|" + AllTrim(t.get("COD")) +
             "|" + AllTrim(t.get("COMM")) + "|" + AllTrim(t.get("ORE")) + "|" + t.get("OREC") + "|" +
             AllTrim(t.get("GASS")) + "|" + t.get("TGAS") + "\n";
    return out;
  }

  vt::AttendanceData data;
  std::unique_ptr<tables::ROVU> rovuServer;
  tables::ROVU &rovu() { return *rovuServer; }
};

TEST_F(MonthlyGridTest, FillShowsTheMonth) {
  add({{"DATA", d(5)}, {"NOME", "BIANCHI ANNA"}});                                           // empty OREC
  add({{"DATA", d(6)}, {"NOME", "BIANCHI ANNA"}, {"COMM", "7"}, {"OREC", " 4:00"}});         // two job orders
  add({{"DATA", d(6)}, {"NOME", "BIANCHI ANNA"}, {"COMM", "9"}, {"OREC", " 4:30"}});
  add({{"DATA", d(7)}, {"NOME", "BIANCHI ANNA"}, {"OREC", " 8:00"}});
  add({{"DATA", d(7)}, {"NOME", "BIANCHI ANNA"}, {"OREC", " 2:00"}, {"GASS", "   2"}});
  add({{"DATA", d(8)}, {"NOME", "BIANCHI ANNA"}, {"OREC", "20:00"}, {"GASS", "   1"}});
  add({{"DATA", d(8)}, {"NOME", "BIANCHI ANN"}, {"OREC", " 1:00"}}); // a shorter name is not hers
  add({{"DATA", d(11)}, {"NOME", "VERDI LUCA"}, {"OREC", " 3:00"}, {"GASS", "   2"}});

  // The two employees of the fixture make up the list. FILTRA with no name settles on the first
  // one, and it keeps the chosen day (20) and May's 31 days.
  MonthlyGrid g(rovu());
  ASSERT_EQ(g.AADDETTI().size(), 2u);
  EXPECT_EQ(g.AADDETTI()[0].nome, kBianchi);
  EXPECT_FALSE(g.FILTRA(true, d(20), ""));
  EXPECT_EQ(g.SNOMEOK(), kBianchi); // the first employee
  EXPECT_EQ(g.NDAY, 20);
  EXPECT_EQ(g.NULTIMO, 31);

  struct Cell {
    int day;
    const char *label;
    bool red;
    const char *ordinary, *justification;
    bool readOnly;
  };
  // 2 and 3 May 2015 fall on the contract's days off. A row with an empty OREC shows " 0:00". Two
  // job orders on the 6th are summed to 8:30, and that cell is read-only. Justified hours show in
  // their own column, so a day with only a justification leaves the ordinary cell blank.
  for (const Cell &c : {Cell{2, "SABATO", true, "     ", "", false}, Cell{3, "DOMENICA", true, "     ", "", false},
                        Cell{4, "LUNEDÌ", false, "     ", "", false}, Cell{5, "MARTEDÌ", false, " 0:00", "", false},
                        Cell{6, "MERCOLEDÌ", false, " 8:30", "", true}, Cell{7, "GIOVEDÌ", false, " 8:00", "2:00", false},
                        Cell{8, "VENERDÌ", false, "     ", "20:00", false}}) {
    SCOPED_TRACE(c.day);
    const MonthCell &cell = g.cells[size_t(c.day - 1)];
    EXPECT_EQ(cell.label, c.label);
    EXPECT_EQ(cell.red, c.red);
    EXPECT_EQ(cell.number, std::to_string(c.day));
    EXPECT_EQ(cell.ordinary, c.ordinary);
    EXPECT_EQ(cell.justification, c.justification);
    EXPECT_EQ(cell.readOnly, c.readOnly);
    EXPECT_TRUE(cell.enabled);
  }
  // The expected 16:30 equals the ordinary cells 0:00 + 8:30 + 8:00. The 22:00 equals the
  // justifications 2:00 + 20:00. Then 16:30 less 22:00 gives −5:30.
  EXPECT_EQ(g.FTTOTT, "16:30");
  EXPECT_EQ(g.FTTOTT1, "-5:30"); // more justified than paid
  EXPECT_EQ(g.FTTOTT2, "22:00");

  // February of a common year: the last three rows empty and disabled; a
  // 31-day month brings them back.
  EXPECT_TRUE(g.FILTRA(true, d(1, 2), ""));
  // February 2015 has 28 days, so rows 29 to 31 lose their label and number and are disabled.
  EXPECT_EQ(g.NULTIMO, 28);
  for (int n : {29, 30, 31}) {
    EXPECT_FALSE(g.cells[size_t(n - 1)].enabled);
    EXPECT_EQ(g.cells[size_t(n - 1)].label, "");
    EXPECT_EQ(g.cells[size_t(n - 1)].number, "");
  }
  EXPECT_EQ(g.FTTOTT, "0:00");
  EXPECT_EQ(g.FTTOTT1, "0:00");
  // 31 March 2015 is a Tuesday; cells[30] is the 31st.
  g.FILTRA(true, d(1, 3), "");
  EXPECT_TRUE(g.cells[30].enabled);
  EXPECT_EQ(g.cells[30].label, "MARTEDÌ");

  // A name without an employee row (no contract: no day off): a choice
  // keeps the colours, a refill with labels redraws them. Justified hours
  // alone leave the paid total at zero.
  g.FILTRA(true, d(1), "");
  // cells[1] is Saturday 2 May, red under Bianchi's contract.
  ASSERT_TRUE(g.cells[1].red);
  // VERDI LUCA has no employee row and so no contract. With false, FILTRA keeps the previous
  // colours; with true, it redraws them without days off.
  g.PNOME(PadR("VERDI LUCA", 35));
  EXPECT_TRUE(g.FILTRA(false, d(1), ""));
  EXPECT_TRUE(g.cells[1].red);
  // cells[10] is the 11th, the day of Verdi's only row.
  EXPECT_EQ(g.cells[10].justification, "3:00");
  g.FILTRA(true, d(1), "");
  EXPECT_FALSE(g.cells[1].red);
}

TEST_F(MonthlyGridTest, LeavingATypedCell) {
  add({{"DATA", d(5)}, {"NOME", "BIANCHI ANNA"}, {"COD", "101"}, {"COMM", "7"}, {"ORE", " 8:00"}, {"OREC", " 8:00"}});
  add({{"DATA", d(5)}, {"NOME", "BIANCHI ANNA"}, {"OREC", " 0:30"}, {"GASS", "  30"}, {"TGAS", " 3"}});
  add({{"DATA", d(6)}, {"NOME", "BIANCHI ANNA"}, {"COD", "101"}, {"OREC", " 8:00"}});
  add({{"DATA", d(6)}, {"NOME", "ROSSI MARIO"}, {"COD", "102"}, {"OREC", " 6:00"}});

  struct Case {
    const char *name;
    int day;
    const char *text;
    MonthlyGrid::Leave result;
    const char *rowsOfDay; // the employee's rows of the day afterwards; nullptr: as before
    const char *total1;    // ORE ORDINARIE afterwards
  };
  // The cases run in this order on the same rows, so each one's expected rows and ORE ORDINARIE
  // total build on the cases before it. The first four leave the table untouched: the refused
  // 25:00, and 0, blank or the existing 8:00 on the 6th. Beyond the 8-hour contract, the excess
  // goes to a code 30 row: 24:00 gives 16:00, 9:30 gives 1:30, and 9:00 rewrites the earlier 0:30
  // row to 1:00. The job-order row keeps its COD, COMM and ORE.
  const Case cases[] = {
      {"over a day", 4, "25:00", MonthlyGrid::Leave::Refused, nullptr, "15:30"},
      {"zero", 6, "00:00", MonthlyGrid::Leave::Unchanged, nullptr, "15:30"},
      {"emptied", 6, "  :  ", MonthlyGrid::Leave::Unchanged, nullptr, "15:30"},
      {"same hours", 6, "08:00", MonthlyGrid::Leave::Unchanged, nullptr, "15:30"},
      {"a whole day", 4, "24:00", MonthlyGrid::Leave::Saved,
       "4 BIANCHI ANNA||||24:00||  \n4 BIANCHI ANNA||||16:00|30| 3\n", "39:30"},
      {"no rows", 11, "9:30", MonthlyGrid::Leave::Saved,
       "11 BIANCHI ANNA|||| 9:30||  \n11 BIANCHI ANNA|||| 1:30|30| 3\n", "49:00"},
      {"computed", 5, "9:00", MonthlyGrid::Leave::Saved,
       "5 BIANCHI ANNA|||| 1:00|30| 3\n5 BIANCHI ANNA|101|7|8:00| 9:00||  \n", "50:00"},
      {"filled", 6, "7:00", MonthlyGrid::Leave::Saved, "6 BIANCHI ANNA|||| 7:00||  \n", "49:00"},
  };
  MonthlyGrid g(rovu());
  g.FILTRA(true, d(1), "");
  ASSERT_EQ(g.FTTOTT1, "15:30");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = rows();
    // The flag true picks the ordinary column; each call also makes the typed day the selected
    // day.
    EXPECT_EQ(g.leaveCell(nullptr, c.day, true, c.text), c.result);
    EXPECT_EQ(g.NDAY, c.day);
    EXPECT_EQ(g.FTTOTT1, c.total1);
    const std::string after = rows();
    if (!c.rowsOfDay) {
      EXPECT_EQ(after, before);
      continue;
    }
    std::string day;
    const std::string prefix = std::to_string(c.day) + " BIANCHI";
    // Only the lines that start with the day and the name are kept, so "1 BIANCHI" never matches
    // "11 BIANCHI". rows() ends every line with a newline, so each find here succeeds.
    for (size_t at = 0; at < after.size();) {
      const size_t end = after.find('\n', at) + 1;
      if (after.compare(at, prefix.size(), prefix) == 0)
        day += after.substr(at, end - at);
      at = end;
    }
    EXPECT_EQ(day, c.rowsOfDay);
  }
  // Only the 25:00 case raises an Error; the refusals that change nothing stay silent.
  EXPECT_EQ(data.messages.texts(Kind::Error),
            std::vector<std::string>{"Non è possibile lavorare oltre 24 ore al giorno"});
  EXPECT_NE(rows().find("6 ROSSI MARIO|102||| 6:00"), std::string::npos); // another employee's day stays
  // The 1:30 written on the 11th is already shown in the grid after leaving the cell.
  EXPECT_EQ(g.cells[10].justification, " 1:30");
  EXPECT_EQ(g.FTTOTT, SUMORE(g.FTTOTT1, g.FTTOTT2, true));
  // The justification cell only selects its day.
  EXPECT_EQ(g.leaveCell(nullptr, 12, false, "9:00"), MonthlyGrid::Leave::Selected);
  EXPECT_EQ(g.NDAY, 12);
  // Day 32 lies outside any month's grid and is ignored.
  EXPECT_EQ(g.leaveCell(nullptr, 31 + 1, true, "9:00"), MonthlyGrid::Leave::Ignored);
}

TEST_F(MonthlyGridTest, HeldRowsAndFailedWritesChangeNothing) {
  add({{"DATA", d(6)}, {"NOME", "BIANCHI ANNA"}, {"OREC", " 8:00"}});
  add({{"DATA", d(6)}, {"NOME", "BIANCHI ANNA"}, {"OREC", " 1:00"}, {"GASS", "  30"}});
  // held is the current record after the last add: the justified row of the 6th.
  const uint32_t held = rovu().recNo();
  MonthlyGrid g(rovu());
  g.FILTRA(true, d(1), "");
  const std::string before = rows();

  vt::actAs("ALTRO", "PC2");
  ASSERT_EQ(outside::BRec(*rovu().engine(), held, 5, "PRESFORM:POSTINIT"), "");
  vt::actAs("TESTER", "PC1");
  const std::string warning = "L'utente ALTRO sta visualizzando i dati selezionati !\rRiprovare la modifica più tardi.";
  // Both the write and ELIMINA meet the lock. Each gives the same Warning, so two are expected,
  // and the rows stay as before.
  EXPECT_EQ(g.leaveCell(nullptr, 6, true, "9:00"), MonthlyGrid::Leave::Refused);
  EXPECT_EQ(g.FTTOTT1, "7:00");
  g.NDAY = 6;
  g.ELIMINA(nullptr);
  EXPECT_EQ(data.messages.texts(Kind::Warning), (std::vector<std::string>{warning, warning}));
  EXPECT_EQ(rows(), before);
  vt::actAs("ALTRO", "PC2");
  ASSERT_TRUE(outside::URec(*rovu().engine(), held));
  vt::actAs("TESTER", "PC1");

  // The table refuses writes from some point on: one Error, rows as before,
  // and no lock left behind.
  for (int failFrom : {1, 2}) {
    SCOPED_TRACE(failFrom);
    data.messages.clear();
    int writes = 0;
    // Writes to rovu.qmx fail with ENOSPC from the failFrom-th write on; returning 0 lets a write
    // through. The length check comes before the suffix comparison. With failFrom 2, one write
    // succeeds before the failure, so the grid must also undo a partial change.
    dbf::setFaultHook([&](dbf::IoKind kind, const std::string &path) {
      const bool mine = path.size() >= 8 && ::strcasecmp(path.c_str() + path.size() - 8, "rovu.qmx") == 0;
      return mine && kind == dbf::IoKind::Write && ++writes >= failFrom ? ENOSPC : 0;
    });
    const MonthlyGrid::Leave r = g.leaveCell(nullptr, 6, true, "9:30");
    // The hook is cleared at once, so the checks below read and lock normally.
    dbf::setFaultHook({});
    EXPECT_EQ(r, MonthlyGrid::Leave::Refused);
    ASSERT_EQ(data.messages.texts(Kind::Error).size(), 1u);
    EXPECT_NE(data.messages.texts(Kind::Error)[0].find("Impossibile salvare le ore del giorno 06/05/15"),
              std::string::npos);
    tables::ROVU fresh(tableFolders());
    EXPECT_EQ(rows(), before);
    vt::actAs("ALTRO", "PC2");
    // Another operator can still lock the row, which shows the failed save released its own lock.
    EXPECT_EQ(outside::BRec(*fresh.engine(), held, 5, "test"), "") << "a lock was left";
    EXPECT_TRUE(outside::URec(*fresh.engine(), held));
    vt::actAs("TESTER", "PC1");
  }
}

TEST_F(MonthlyGridTest, EliminaAndThePaidHoursFill) {
  add({{"DATA", d(6)}, {"NOME", "BIANCHI ANNA"}, {"COMM", "7"}, {"ORE", " 8:00"}, {"OREC", " 8:00"}});
  add({{"DATA", d(6)}, {"NOME", "BIANCHI ANNA"}, {"OREC", " 1:00"}, {"GASS", "  30"}});
  add({{"DATA", d(7)}, {"NOME", "BIANCHI ANNA"}, {"OREC", " 8:00"}, {"GASS", "   1"}});
  add({{"DATA", d(6)}, {"NOME", "ROSSI MARIO"}, {"OREC", " 6:00"}});
  MonthlyGrid g(rovu());
  g.FILTRA(true, d(1), "");
  // Leaving the justification cell only selects the 6th, which ELIMINA then acts on.
  ASSERT_EQ(g.leaveCell(nullptr, 6, false, ""), MonthlyGrid::Leave::Selected);
  data.messages.clear();
  // With no window, both of Bianchi's rows of the 6th go without any message. Rossi's row of the
  // 6th and Bianchi's 7th stay.
  g.ELIMINA(nullptr);
  EXPECT_TRUE(data.messages.entries().empty());
  EXPECT_EQ(rows(), "6 ROSSI MARIO|||| 6:00||  \n7 BIANCHI ANNA|||| 8:00|1|  \n");

  // One employee: every weekday of May without a row, the 7th keeps its
  // justification; weekends have no contract hours.
  ASSERT_TRUE(g.fillPaidHours(nullptr, false));
  std::string all = rows();
  auto count = [&](const std::string &what) {
    size_t n = 0;
    for (size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("BIANCHI ANNA|101||| 8:00||"), 20u); // 21 weekdays less the 7th
  EXPECT_EQ(count("ROSSI MARIO"), 1u);
  // The leading newline keeps "12 BIANCHI" and "22 BIANCHI" from counting as the 2nd.
  EXPECT_EQ(count("\n2 BIANCHI") + count("\n3 BIANCHI"), 0u);
  g.refill();
  // 20 filled days of 8:00 give 160:00; the justified 7th adds nothing to the paid total.
  EXPECT_EQ(g.FTTOTT, "160:00");

  // True fills for every employee. Rossi gets 20 days under code 102, since the 6th keeps its own
  // 6:00 row, for 21 rows in all.
  ASSERT_TRUE(g.fillPaidHours(nullptr, true));
  all = rows();
  EXPECT_EQ(count("BIANCHI ANNA|101||| 8:00||"), 20u);
  EXPECT_EQ(count("ROSSI MARIO|102||| 8:00||"), 20u); // the 6th had its row
  EXPECT_EQ(count("ROSSI MARIO"), 21u);
}

TEST_F(MonthlyGridTest, DayDetailDeletesOneRowOfAPeriod) {
  for (int day : {5, 6, 7})
    add({{"DATA", d(day)}, {"NOME", "BIANCHI ANNA"}, {"OREC", " 8:00"}, {"GASS", "   2"}, {"ASSDAL", d(5)},
         {"ASSAL", d(7)}});
  MonthlyGrid g(rovu());
  g.FILTRA(true, d(6), "");
  // The table is narrowed to the selected employee's rows of the 6th.
  g.scopeSelectedDay();
  ASSERT_FALSE(rovu().eof());
  const uint32_t current = rovu().recNo();

  vt::actAs("ALTRO", "PC2");
  ASSERT_EQ(outside::BRec(*rovu().engine(), current, 5, "PRESFORM:POSTINIT"), "");
  vt::actAs("TESTER", "PC1");
  // The current row is held by another operator, so nothing goes and one Warning is given.
  EXPECT_FALSE(VIEWPREMEN_ELIMINA(nullptr, rovu()));
  EXPECT_EQ(data.messages.texts(Kind::Warning).size(), 1u);
  vt::actAs("ALTRO", "PC2");
  ASSERT_TRUE(outside::URec(*rovu().engine(), current));
  vt::actAs("TESTER", "PC1");

  // Only the current row goes, not the whole 5–7 period. With none left in the day's scope, the
  // table stands at EOF.
  EXPECT_TRUE(VIEWPREMEN_ELIMINA(nullptr, rovu()));
  EXPECT_TRUE(rovu().eof());
  EXPECT_EQ(rows(), "5 BIANCHI ANNA|||| 8:00|2|  \n7 BIANCHI ANNA|||| 8:00|2|  \n");
  // The caption has the weekday capitalised, the date as dd/mm/yy and the name trimmed of its
  // padding.
  EXPECT_EQ(dayDetailCaption(d(6), kBianchi), "Mercoledì 06/05/15 dettaglio ore di BIANCHI ANNA");
  EXPECT_EQ(dayDetailCaption(d(10), "X"), "Domenica 10/05/15 dettaglio ore di X");
}

} // namespace
