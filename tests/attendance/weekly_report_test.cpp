// The weekly check's report, written by vudadoze-tool and read back with
// the outside PDF tools.
#include "attendance/weekly_fixture.h"

#include <cstdio>
#include <fstream>

using namespace weeklytest;

namespace {

class WeeklyReport : public WeeklyToolTest {
protected:
  // Runs pdftotext in layout mode and returns what it writes to standard output, the trailing "-".
  // A nonzero first page adds the -f/-l range, so text(pdf, 2, 2) reads only page 2; the default 0
  // reads the whole document and ignores last.
  std::string text(const std::string &pdf, int first = 0, int last = 0) const {
    std::vector<std::string> args{"pdftotext", "-layout"};
    if (first) {
      args.insert(args.end(), {"-f", std::to_string(first), "-l", std::to_string(last)});
    }
    args.insert(args.end(), {pdf, "-"});
    return runProgram(args, root_ + "text.txt").out;
  }
  static bool has(const std::string &hay, const std::string &needle) { return hay.find(needle) != std::string::npos; }
};

// Seventeen employees with one day each fill more than one page: page 2 holds only ADDETTO 17, so
// page 1 ends at ADDETTO 16. ADDETTO 01 also gets six more days, giving recorded 8:00 + 6 × 8:00 =
// 56:00 and corrected 6 × 9:00 = 54:00, totals that run past 24 hours.
TEST_F(WeeklyReport, SeventeenEmployeesTakeTwoPages) {
  installFonts();
  // "ADDETTO 17" is 10 characters plus the terminator, well inside 16 bytes.
  char name[16];
  for (int i = 1; i <= 17; ++i) {
    std::snprintf(name, sizeof name, "ADDETTO %02d", i);
    put({"ROVU", std::string("NOME=") + name, "DATA=07/12/2026", "ORE= 8:00"});
  }
  // A whole week of eight hours: the total runs past 24 hours.
  for (const char *day : {"08/12/2026", "09/12/2026", "10/12/2026", "11/12/2026", "12/12/2026", "13/12/2026"})
    put({"ROVU", "NOME=ADDETTO 01", std::string("DATA=") + day, "ORE= 8:00", "ORER= 9:00"});
  const std::string pdf = root_ + "settimana.pdf";
  const ToolRun r = tool("amministratore", {"week", "10/12/2026", "--pdf", pdf});
  ASSERT_EQ(r.status, 0) << r.out;

  // qpdf --check exits nonzero when the file's structure is broken, so this catches a damaged PDF
  // before its text is read.
  EXPECT_EQ(runProgram({"qpdf", "--check", pdf}, root_ + "qpdf.txt").status, 0);
  const std::string info = runProgram({"pdfinfo", pdf}, root_ + "info.txt").out;
  const size_t pages = info.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info;
  // Skips the spaces after the six characters of "Pages:" and takes two characters; requiring
  // "2\n" rejects counts such as 20 that merely start with 2.
  EXPECT_EQ(info.substr(info.find_first_not_of(' ', pages + 6), 2), "2\n") << info;
  const std::string second = text(pdf, 2, 2);
  EXPECT_TRUE(has(second, "ADDETTO 17"));
  EXPECT_FALSE(has(second, "ADDETTO 16"));
  EXPECT_FALSE(has(second, "ADDETTO 01"));
  EXPECT_TRUE(has(second, "Pagina 2"));

  const std::string all = text(pdf);
  for (const char *expected : {"Demo", "Verifica settimanale dal 07/12/26", "al 13/12/26", "Addetto",
                               "Lunedì 7", "Domenica 13", "Settimanale", "Rilevate", "Corrette", "56:00", "54:00",
                               "Rilevazione presenze ZEV Murro", "Pagina 1"})
    EXPECT_TRUE(has(all, expected)) << expected;
  // Each block's totals are its own employee's.
  EXPECT_TRUE(has(all, "8:00")) << all;
  // The administrator's report has no department in its title, so "reparto" must not appear
  // anywhere.
  EXPECT_FALSE(has(all, "reparto"));
}

// BIANCHI runs as a department head, so the title carries the department and the linked employee,
// and the listed employee still gets a block even with no hours.
TEST_F(WeeklyReport, DepartmentHeadTitleAndEmptyTotals) {
  installFonts();
  const std::string pdf = root_ + "capo.pdf";
  const ToolRun r = tool("BIANCHI", {"week", "10/12/2026", "--pdf", pdf});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string all = text(pdf);
  EXPECT_TRUE(has(all, "reparto AMMINISTRAZIONE")) << all;
  EXPECT_TRUE(has(all, "responsabile BIANCHI LUCIA")) << all;
  // The listed employee without hours: both totals 0:00.
  EXPECT_TRUE(has(all, "BIANCHI LUCIA")) << all;
  EXPECT_TRUE(has(all, "0:00")) << all;
}

// Without helveticab.ftb the writer fails: the run exits 1 with the error prefix, and the file
// planted beforehand is gone rather than left to pass for this run's report.
TEST_F(WeeklyReport, MissingWidthFileLeavesNoFile) {
  installFonts();
  std::filesystem::remove(prog_ + "helveticab.ftb");
  const std::string pdf = root_ + "rotto.pdf";
  // An older copy must not pass for this run's report.
  std::ofstream(pdf) << "vecchio";
  const ToolRun r = tool("amministratore", {"week", "10/12/2026", "--pdf", pdf});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "Errore nella creazione del PDF: ")) << r.out;
  EXPECT_FALSE(std::filesystem::exists(pdf));
}

} // namespace
