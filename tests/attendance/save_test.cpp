// The attendance record form's save and the daily list's deletions, on a
// small data folder: every check with its message, the contract-hours
// question, single days and periods, a row held by another operator.
#include "attendance/DailyList.h"
#include "attendance/PresForm.h"

#include "attendance_fixture.h"
#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "support/dbf_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace vdz;
namespace vt = vdz::testing;
using vdz::testing::d;
using Kind = outside::MessageRecorder::Kind;

namespace {

// One row as "date NOME COMM OREC GASS DESAS ASSDAL ASSAL ORE", from the
// text of each field (dates as yyyymmdd).
std::string rowLine(const std::function<std::string(const char *)> &field) {
  // Dates arrive as yyyymmdd text. Each one is shown through Date::text() as dd/mm/yy, and an
  // empty date becomes an empty field rather than a formatted blank.
  const auto date = [&](const char *f) {
    const Date day = Date::fromDtos(AllTrim(field(f)));
    return day.empty() ? std::string() : day.text();
  };
  std::string line = date("DATA");
  for (const char *f : {"NOME", "COMM", "OREC", "GASS", "DESAS"})
    line += "|" + AllTrim(field(f));
  return line + "|" + date("ASSDAL") + "|" + date("ASSAL") + "|" + AllTrim(field("ORE"));
}

// ROVU's rows in DNOME order. Every read also checks that the independent
// reader finds the same live rows in the file.
std::vector<std::string> rows() {
  // Rows are read through the DNOME order; out keeps that order for the caller.
  tables::ROVU t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  std::vector<std::string> out;
  EXPECT_TRUE(t.selectOrder("DNOME"));
  for (t.goTop(); !t.eof(); t.skip())
    out.push_back(rowLine([&](const char *f) {
      // Date fields go through dtos, so the table reader and dbf_dump both give rowLine yyyymmdd
      // text. Every other field is passed through raw.
      return t.engine()->field(size_t(t.engine()->fieldIndex(f))).type == 'D' ? t.date(f).dtos() : t.get(f);
    }));

  std::vector<std::string> read;
  const std::string file = t.engine()->path();
  for (const std::string &dumped :
       dbf::testing::splitLines(dbf::testing::runCommand("dbf_dump --fs '|' '" + file + "' 2>&1"))) {
    std::vector<std::string> values;
    // The split keeps the empty piece after a trailing bar and stops once no bar is left.
    for (size_t at = 0;;) {
      const size_t bar = dumped.find('|', at);
      values.push_back(dumped.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
      if (bar == std::string::npos)
        break;
      at = bar + 1;
    }
    read.push_back(rowLine([&](const char *f) {
      const int i = t.engine()->fieldIndex(f);
      // A field missing from the dump line yields "?" followed by the whole line, so the mismatch
      // message shows it.
      return i >= 0 && size_t(i) < values.size() ? values[size_t(i)] : "?" + dumped;
    }));
  }
  // Only the dbf_dump comparison is sorted, since dbf_dump lists rows in file order. The function
  // still returns the DNOME order.
  std::vector<std::string> sorted = out;
  std::sort(sorted.begin(), sorted.end());
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read, sorted) << "dbf_dump";
  return out;
}

class Attendance : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(data.create(), ""); }

  // The form as the daily list opens it on day `day`, standing on `record`
  // in modify mode.
  std::unique_ptr<PresForm> open(tables::ROVU &rovu, const char *mode, const Date &day, uint32_t record = 0) {
    // Record 0 means a new form, so the table is not moved. Otherwise the table stands on the
    // record before the form is built, as the list would leave it.
    if (record) {
      EXPECT_TRUE(rovu.goTo(record));
    }
    return std::make_unique<PresForm>(nullptr, rovu, mode, BOXCOMMAP(), day);
  }
  // Appends one row through its own table object and returns that row's record number.
  uint32_t add(vt::Fields f) {
    tables::ROVU t(tableFolders());
    EXPECT_EQ(vt::addRow(t, f), "");
    return t.recNo();
  }
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    // Each message becomes a kind prefix plus its first 40 characters. Error gives "E:", Warning
    // gives "W:", and any other kind gives "Q:".
    for (const auto &e : data.messages.entries())
      out.push_back(std::string(e.kind == Kind::Error ? "E:" : e.kind == Kind::Warning ? "W:" : "Q:") +
                    e.text.substr(0, 40));
    return out;
  }
  vt::AttendanceData data;
};

// "Q:" followed by the first 40 characters of the period question.
const char *const kQuestion = "Q:Il giustificativo selezionato, prevede i";

struct SaveCase {
  const char *name;
  // Choices on a new form for Tuesday 5 May.
  const char *nome, *hours, *minutes, *giust, *dal, *al;
  std::vector<bool> answers;
  bool closes;
  std::vector<std::string> messages; // first 40 characters, kind first
  std::vector<std::string> rows;
};

void PrintTo(const SaveCase &c, std::ostream *out) { *out << c.name; }

