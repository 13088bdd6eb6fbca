/*
 * Tests MULTGIU, which writes, changes and deletes an employee's multi-day justification periods
 * in the ROVU attendance table of a demo data folder. The tests drive it with mode "P" for a new
 * period, "M" for a change of the period the caller's table stands on, and "Z" for deleting it. It
 * returns an empty string on success, or the name of the operator who holds a needed row. SetUp
 * fills a period template that each test copies. enter writes a period and leaves the table on it,
 * and standOn moves to a given day and code. rows reads the stored result back as Att values for
 * comparison with expected, and lockHolders checks that no lock is left behind.
 */
#include "lookups_fixture.h"

#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "shell/lookups/MultiDay.h"
#include "support/message_recorder.h"
#include "tables/Values.h"

#include <algorithm>

using namespace vdz;
using namespace vdz::tables;
using Kind = outside::MessageRecorder::Kind;

namespace {

// The confirmation text recorded when a change's dates differ from the stored period's bounds. Its
// lines end in \r, as the message recorder receives them.
const char *kChangeQuestion = "Il periodo selezionato per la modifica non coincide con\r"
                              "il periodo di origine, le cui ore verranno interamente\r"
                              "eliminate e sostituite solo nel periodo selezionato.\r\r"
                              "Sei sicuro di avviare la modifica ?";

// Every test uses March 2026, so days 7 and 8 fall on the weekend that contract-hours periods
// skip.
Date march(int day) { return Date::fromYmd(2026, 3, day); } // 2 March 2026 is a Monday

// One attendance row as the tests compare it.
struct Att {
  // Columns DATA, OREC, GASS, ASSDAL and ASSAL as text. GASS is trimmed, and the two bounds read "
  // /  /  " on a row that belongs to no period.
  std::string data, orec, gass, assdal, assal;
  // The defaulted equality lets EXPECT_EQ compare whole row lists.
  bool operator==(const Att &) const = default;
};
// gtest uses this to print readable rows when a comparison fails.
std::ostream &operator<<(std::ostream &o, const Att &r) {
  return o << "{" << r.data << " '" << r.orec << "' '" << r.gass << "' " << r.assdal << "-" << r.assal << "}";
}

class MultiDay : public DemoDataFolder {
protected:
  // Acting as TESTER on PC1 makes the locks taken by MULTGIU show as "TESTER:<record>" in
  // lockHolders. The week comes from contract " 1" and supplies the hours and days when a period
  // is entered without hours.
  void SetUp() override {
    DemoDataFolder::SetUp();
    as("TESTER", "PC1");
    period_.nome = "ROSSI MARIO";
    period_.gass = "   1";
    period_.cod = "1001";
    period_.ditta = "EDILIZIA ALPINA SRL";
    period_.reparto = "PRODUZIONE";
    period_.descom = "Commessa di prova";
    period_.comm = rovuComm("7");
    period_.cant = "SEDE CENTRALE";
    period_.desas = "Ferie";
    period_.week = contractWeek(DETTCO(" 1"));
  }
  void as(const char *oper, const char *pc) { vdz::testing::actAs(oper, pc); }
  // The employee's rows in day order, then by code.
  static std::vector<Att> rows(const char *nome = "ROSSI MARIO") {
    ROVU t(tableFolders());
    t.selectOrder("NOME");
    // Padded to 35, the NOME field's width, so the scope covers exactly this employee's rows.
    const std::string key = PadR(nome, 35);
    t.setScope(key, key);
    std::vector<Att> out;
    for (t.goTop(); !t.eof(); t.skip(1))
      out.push_back({t.date("DATA").text(), t.get("OREC"), AllTrim(t.get("GASS")), t.date("ASSDAL").text(),
                     t.date("ASSAL").text()});
    return out;
  }
  // Builds one expected row per day from..to, leaving out the skipped days. For example,
  // expected(3, 5, " 7:00", "1", true) gives days 3, 4 and 5, each bounded 03/03/26 to 05/03/26.
  // With period false, the bounds are blank.
  static std::vector<Att> expected(int from, int to, const char *orec, const char *gass, bool period,
                                   std::vector<int> skip = {}) {
    std::vector<Att> out;
    for (int d = from; d <= to; ++d) {
      if (std::find(skip.begin(), skip.end(), d) != skip.end())
        continue;
      out.push_back({march(d).text(), orec, gass, period ? march(from).text() : "  /  /  ",
                     period ? march(to).text() : "  /  /  "});
    }
    return out;
  }
  // Writes a period and leaves `rovu` on its first row.
  void enter(ROVU &rovu, int from, int to, const char *gass = "   1", const char *hours = " 8:00") {
    JustificationPeriod p = period_;
    p.gass = gass;
    p.hours = hours;
    p.first = march(from);
    p.last = march(to);
    // An ASSERT in a void helper returns only from the helper, so the calling test goes on after a
    // failure here.
    ASSERT_EQ(MULTGIU("P", rovu, p), "");
    // Leaves the table on the period's first day and code, ready for a following "M" or "Z".
    standOn(rovu, from, gass);
  }
  static void standOn(ROVU &rovu, int day, const char *gass = "   1") {
    rovu.selectOrder("DNOME");
    // Clears any scope a test set, so that the seek can reach any day.
    rovu.clearScope();
    ASSERT_TRUE(rovu.seek(keyRovuDnome(march(day), "ROSSI MARIO", "")));
    // Several codes can share one day, so the loop walks forward to the wanted code and fails at
    // end of file if it is absent.
    while (rovu.get("GASS") != gass) {
      rovu.skip(1);
      ASSERT_FALSE(rovu.eof());
    }
  }
  static std::vector<std::string> lockHolders() {
    LOCK l(tableFolders());
    std::vector<std::string> out;
    for (l.goTop(); !l.eof(); l.skip(1))
      out.push_back(RTrim(l.get("U")) + ":" + AllTrim(l.get("N")));
    return out;
  }

