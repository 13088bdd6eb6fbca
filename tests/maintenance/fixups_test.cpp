// One-off fix-ups at start-up: who runs them, what they change, and the
// selector cleared or kept.
#include "maintenance/FixUps.h"
#include "maint_fixture.h"

#include "platform/xbase.h"

using namespace vdz;
using namespace vdz::testing;
using outside::MessageRecorder;

namespace {

// Each test starts from the demonstration folder that MaintFolder creates, with the administrator
// acting at level "Z", and takes a real employee from the employee table so that punches name
// someone whose department can be copied back.
class FixUps : public MaintFolder {
protected:
  void SetUp() override {
    MaintFolder::SetUp();
    // The employee table is opened read-only and only its first row is used; that row must have a
    // non-blank department, because the department test expects it on the employee's punches.
    tables::MACCOP m(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    ASSERT_FALSE(m.eof());
    // The name is trimmed because punches() compares trimmed NOME values, while the department is
    // kept as stored and trimmed only where it is compared.
    employee = AllTrim(m.get("NOME"));
    department = m.get("REPARTO");
    ASSERT_FALSE(AllTrim(department).empty());
  }
  // The selector sits under ini::kUt in the data INI file; an ASSERT inside this helper ends only
  // the helper, though it still marks the test as failed.
  void select(const std::string &ut) { ASSERT_TRUE(FILEINI(G().INIDATI).WRITESTRING(ini::kUt, ut)); }
  std::string selector() const { return FILEINI(G().INIDATI).GETSTRING(ini::kUt); }
  // Live punches in record order: "NOME|COMM|ORA|REPARTO" trimmed.
  std::vector<std::string> punches() {
    tables::MOPERS t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    // EXPECT rather than ASSERT, so the helper still returns whatever rows it read.
    EXPECT_TRUE(t.selectOrder(size_t(0)));
    std::vector<std::string> out;
    for (t.goTop(); !t.eof(); t.skip(1))
      out.push_back(AllTrim(t.get("NOME")) + "|" + AllTrim(t.get("COMM")) + "|" + AllTrim(t.get("ORA")) + "|" +
                    AllTrim(t.get("REPARTO")));
    return out;
  }
  std::string employee, department;
};

// Three identical 08:00 punches collapse into one, while the two 12:00 punches that differ only in
// COMM both stay. The padded selector " 01 " still starts the run and is emptied afterwards.
TEST_F(FixUps, DuplicatePunchesGoForTheAdministratorWithTheSelectorTrimmed) {
  for (int i = 0; i < 3; ++i)
    punch(employee, "04/03/2024", "08:00");
  punch(employee, "04/03/2024", "12:00", "C1");
  punch(employee, "04/03/2024", "12:00", "C2");
  select(" 01 ");
  const FixUpOutcome r = UNATANT();
  EXPECT_TRUE(r.ran);
  EXPECT_TRUE(r.failed.empty());
  EXPECT_EQ(punches(), (std::vector<std::string>{employee + "|" + "|08:00|", employee + "|C1|12:00|",
                                                 employee + "|C2|12:00|"}));
  EXPECT_EQ(selector(), "");
  const ProgressRecord &w = progress.last();
  EXPECT_EQ(w.captions, std::vector<std::string>{"Aggiornamento archivio ingressi"});
  // Five punches were written, so the progress counts from "Record n. 0" to "Record n. 4" over a
  // range of 1 to 5.
  EXPECT_EQ(w.messages.front(), "Record n. 0");
  EXPECT_EQ(w.messages.back(), "Record n. 4");
  EXPECT_EQ(w.ranges.back(), (ProgressRecord::Range{1, 5}));
  EXPECT_TRUE(messages.entries().empty());
}

// At level "M" nothing runs, yet the selector is still emptied. At level "Z" each punch takes its
// department from the employee table, and a name missing from that table gets a blank department.
TEST_F(FixUps, DepartmentsComeFromTheEmployeesAndAManagerRunsNothing) {
  punch(employee, "04/03/2024", "08:00");
  punch("ANDATO VIA", "04/03/2024", "08:00");
  {
    tables::MOPERS t(tableFolders());
    for (t.goTop(); !t.eof(); t.skip(1))
      ASSERT_TRUE(t.put("REPARTO", "VECCHIO").ok());
    ASSERT_TRUE(t.commit().ok());
  }
  G().LIVOPER = "M";
  select("00");
  EXPECT_FALSE(UNATANT().ran);
  EXPECT_EQ(selector(), "");
  EXPECT_EQ(punches(), (std::vector<std::string>{employee + "||08:00|VECCHIO", "ANDATO VIA||08:00|VECCHIO"}));

  G().LIVOPER = "Z";
  select("00");
  const FixUpOutcome r = UNATANT();
  EXPECT_TRUE(r.ran);
  EXPECT_EQ(punches(), (std::vector<std::string>{employee + "||08:00|" + AllTrim(department), "ANDATO VIA||08:00|"}));
  EXPECT_EQ(progress.last().captions,
            (std::vector<std::string>{"Aggiornamento archivio ingressi", "Aggiornamento archivio presenze"}));
}

TEST_F(FixUps, ALockedPunchTableRunsNothingAndKeepsTheSelector) {
  for (int i = 0; i < 2; ++i)
    punch(employee, "04/03/2024", "08:00");
  // A child process acting as ROSSI on PC2 holds the punch table until the test ends.
  OtherWorkstation other([] {
    actAs("ROSSI", "PC2");
    return outside::BFile("mopers", 10, 1, "TEST");
  });
  ASSERT_TRUE(other.ready());
  select("01");
  const FixUpOutcome r = UNATANT();
  EXPECT_TRUE(r.refused);
  EXPECT_FALSE(r.ran);
  // The selector stays "01" so that a later start tries again; both duplicates remain, and the
  // single warning names the user holding the table.
  EXPECT_EQ(selector(), "01");
  EXPECT_EQ(punches().size(), 2u);
  ASSERT_EQ(messages.texts(MessageRecorder::Kind::Warning).size(), 1u);
  EXPECT_NE(messages.texts(MessageRecorder::Kind::Warning)[0].find("ROSSI"), std::string::npos);
}

} // namespace
