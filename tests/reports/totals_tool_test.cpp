// The job-order summary and the period totals through vudadoze-tool as a
// separate process: the gathered rows as printed, the reports written, and
// refused requests leaving no file.
#include "totals_fixture.h"

#include "shell/session/Password.h"
#include "support/program_run.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vdz;
using totalstest::day;
namespace vt = vdz::testing;
namespace fs = std::filesystem;

namespace {

class TotalsTool : public totalstest::TotalsData {
protected:
  void SetUp() override {
    TotalsData::SetUp();
    for (const auto &f : fs::directory_iterator(VDZ_FONT_DIR))
      if (f.path().extension() == ".ftb")
        fs::copy_file(f.path(), G().DIRPROG + f.path().filename().string());
    // Given out of date order: "ZETA" and the blank job order are met on
    // 1 March, "ALFA" only on 2 March.
    add({"1", "ROSSI", day(2, 3), "         1", "ALFA", "DITTA B", "A", "L1", " 1:00"});
    add({"1", "ROSSI", day(1, 3), "         2", "ZETA", "DITTA A", "A", "L1", " 8:00"});
    add({"2", "BIANCHI", day(1, 3), "", "", "", "B", "", " 2:30"});
    add({"2", "BIANCHI", day(2, 3), "", "", "", "A", "", " 0:45"});
    add({"3", "VERDI", day(3, 3), "", "", "", "", "", " 1:15"});
  }

  vt::ProgramRun tool(std::vector<std::string> args) {
    return vt::runTool(VDZ_TOOL, G().DIRPROG, std::move(args), folder.root() + "out.txt");
  }
  std::string report(const char *name) { return G().DIRPROG + "tmp/" + name; }
};

TEST_F(TotalsTool, RowsKeepFirstMetOrder) {
  vt::ProgramRun r = tool({"report", "totali", "commessa", "", "31/03/2011", "--rows"});
  EXPECT_EQ(r.status, 0) << r.out;
  // Blank job orders (three records) totalled together; ALFA, first met on
  // the later date, last.
  EXPECT_EQ(r.lines(), (std::vector<std::string>{"RIGATOT\t\t4:30", "RIGATOT\tZETA\t 8:00", "RIGATOT\tALFA\t 1:00"}));

  r = tool({"report", "totali", "sede", "01/03/2011", "02/03/2011", "--rows"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.lines(), (std::vector<std::string>{"RIGASEDE\tAROSSI\tA\tROSSI\t9:00", "RIGASEDE\tBBIANCHI\tB\tBIANCHI\t 2:30",
                                                 "RIGASEDE\tABIANCHI\tA\tBIANCHI\t 0:45"}));

  r = tool({"report", "commesse", "03/2011", "--rows"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> lines = r.lines();
  ASSERT_EQ(lines.size(), 4u);
  // Job order, company, name: the blank job order first.
  std::string bianchi = "RIGACOMM\t 2:30\t 0:45";
  for (int d = 3; d <= 31; ++d)
    bianchi += "\t~";
  EXPECT_EQ(lines[0], bianchi + "\tBIANCHI\t\t\t~");
  EXPECT_TRUE(lines[1].starts_with("RIGACOMM\t~\t~\t 1:15\t~") && lines[1].ends_with("\tVERDI\t\t\t~"));
  EXPECT_TRUE(lines[2].ends_with("\tROSSI\tDITTA B\t[1] ALFA\t~"));
  EXPECT_TRUE(lines[3].ends_with("\tROSSI\tDITTA A\t[2] ZETA\t~"));
}

TEST_F(TotalsTool, ReportsWrittenAndRefusedRequests) {
  ASSERT_EQ(writeInstallSettings(G().DIRPROG, "IMPRESA PROPRIETARIA", "segreta", 1000), "");
  struct Case {
    std::vector<std::string> args;
    const char *file;
  } written[] = {
      {{"report", "totali", "ditta", "01/03/2011", "31/03/2011"}, "PrSald.pdf"},
      {{"report", "totali", "sede", "", "31/03/2011"}, "PrSaldC.pdf"},
      {{"report", "commesse", "03/2011"}, "PrMenB.pdf"},
  };
  for (const Case &c : written) {
    const vt::ProgramRun r = tool(c.args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "PDF " + report(c.file) + "\n");
    EXPECT_EQ(vt::runProgram({"/usr/bin/qpdf", "--check", report(c.file)}, folder.root() + "qpdf.txt").status, 0);
    // The installation's owner heads and foots every page, as in the program.
    const std::string text = vt::runProgram({"pdftotext", "-layout", report(c.file), "-"}, folder.root() + "text.txt").out;
    EXPECT_NE(text.find("IMPRESA PROPRIETARIA"), std::string::npos) << c.file << "\n" << text;
  }

  fs::remove(report("PrSald.pdf"));
  fs::remove(report("PrMenB.pdf"));
  struct Refused {
    std::vector<std::string> args;
    const char *message;
  } refused[] = {
      {{"report", "totali", "linea", "01/03/2011", "31/12/2999"}, "Data non corretta\n"},
      {{"report", "totali", "linea", "02/03/2011", "01/03/2011"}, "Data non corretta\n"},
      {{"report", "commesse", "04/2011"}, "Nessun dato da stampare.\n"},
      {{"report", "commesse", "03/2057"}, "Anno non valido\n"},
  };
  for (const Refused &c : refused) {
    const vt::ProgramRun r = tool(c.args);
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.out, c.message);
  }
  EXPECT_FALSE(fs::exists(report("PrSald.pdf")));
  EXPECT_FALSE(fs::exists(report("PrMenB.pdf")));
}

} // namespace