  JustificationPeriod period_;
};

TEST_F(MultiDay, NewPeriodWritesOneRowPerDayWithHours) {
  struct Case {
    const char *hours;
    const char *orec;
    std::vector<int> skipped; // days without a row (7, 8 are Saturday and Sunday)
  };
  // Typed hours are written, normalised to five characters, on every calendar day. Empty or zero
  // hours take the contract's " 8:00", and only on its days, so Saturday 7 and Sunday 8 get no
  // row.
  const Case cases[] = {
      {" 8:00", " 8:00", {}},        // typed hours: every calendar day
      {"4:30", " 4:30", {}},
      {"10:15", "10:15", {}},
      {"", " 8:00", {7, 8}},         // the contract's days: Monday to Friday
      {"0", " 8:00", {7, 8}},
      {"00:00", " 8:00", {7, 8}},
  };
  for (const auto &c : cases) {
    {
      ROVU t(tableFolders());
      // Each deletion re-reads from the top, so every case starts on an empty table.
      for (t.goTop(); !t.eof(); t.goTop())
        ASSERT_TRUE(t.deleteRecord().ok());
    }
    ROVU rovu(tableFolders());
    JustificationPeriod p = period_;
    p.hours = c.hours;
    p.first = march(2);
    p.last = march(8);
    EXPECT_EQ(MULTGIU("P", rovu, p), "") << c.hours;
    EXPECT_EQ(rows(), expected(2, 8, c.orec, "1", true, c.skipped)) << "'" << c.hours << "'";
  }
  // Every field of a written row.
  ROVU rovu(tableFolders());
  rovu.selectOrder("NOME");
  ASSERT_TRUE(rovu.seek(PadR("ROSSI MARIO", 35)));
  EXPECT_EQ(rovu.get("COD"), PadR("1001", 10));
  EXPECT_EQ(rovu.get("DITTA"), PadR("EDILIZIA ALPINA SRL", 35));
  EXPECT_EQ(rovu.get("REPARTO"), PadR("PRODUZIONE", 25));
  EXPECT_EQ(rovu.get("COMM"), rovuComm("7"));
  EXPECT_EQ(rovu.get("DESCOM"), PadR("Commessa di prova", 60));
  EXPECT_EQ(rovu.get("CANT"), PadR("SEDE CENTRALE", 30));
  EXPECT_EQ(rovu.get("DESAS"), PadR("Ferie", 35));
  // ORE, ORER and TGAS together must be all blank, twelve spaces in all.
  EXPECT_EQ(rovu.get("ORE") + rovu.get("ORER") + rovu.get("TGAS"), std::string(12, ' '));
  EXPECT_EQ(AllTrim(rovu.get("LINEA") + rovu.get("CAT") + rovu.get("CAPO")), "");
  // No lock is left behind by the writes.
  EXPECT_TRUE(lockHolders().empty());
  // Writing a new period shows no message at all.
  EXPECT_TRUE(messages_.entries().empty());
}

TEST_F(MultiDay, OneDayPeriodAndEmptyDatesTakeTheCurrentDay) {
  ROVU rovu(tableFolders());
  JustificationPeriod p = period_;
  p.hours = "6:00";
  p.first = p.last = march(4);
  ASSERT_EQ(MULTGIU("P", rovu, p), "");
  // A period of one day is stored as a single-day row, with blank bounds.
  EXPECT_EQ(rows(), expected(4, 4, " 6:00", "1", false));
  // Without dates the current row's day is the period.
  standOn(rovu, 4);
  // Empty dates take the day of the row the table stands on, here day 4. The new row with code 3
  // is listed after the code 1 row.
  p.first = p.last = Date();
  p.gass = "   3";
  ASSERT_EQ(MULTGIU("P", rovu, p), "");
  const auto all = rows();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1], (Att{march(4).text(), " 6:00", "3", "  /  /  ", "  /  /  "}));
}