class Save : public Attendance, public ::testing::WithParamInterface<SaveCase> {};

// Every case chooses the job order "Ponte", which is why its code 7 fills COMM in each saved row.
// The justification is matched on the trimmed code.
TEST_P(Save, NewRecord) {
  const SaveCase &c = GetParam();
  for (bool a : c.answers)
    data.messages.answer(a);
  tables::ROVU rovu(tableFolders());
  auto form = open(rovu, "P", d(5));
  EXPECT_EQ(form->caption, "Inserimento presenze del giorno 05/05/15");
  if (*c.nome)
    form->chooseEmployee(c.nome);
  form->chooseJobOrder("Ponte");
  form->entries.hours = c.hours;
  form->entries.minutes = c.minutes;
  if (c.giust) {
    form->setJustified(true);
    for (const GiustItem &g : form->justifications())
      if (AllTrim(g.code) == c.giust)
        form->chooseJustification(g);
    form->entries.fromDate = c.dal;
    form->entries.toDate = c.al;
  }
  // SALVA's result tells whether the form would close, so it is false whenever a check fails.
  EXPECT_EQ(form->SALVA(), c.closes);
  EXPECT_EQ(shown(), c.messages);
  EXPECT_EQ(rows(), c.rows);
}

const std::string kB = "BIANCHI ANNA";
// Some cases, traced. In "hours", 7 hours and 5 minutes give OREC 7:05. With code 1 and no hours,
// contract hours of 8:00 are saved. With equal dates on the form's own day, one row is saved with
// empty ASSDAL and ASSAL. For the 8th to the 11th, yes keeps 3:00 on all four days, while no uses
// 8:00 and drops the 9th and 10th.
INSTANTIATE_TEST_SUITE_P(
    Cases, Save,
    ::testing::Values(
        SaveCase{"no_employee", "", "", "", nullptr, "", "", {}, false, {"E:Inserire l'addetto !"}, {}},
        SaveCase{"no_hours", "BIANCHI ANNA", "", "", nullptr, "", "", {}, false,
                 {"E:Verificare le ore di presenza !"}, {}},
        SaveCase{"minutes_past_59", "BIANCHI ANNA", "8", "75", nullptr, "", "", {}, false,
                 {"E:Verificare le ore di presenza !"}, {}},
        SaveCase{"hours", "BIANCHI ANNA", "7", "5", nullptr, "", "", {}, true, {},
                 {"05/05/15|BIANCHI ANNA|7|7:05|||||"}},
        SaveCase{"box_without_code", "BIANCHI ANNA", "8", "", "", "", "", {}, false,
                 {"E:Inserire il giustificativo !"}, {}},
        SaveCase{"contract_code_no_hours", "BIANCHI ANNA", "", "", "1", "", "", {}, true, {},
                 {"05/05/15|BIANCHI ANNA|7|8:00|1|Ferie|||"}},
        SaveCase{"question_asked_then_dates_refused", "BIANCHI ANNA", "8", "", "1", "06/05/15", "", {true},
                 false, {kQuestion, "E:Verificare le date !"}, {}},
        SaveCase{"last_before_first", "BIANCHI ANNA", "2", "", "2", "08/05/15", "06/05/15", {}, false,
                 {"E:Verificare le date !"}, {}},
        SaveCase{"equal_dates_other_day", "BIANCHI ANNA", "2", "", "2", "08/05/15", "08/05/15", {}, false,
                 {"E:Verificare le date !"}, {}},
        SaveCase{"equal_dates_form_day", "BIANCHI ANNA", "2", "", "2", "05/05/15", "05/05/15", {}, true, {},
                 {"05/05/15|BIANCHI ANNA|7|2:00|2|Permesso|||"}},
        SaveCase{"period_yes_typed_hours_every_day", "BIANCHI ANNA", "3", "", "1", "08/05/15", "11/05/15", {true},
                 true, {kQuestion},
                 {"08/05/15|BIANCHI ANNA|7|3:00|1|Ferie|08/05/15|11/05/15|",
                  "09/05/15|BIANCHI ANNA|7|3:00|1|Ferie|08/05/15|11/05/15|",
                  "10/05/15|BIANCHI ANNA|7|3:00|1|Ferie|08/05/15|11/05/15|",
                  "11/05/15|BIANCHI ANNA|7|3:00|1|Ferie|08/05/15|11/05/15|"}},
        SaveCase{"period_no_contract_hours_skip_weekend", "BIANCHI ANNA", "3", "", "1", "08/05/15", "11/05/15",
                 {false}, true, {kQuestion},
                 {"08/05/15|BIANCHI ANNA|7|8:00|1|Ferie|08/05/15|11/05/15|",
                  "11/05/15|BIANCHI ANNA|7|8:00|1|Ferie|08/05/15|11/05/15|"}}),
    [](const auto &info) { return std::string(info.param.name); });

