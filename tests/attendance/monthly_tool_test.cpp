// The monthly grid through vudadoze-tool as a separate process: the grid as
// printed, hours typed into a day, Elimina and the paid hours fill, read back
// with the tool's dump and with the independent reader.
#include "attendance_fixture.h"
#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "support/dbf_files.h"
#include "support/files.h"
#include "support/program_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>


using namespace vdz;
namespace vt = vdz::testing;
using vdz::testing::d;

namespace {

using ToolRun = vdz::testing::ProgramRun;

// The same fixture data as the in-process grid tests, with code 30 added. Every check goes through
// the tool run as a separate process on that data folder.
class MonthlyTool : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(data.create(), "");
    tables::CAAS caas(tableFolders());
    ASSERT_EQ(vt::addRow(caas, {{"CAAS", "  30"}, {"DESAS", "Straordinario"}, {"TIPOG", " 3"}, {"GAPP", "2"},
                                {"ORAPP", "08:00"}, {"PERC", 25.0}}),
              "");
  }

  ToolRun tool(std::vector<std::string> args) {
    // The tool's output is collected through out.txt in the folder root; the run returns its exit
    // status and that text.
    return vdz::testing::runTool(VDZ_TOOL, data.folder_.prog(), std::move(args), data.folder_.root() + "out.txt");
  }

  // A full ROVU dump in DNOME order, compared before and after each change.
  std::string dump() { return tool({"dump", "ROVU", "DNOME"}).out; }

  // The rows as the independent reader sees them, deleted ones left out.
  std::string independent() {
    const std::string file = G().DIRARC + "rovu.qmx";
    // dbf_dump reads rovu.qmx on its own with '|' between fields. Its error output is merged, so a
    // failure shows in the text.
    return dbf::testing::runCommand("dbf_dump --fs '|' '" + file + "' 2>&1");
  }

  // n counts from 1. A short output gives an empty line, so the comparison fails instead of
  // reading past the end.
  static std::string line(const std::string &out, int n) {
    const std::vector<std::string> lines = dbf::testing::splitLines(out);
    return size_t(n) <= lines.size() ? lines[size_t(n - 1)] : std::string();
  }

  vt::AttendanceData data;
};