TEST_F(MultiDay, ChangingAPeriodAsksThenReplacesIt) {
  ROVU rovu(tableFolders());
  enter(rovu, 1, 10);
  JustificationPeriod p = period_;
  p.hours = "7:00";
  p.first = march(3);
  p.last = march(5);

  // Declining the question leaves all ten rows as they were, and the call still returns an empty
  // string.
  messages_.answer(false);
  EXPECT_EQ(MULTGIU("M", rovu, p), "");
  EXPECT_EQ(messages_.texts(Kind::Conferma), std::vector<std::string>{kChangeQuestion});
  EXPECT_EQ(rows(), expected(1, 10, " 8:00", "1", true));

  // Standing on day 6 rather than the first day still replaces the whole 1..10 period, leaving
  // only days 3 to 5.
  standOn(rovu, 6);
  messages_.clear();
  messages_.answer(true);
  EXPECT_EQ(MULTGIU("M", rovu, p), "");
  EXPECT_EQ(messages_.texts(Kind::Conferma).size(), 1u);
  EXPECT_EQ(rows(), expected(3, 5, " 7:00", "1", true));

  // The same period again: no question.
  standOn(rovu, 4);
  messages_.clear();
  p.hours = "5:00";
  EXPECT_EQ(MULTGIU("M", rovu, p), "");
  EXPECT_TRUE(messages_.texts(Kind::Conferma).empty());
  EXPECT_EQ(rows(), expected(3, 5, " 5:00", "1", true));
}

TEST_F(MultiDay, ASingleDayRowBecomesAPeriod) {
  ROVU rovu(tableFolders());
  enter(rovu, 4, 4);
  messages_.answer(true);
  JustificationPeriod p = period_;
  p.hours = " 8:00";
  p.first = march(9);
  p.last = march(11);
  // A single-day row changed to other dates asks once, its day 4 row goes, and a 9..11 period
  // takes its place.
  EXPECT_EQ(MULTGIU("M", rovu, p), "");
  EXPECT_EQ(messages_.texts(Kind::Conferma).size(), 1u);
  EXPECT_EQ(rows(), expected(9, 11, " 8:00", "1", true));
  // The caller's table is left past its last row.
  EXPECT_TRUE(rovu.eof());
}

TEST_F(MultiDay, DeletingAPeriodLeavesOtherCodesAndKeepsTheCallersView) {
  ROVU rovu(tableFolders());
  // Code 3 covers days 2 to 6 and code 1 covers days 4 to 8. The day 5 code 1 row below has no
  // bounds.
  enter(rovu, 2, 6, "   3");
  enter(rovu, 4, 8, "   1");
  // Single-day rows of the same code inside the period are no part of it.
  enter(rovu, 5, 5, "   1", "2:00");

  // The caller browses one day on its own order and scope.
  standOn(rovu, 6, "   1");
  const std::string day6 = march(6).dtos();
  // The caller's own scope, limited to day 6 on the DNOME order, must survive the call.
  rovu.setScope(day6, day6);
  // Deletion works from the current row alone, so an empty period is passed.
  EXPECT_EQ(MULTGIU("Z", rovu, JustificationPeriod{}), "");
  EXPECT_TRUE(messages_.entries().empty()); // the caller confirmed the deletion already

  std::vector<Att> want = expected(2, 6, " 8:00", "3", true);
  // Index 4 is where day 6's row sits, so the single-day row follows day 5's code 3 row.
  want.insert(want.begin() + 4, Att{march(5).text(), " 2:00", "1", "  /  /  ", "  /  /  "});
  EXPECT_EQ(rows(), want);
  EXPECT_EQ(rovu.currentOrder(), "DNOME");
  std::vector<std::string> seen;
  for (rovu.goTop(); !rovu.eof(); rovu.skip(1))
    seen.push_back(rovu.date("DATA").text() + AllTrim(rovu.get("GASS")));
  // After the call, the caller's scope still shows day 6 only, now holding just code 3.
  EXPECT_EQ(seen, std::vector<std::string>{march(6).text() + "3"});

  // A single-day row goes alone.
  standOn(rovu, 5, "   1");
  // Deleting a row without bounds removes that row only.
  EXPECT_EQ(MULTGIU("Z", rovu, JustificationPeriod{}), "");
  EXPECT_EQ(rows(), expected(2, 6, " 8:00", "3", true));
}