// The computed ORE "08:10" is shown in ore and min. The hours to edit start from OREC, which gives
// "8". Saving writes 6:30 into OREC and leaves ORE as it was. GASS and DESAS come back empty, and
// COMM stays empty because no job order was chosen.
TEST_F(Attendance, ModifyComputedRowKeepsWorkedHoursAndDropsJustification) {
  const uint32_t r = add({{"DATA", d(5)}, {"NOME", "ROSSI MARIO"}, {"COD", "102"}, {"ORE", "08:10"},
                          {"OREC", " 8:00"}, {"GASS", "   2"}, {"DESAS", "Permesso"}});
  tables::ROVU rovu(tableFolders());
  auto form = open(rovu, "M", d(5), r);
  EXPECT_FALSE(form->employeeEnabled);
  EXPECT_FALSE(form->boxEnabled);
  EXPECT_EQ(form->ore + ":" + form->min, "08:10");
  EXPECT_EQ(form->entries.hours, "8");
  form->entries.hours = "6";
  form->entries.minutes = "30";
  EXPECT_TRUE(form->SALVA());
  EXPECT_EQ(rows(), std::vector<std::string>{"05/05/15|ROSSI MARIO||6:30|||||08:10"});
  EXPECT_TRUE(shown().empty());
}

TEST_F(Attendance, ModifyWritesTheRecordItOpenedOnWhereverTheListMoved) {
  const uint32_t a = add({{"DATA", d(5)}, {"NOME", "BIANCHI ANNA"}, {"COD", "101"}, {"OREC", " 8:00"}});
  add({{"DATA", d(5)}, {"NOME", "ROSSI MARIO"}, {"COD", "102"}, {"OREC", " 8:00"}});
  tables::ROVU rovu(tableFolders());
  // The form is opened on BIANCHI's row. The table is then moved to the last row, and the save
  // must still write to the row the form opened on.
  auto form = open(rovu, "M", d(5), a);
  rovu.goBottom(); // the list moved on meanwhile
  form->entries.hours = "4";
  EXPECT_TRUE(form->SALVA());
  EXPECT_EQ(rows(), (std::vector<std::string>{"05/05/15|BIANCHI ANNA||4:00|||||",
                                              "05/05/15|ROSSI MARIO||8:00|||||"}));
}

// Each case first empties the table and rebuilds the two-day Ferie period, then opens the form on
// its first day.
TEST_F(Attendance, ModifyPeriod) {
  struct Case {
    const char *name, *dal, *al;
    std::vector<bool> answers;
    std::vector<std::string> rows;
  };
  const std::vector<std::string> before = {"05/05/15|BIANCHI ANNA||8:00|1|Ferie|05/05/15|06/05/15|",
                                           "06/05/15|BIANCHI ANNA||8:00|1|Ferie|05/05/15|06/05/15|"};
  for (const Case &c : {
           Case{"dates kept: no question", "05/05/15", "06/05/15", {},
                {"05/05/15|BIANCHI ANNA||4:00|1|Ferie|05/05/15|06/05/15|",
                 "06/05/15|BIANCHI ANNA||4:00|1|Ferie|05/05/15|06/05/15|"}},
           Case{"dates emptied, yes: the record's day alone", "", "", {true},
                {"05/05/15|BIANCHI ANNA||4:00|1|Ferie|||"}},
           Case{"dates emptied, no: nothing changes", "", "", {false},
                {"05/05/15|BIANCHI ANNA||8:00|1|Ferie|05/05/15|06/05/15|",
                 "06/05/15|BIANCHI ANNA||8:00|1|Ferie|05/05/15|06/05/15|"}},
       }) {
    SCOPED_TRACE(c.name);
    {
      tables::ROVU t(tableFolders());
      // The loop goes back to the top after each deletion rather than skipping, and stops once
      // goTop finds eof.
      for (t.goTop(); !t.eof(); t.goTop())
        ASSERT_TRUE(t.deleteRecord().ok() && t.commit().ok());
    }
    uint32_t first = 0;
    for (int day : {5, 6}) {
      const uint32_t r = add({{"DATA", d(day)}, {"NOME", "BIANCHI ANNA"}, {"COD", "101"}, {"OREC", " 8:00"},
                              {"GASS", "   1"}, {"DESAS", "Ferie"}, {"ASSDAL", d(5)}, {"ASSAL", d(6)}});
      if (!first)
        first = r;
    }
    data.messages.clear();
    for (bool a : c.answers)
      data.messages.answer(a);
    tables::ROVU rovu(tableFolders());
    auto form = open(rovu, "M", d(5), first);
    EXPECT_TRUE(form->entries.justified);
    EXPECT_EQ(form->entries.fromDate, "05/05/15");
    form->entries.hours = "4";
    form->entries.fromDate = c.dal;
    form->entries.toDate = c.al;
    EXPECT_TRUE(form->SALVA());
    EXPECT_EQ(rows(), c.rows);
    // The question is asked only when the dates were emptied. The number of Conferma messages
    // therefore equals the number of queued answers: none when the dates are kept, one otherwise.
    EXPECT_EQ(data.messages.texts(Kind::Conferma).size(), c.answers.size());
  }
}

} // namespace
