// The record form driven through vudadoze-tool as a separate process: the
// choices applied as the controls apply them, Salva's messages on standard
// output, the exit status telling whether the form would close.
#include "attendance_fixture.h"
#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "support/dbf_files.h"
#include "support/files.h"
#include "support/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>


using namespace vdz;
namespace vt = vdz::testing;
using vdz::testing::d;

namespace {

using ToolRun = vdz::testing::ProgramRun;

// Each test creates its own data folder. tool() runs VDZ_TOOL on that folder's program directory
// and captures its output through out.txt.
class PresformTool : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(data.create(), ""); }

  ToolRun tool(std::vector<std::string> args) {
    return vdz::testing::runTool(VDZ_TOOL, data.folder_.prog(), std::move(args), data.folder_.root() + "out.txt");
  }

  // ROVU as the tool dumps it, without the record numbers.
  std::string dump() { return tool({"dump", "ROVU", "DNOME"}).out; }

  vt::AttendanceData data;
};

TEST_F(PresformTool, ChecksQuestionsAndWrites) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string outStart; // what standard output begins with
    size_t rowsAfter;
  };
  // The dump is taken before the cases run, so the first tool run starts on the empty table.
  const std::string dump0 = dump();
  // The cases share one folder, so rowsAfter accumulates. The first three fail with status 1 and
  // write nothing. The fourth answers N to the period question and writes 2 rows: Friday the 8th
  // and Monday the 11th, with the weekend skipped. The fifth adds ROSSI's single row, for 3 in
  // all.
  for (const Case &c : {
           Case{{"presform", "P", "05/05/2015", "ore=8"}, 1, "Inserire l'addetto !", 0},
           Case{{"presform", "P", "05/05/2015", "nome=BIANCHI ANNA", "giust=", "ore=8"}, 1,
                "Inserire il giustificativo !", 0},
           Case{{"presform", "P", "05/05/2015", "nome=BIANCHI ANNA", "giust=1", "ore=8", "dal=08/05/15"}, 1,
                "Il giustificativo selezionato, prevede", 0},
           Case{{"presform", "--answers", "N", "P", "05/05/2015", "nome=BIANCHI ANNA", "comm=9", "giust=1",
                 "ore=8", "dal=08/05/15", "al=11/05/15"},
                0, "Il giustificativo selezionato, prevede", 2},
           Case{{"presform", "P", "05/05/2015", "nome=ROSSI MARIO", "sede=Altrove", "ore=7", "min=30"}, 0, "", 3},
       }) {
    const ToolRun r = tool(c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    // Only the start of standard output is compared. An empty outStart means any output passes.
    EXPECT_EQ(r.out.substr(0, c.outStart.size()), c.outStart);
    tables::ROVU t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    EXPECT_EQ(t.recCount(), c.rowsAfter) << r.out;
  }
  const std::string rows = dump();
  EXPECT_NE(rows.find("NOME=ROSSI MARIO"), std::string::npos) << rows;
  EXPECT_NE(rows.find("CANT=Altrove"), std::string::npos) << rows;
  EXPECT_NE(rows.find("OREC= 7:30"), std::string::npos) << rows;
  // CANT "Lucca" is not among the arguments. It comes from job order 9, given as comm=9.
  EXPECT_NE(rows.find("CANT=Lucca"), std::string::npos) << rows; // from the job order chosen

  // The independent reader finds the same rows in the file.
  tables::ROVU t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  std::vector<std::string> read;
  for (const std::string &line :
       dbf::testing::splitLines(dbf::testing::runCommand("dbf_dump --fs '|' '" + t.engine()->path() + "' 2>&1"))) {
    std::vector<std::string> values;
    // The line is split at each '|'. The piece after the last bar is pushed when find returns
    // npos, which also ends the loop.
    for (size_t at = 0, bar = 0; bar != std::string::npos; at = bar + 1) {
      bar = line.find('|', at);
      values.push_back(AllTrim(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at)));
    }
    std::string shown;
    for (const char *f : {"NOME", "COMM", "CANT", "OREC", "GASS"}) {
      const size_t i = size_t(t.engine()->fieldIndex(f));
      // Fields are found by the table's own field index. If a line has too few values, the line
      // itself appears behind "?", so a mismatch shows what dbf_dump printed.
      shown += (i < values.size() ? values[i] : "?" + line) + "|";
    }
    read.push_back(shown);
  }
  // dbf_dump lists rows in file order, so both sides are compared sorted.
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read, (std::vector<std::string>{"BIANCHI ANNA|9|Lucca|8:00|1|", "BIANCHI ANNA|9|Lucca|8:00|1|",
                                            "ROSSI MARIO||Altrove|7:30||"}));
}

TEST_F(PresformTool, AHeldRowOfThePeriodChangesNothing) {
  tables::ROVU t(tableFolders());
  uint32_t first = 0, held = 0;
  // Three rows of one Permesso period, the 5th to the 7th. The first record number is kept for
  // opening the form, and the last one for the lock.
  for (int day : {5, 6, 7}) {
    ASSERT_EQ(vt::addRow(t, {{"DATA", d(day)}, {"NOME", "BIANCHI ANNA"}, {"COD", "101"}, {"OREC", " 8:00"},
                                  {"GASS", "   2"}, {"DESAS", "Permesso"}, {"ASSDAL", d(5)}, {"ASSAL", d(7)}}),
              "");
    if (!first)
      first = t.recNo();
    held = t.recNo();
  }
  // Another operator on another workstation has the last day open.
  vt::actAs("ALTRO", "PC2");
  // ALTRO on PC2 holds the 7th; the tool runs as TESTER on PC1.
  ASSERT_EQ(outside::BRec(*t.engine(), held, 5, "PRESFORM:POSTINIT"), "");
  vt::actAs("TESTER", "PC1");
  const std::string before = dump();
  const ToolRun r = tool({"presform", "M", "05/05/2015", "record=" + std::to_string(first), "ore=4"});
  // Modifying the 5th would rewrite the whole period, and one of its days is held. The save is
  // refused with status 1 and the table dump stays exactly as before.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("L'utente ALTRO sta visualizzando i dati selezionati !\nRiprovare la modifica più tardi."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(dump(), before);
  // The form itself opened on an unheld row: a save of a single day goes through.
  const ToolRun single = tool({"presform", "M", "05/05/2015", "record=" + std::to_string(first), "nogiust", "ore=4"});
  EXPECT_EQ(single.status, 0) << single.out;
  vt::actAs("ALTRO", "PC2");
  // After both runs, unlocking the 7th as ALTRO must still report true.
  EXPECT_TRUE(outside::URec(*t.engine(), held));
}

} // namespace