TEST_F(MultiDay, ARowHeldElsewhereUndoesTheWholeChange) {
  ROVU rovu(tableFolders());
  enter(rovu, 2, 6);
  // Another operator holds the third row of the period.
  standOn(rovu, 4);
  const uint32_t held = rovu.recNo();
  as("ALTRO", "PC2");
  // Locks the day 4 row under another operator's name, so that MULTGIU meets it half-way through
  // the period.
  ASSERT_EQ(outside::BRec(*rovu.engine(), held, 5, "test"), "");
  as("TESTER", "PC1");
  // The caller holds its own row (the form editing it) before the call.
  standOn(rovu, 2);
  const uint32_t mine = rovu.recNo();
  // The caller's own lock on day 2 must neither block the call nor be released by it.
  ASSERT_EQ(outside::BRec(*rovu.engine(), mine, 5, "PRESFORM"), "");

  const std::vector<Att> before = rows();
  JustificationPeriod p = period_;
  p.hours = "3:00";
  p.first = march(2);
  p.last = march(6);
  for (const char *mode : {"M", "Z"}) {
    standOn(rovu, 2);
    // Both modes stop at the held row, return its holder's name and put every row back as before.
    EXPECT_EQ(MULTGIU(mode, rovu, p), "ALTRO") << mode;
    EXPECT_EQ(rows(), before) << mode;
    // Only the other operator's lock and the caller's own remain.
    auto locks = lockHolders();
    std::sort(locks.begin(), locks.end());
    // Sorted, because the order in which the lock table lists its holders is not fixed.
    EXPECT_EQ(locks, (std::vector<std::string>{"ALTRO:" + std::to_string(held), "TESTER:" + std::to_string(mine)}))
        << mode;
  }
  // Once released, the change goes through and the caller keeps its lock.
  as("ALTRO", "PC2");
  // Once the other operator releases the row, the same change succeeds.
  ASSERT_TRUE(outside::URec(*rovu.engine(), held));
  as("TESTER", "PC1");
  standOn(rovu, 2);
  EXPECT_EQ(MULTGIU("M", rovu, p), "");
  EXPECT_EQ(rows(), expected(2, 6, " 3:00", "1", true));
  EXPECT_EQ(lockHolders(), std::vector<std::string>{"TESTER:" + std::to_string(mine)});
}

TEST_F(MultiDay, AFailedWriteRestoresTheOldPeriod) {
  ROVU rovu(tableFolders());
  enter(rovu, 2, 4);
  JustificationPeriod p = period_;
  p.hours = "1:00";
  p.first = march(2);
  p.last = march(4);
  // DESCOM is 60 wide, so 61 characters make the write fail part-way through.
  p.descom = std::string(61, 'X'); // wider than the field: refused by the table
  standOn(rovu, 2);
  // The failure still returns an empty string. It is told through a single error message instead.
  EXPECT_EQ(MULTGIU("M", rovu, p), "");
  ASSERT_EQ(messages_.texts(Kind::Error).size(), 1u);
  EXPECT_EQ(messages_.texts(Kind::Error)[0].rfind("Impossibile aggiornare le ore di presenza: ", 0), 0u);
  // The old 8:00 rows for days 2 to 4 are back, and no lock remains.
  EXPECT_EQ(rows(), expected(2, 4, " 8:00", "1", true));
  EXPECT_TRUE(lockHolders().empty());
}

} // namespace