TEST_F(MonthlyTool, GridTypedHoursEliminaAndFill) {
  {
    tables::ROVU t(tableFolders());
    ASSERT_EQ(vt::addRow(t, {{"DATA", d(5)}, {"NOME", "BIANCHI ANNA"}, {"COD", "101"}, {"COMM", "7"},
                             {"ORE", " 8:00"}, {"OREC", " 8:00"}}),
              "");
    ASSERT_EQ(vt::addRow(t, {{"DATA", d(6)}, {"NOME", "BIANCHI ANNA"}, {"COMM", "7"}, {"OREC", " 4:00"}}), "");
    ASSERT_EQ(vt::addRow(t, {{"DATA", d(6)}, {"NOME", "BIANCHI ANNA"}, {"COMM", "9"}, {"OREC", " 4:00"}}), "");
  }
  // Each day line is tab-separated. The last field is E on a plain day, R on the 6th with its two
  // job orders, and D past the end of February.
  ToolRun r = tool({"month", "BIANCHI ANNA", "05/2015"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(line(r.out, 2), "2\tSABATO\tN\t     \t\tE");
  EXPECT_EQ(line(r.out, 5), "5\tMARTEDÌ\tN\t 8:00\t\tE");
  EXPECT_EQ(line(r.out, 6), "6\tMERCOLEDÌ\tN\t 8:00\t\tR");
  // 8:00 on the 5th plus 4:00 + 4:00 on the 6th.
  EXPECT_EQ(line(r.out, 32), "TOTALE ORE RETRIBUITE\t16:00");
  r = tool({"month", "BIANCHI ANNA", "02/2015"});
  EXPECT_EQ(line(r.out, 29), "29\t\t\t\t\tD");

  struct Case {
    std::vector<std::string> args;
    int status;
    const char *says;     // in the output
    const char *rowAfter; // in the dump afterwards; nullptr: the dump unchanged
  };
  // The cases share the same rows and run in order. A refusal exits with 1: 25:00, or 9:00 on the
  // read-only 6th. An unchanged value exits with 0 and leaves the dump as it was. 9:30 on the 5th
  // writes a code 30 row, whose description then shows in the dump.
  const Case cases[] = {
      {{"month-set", "BIANCHI ANNA", "04/05/2015", "25:00"}, 1, "Non è possibile lavorare oltre 24 ore al giorno",
       nullptr},
      {{"month-set", "BIANCHI ANNA", "06/05/2015", "9:00"}, 1, "TOTALE ORE RETRIBUITE\t16:00", nullptr},
      {{"month-set", "BIANCHI ANNA", "05/05/2015", "08:00"}, 0, "ORE ORDINARIE\t16:00", nullptr},
      {{"month-set", "BIANCHI ANNA", "05/05/2015", "0"}, 0, "ORE ORDINARIE\t16:00", nullptr},
      {{"month-set", "BIANCHI ANNA", "04/05/2015", "24:00"}, 0, "ORE ORDINARIE\t40:00", "OREC=24:00"},
      {{"month-set", "BIANCHI ANNA", "05/05/2015", "9:30"}, 0, "ORE ORDINARIE\t25:30", "DESAS=Straordinario"},
      {{"month-delete", "BIANCHI ANNA", "06/05/2015"}, 0, "", nullptr},
      {{"month-fill", "BIANCHI ANNA", "05/2015"}, 0, "", nullptr},
      {{"month-fill", "--all", "05/2015"}, 0, "", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[2] + (c.args.size() > 3 ? " " + c.args[3] : ""));
    const std::string before = dump();
    r = tool(c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    // Only month-set cases compare the dump; delete and fill change rows by design and are checked
    // through the grid below.
    if (c.args[0] != "month-set")
      continue;
    if (!c.rowAfter)
      EXPECT_EQ(dump(), before);
    else
      EXPECT_NE(dump().find(c.rowAfter), std::string::npos) << dump();
  }
  r = tool({"month", "BIANCHI ANNA", "05/2015"});
  EXPECT_EQ(line(r.out, 5), "5\tMARTEDÌ\tN\t 9:30\t1:30\tE"); // the computed row took the hours
  EXPECT_EQ(line(r.out, 6), "6\tMERCOLEDÌ\tN\t 8:00\t\tE");  // deleted, then filled
  // 19 days are filled: the 21 weekdays less the 4th and 5th, which had rows. The 6th was deleted
  // and then filled.
  EXPECT_EQ(line(r.out, 32), "TOTALE ORE RETRIBUITE\t185:30"); // 24 + 9:30 + 19 days of 8
  r = tool({"month", "ROSSI MARIO", "05/2015"});
  // Rossi had no rows, so all 21 weekdays were filled: 21 × 8:00.
  EXPECT_EQ(line(r.out, 32), "TOTALE ORE RETRIBUITE\t168:00");

  // The independent check runs last, so the tool checks above still count when dbf_dump is absent.
  if (dbf::testing::runCommand("command -v dbf_dump").empty())
    GTEST_SKIP() << "dbf_dump not installed";
  const std::string rows = independent();
  EXPECT_NE(rows.find("24:00"), std::string::npos) << rows;
  EXPECT_NE(rows.find("Straordinario"), std::string::npos) << rows;
}

TEST_F(MonthlyTool, AHeldRowStopsTheChange) {
  tables::ROVU t(tableFolders());
  ASSERT_EQ(vt::addRow(t, {{"DATA", d(6)}, {"NOME", "BIANCHI ANNA"}, {"OREC", " 8:00"}}), "");
  vt::actAs("ALTRO", "PC2");
  ASSERT_EQ(outside::BRec(*t.engine(), t.recNo(), 5, "PRESFORM:POSTINIT"), "");
  vt::actAs("TESTER", "PC1");
  const std::string before = dump();
  // Both a typed value and a deletion on the held day must fail with status 1 and leave the dump
  // as it was. The tool prints the warning with a newline where the grid uses CR.
  for (const std::vector<std::string> &args : {std::vector<std::string>{"month-set", "BIANCHI ANNA", "06/05/2015", "7:00"},
                                               std::vector<std::string>{"month-delete", "BIANCHI ANNA", "06/05/2015"}}) {
    const ToolRun r = tool(args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("L'utente ALTRO sta visualizzando i dati selezionati !\nRiprovare la modifica più tardi."),
              std::string::npos)
        << r.out;
    EXPECT_EQ(dump(), before);
  }
  vt::actAs("ALTRO", "PC2");
  // The lock is released as the operator that took it.
  EXPECT_TRUE(outside::URec(*t.engine(), t.recNo()));
}

} // namespace
