// The punch, contract and badge prints through vudadoze-tool, a separate
// process on a demonstration folder, read back with the outside PDF tools.
#include "punches_fixture.h"
#include "pdf_support.h"

#include "support/program_run.h"

#include <ctime>

#include <fstream>
#include <regex>

using namespace punchtest;
namespace tables = vdz::tables;

namespace {

// DD/MM/YYYY of the system's clock.
std::string realToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  // The 16-byte buffer holds "DD/MM/YYYY" and its terminator.
  std::strftime(text, sizeof text, "%d/%m/%Y", &local);
  return text;
}

class ReportTool : public ReportFolder {
protected:
  vdz::testing::ProgramRun tool(std::vector<std::string> args, const std::string &oper = "amministratore") {
    // The operator option is put first, so every run names an operator; "amministratore" is the
    // default.
    args.insert(args.begin(), {"--operator", oper});
    return vdz::testing::runTool(VDZ_TOOL, prog_, std::move(args), root_ + "out.txt");
  }
  // Runs a report that must be written and returns its pdftotext -layout.
  std::string made(const std::vector<std::string> &args, const std::string &file,
                   const std::string &oper = "amministratore") {
    const auto r = tool(args, oper);
    EXPECT_EQ(r.status, 0) << r.out;
    // A written report prints exactly "PDF " followed by its full path on one line.
    EXPECT_EQ(r.out, "PDF " + prog_ + file + "\n");
    EXPECT_TRUE(qpdfCheck(prog_ + file));
    return text(prog_ + file);
  }
  void punch(const std::string &nome, const std::string &date, const std::string &ora, const std::string &tmov = "",
             const std::string &ok = "", const std::string &reparto = "") {
    tables::MOPERS t(vdz::tableFolders());
    add(t, {{"NOME", nome}, {"DATA", date}, {"ORA", ora}, {"TMOV", tmov}, {"OK", ok}, {"REPARTO", reparto}});
  }
  // The line of a layout text holding `needle`.
  static std::string lineWith(const std::string &text, const std::string &needle) {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
      if (has(l, needle))
        return l;
    return {};
  }
};

TEST_F(ReportTool, PunchGridAndStaffPresent) {
  {
    tables::APART exits(vdz::tableFolders());
    add(exits, {{"CODU", "0012"}, {"DESU", "Permesso sindacale"}});
  }
  punch("ROSSI MARIO", "02/11/2026", "08:01:30");
  punch("ROSSI MARIO", "02/11/2026", "12:00:45", "0012");
  // The month is given as MM/YYYY.
  std::string grid = made({"report", "ingressi", "11/2026"}, "PrIng.pdf");
  EXPECT_TRUE(has(grid, "Prospetto ingressi e uscite EDILIZIA ALPINA SRL")) << grid;
  EXPECT_TRUE(has(grid, "Prospetto ingressi e uscite SERVIZI DOLOMITI SNC"));
  EXPECT_TRUE(has(grid, "Novembre 2026"));
  EXPECT_TRUE(has(grid, "Demo"));
  // "[12]" stands on its own line right above "12:00", in the same column.
  const std::string code = lineWith(grid, "[12]");
  const std::string time = lineWith(grid, "12:00");
  ASSERT_FALSE(code.empty()) << grid;
  // In the layout text the code and the time must start within 2 columns of each other.
  EXPECT_NEAR(static_cast<double>(code.find("[12]")), static_cast<double>(time.find("12:00")), 2.0);
  // The seconds are cut from both punches, including the one that carries a code.
  EXPECT_FALSE(has(grid, "08:01:30"));
  EXPECT_FALSE(has(grid, "12:00:45"));
  EXPECT_TRUE(has(grid, "Uscite particolari"));
  EXPECT_TRUE(has(grid, "Permesso sindacale"));

  // A month without codes has no legend; a name limits the grid.
  punch("FERRARI GIULIA", "05/10/2026", "08:00");
  // The fourth argument "FERRARI" is enough to select FERRARI GIULIA alone.
  grid = made({"report", "ingressi", "10/2026", "FERRARI"}, "PrIng.pdf");
  EXPECT_TRUE(has(grid, "FERRARI GIULIA"));
  EXPECT_FALSE(has(grid, "ROSSI"));
  EXPECT_FALSE(has(grid, "Uscite particolari"));
  // One page: no second company page and no legend.
  EXPECT_EQ(pages(prog_ + "PrIng.pdf"), 1);

  const auto bad = tool({"report", "ingressi", "13/2026"});
  // Month 13 is refused with status 1.
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(tool({"report", "ingressi", "10/1956"}).out, "Anno non valido\n");

  // The staff present is today's: the tool runs on the real clock, unlike
  // this process, whose clock the fixture holds still.
  const std::string today = realToday();
  punch("ROSSI MARIO", today, "08:00:15", "", "", "PRODUZIONE");
  punch("ROSSI MARIO", today, "07:00:00", "", "X", "PRODUZIONE");
  punch("BIANCHI LUCIA", today, "08:30:00", "", "", "AMMINISTRAZIONE");
  const std::string present = made({"report", "presenti"}, "PrRovu.pdf");
  // The date is printed with a two-digit year: "14/12/2026" becomes "14/12/" + "26".
  EXPECT_TRUE(has(present, "Personale presente il " + today.substr(0, 6) + today.substr(8, 2) + " ore ")) << present;
  EXPECT_TRUE(has(lineWith(present, "ROSSI MARIO"), "08:00:15"));
  // The punch marked "X" is consumed and not listed.
  EXPECT_FALSE(has(present, "07:00:00"));
  // The department head BIANCHI sees the department only.
  const std::string head = made({"report", "presenti"}, "PrRovu.pdf", "BIANCHI");
  EXPECT_TRUE(has(head, "BIANCHI LUCIA"));
  EXPECT_FALSE(has(head, "ROSSI MARIO"));
}

TEST_F(ReportTool, ContractsFromACodeToTheEnd) {
  std::string all = made({"report", "contratti"}, "PrContr.pdf");
  EXPECT_TRUE(has(all, "Fisso 40 ore")) << all;
  EXPECT_TRUE(has(all, "Flessibile 36 ore"));
  EXPECT_TRUE(has(all, "Ritardo"));
  EXPECT_TRUE(has(all, "Penalità"));
  // Both names fall on one line of the layout text.
  EXPECT_TRUE(has(lineWith(all, "ROSSI MARIO"), "FERRARI GIULIA"));
  // Starting from code 2 leaves out the first contract.
  const std::string later = made({"report", "contratti", "2"}, "PrContr.pdf");
  EXPECT_FALSE(has(later, "Fisso 40 ore"));
  EXPECT_TRUE(has(later, "Flessibile 36 ore"));
  const auto missing = tool({"report", "contratti", "9"});
  EXPECT_EQ(missing.status, 1);
  // An unknown code exits with status 1 and names the code.
  EXPECT_EQ(missing.out, "Contratto 9 inesistente\n");
}

TEST_F(ReportTool, BadgesOfTheNamedEmployees) {
  {
    tables::MACCOP employees(vdz::tableFolders());
    // Eight more employees are added, so the five named below plus these give 13 badges, which
    // fill two pages.
    for (int i = 1; i <= 8; ++i)
      add(employees, {{"NOME", "ADDETTO " + std::to_string(i)}, {"COD", "20" + std::to_string(i)},
                      {"DITTA", "EDILIZIA ALPINA SRL"}});
    // ROSSI MARIO is found in NOME order and given a photo file, which is written under data_/foto
    // next.
    ASSERT_TRUE(employees.selectOrder("NOME"));
    ASSERT_TRUE(employees.seek("ROSSI MARIO"));
    ASSERT_TRUE(employees.put("FOTO", "rossi.jpg"));
    ASSERT_TRUE(employees.commit());
  }
  std::filesystem::create_directories(data_ + "foto");
  pdftest::writeFile(data_ + "foto/rossi.jpg", pdftest::makeJpeg(29, 35, 3));

  std::vector<std::string> args = {"report", "tessere"};
  for (const char *n : {"ROSSI MARIO", "BIANCHI LUCIA", "ESPOSITO NICOLÒ", "FERRARI GIULIA", "COLOMBO ANDREA"})
    args.push_back(n);
  for (int i = 1; i <= 8; ++i)
    args.push_back("ADDETTO " + std::to_string(i));
  const std::string sheet = made(args, "PrTess.pdf");
  EXPECT_EQ(pages(prog_ + "PrTess.pdf"), 2);
  EXPECT_TRUE(has(sheet, "L.U.L. 101"));
  EXPECT_TRUE(has(sheet, "#1001"));
  // pdfimages must list a jpeg image, which is the stored photo.
  EXPECT_TRUE(has(runProgram({"pdfimages", "-list", prog_ + "PrTess.pdf"}, root_ + "img.txt").out, "jpeg"));

  // Without photos, from the last label: one badge on the first page.
  const std::string plain = made({"report", "tessere", "--etichetta", "12", "--senza-foto", "ROSSI MARIO"},
                                 "PrTess.pdf");
  EXPECT_TRUE(has(plain, "ROSSI MARIO"));
  EXPECT_FALSE(has(runProgram({"pdfimages", "-list", prog_ + "PrTess.pdf"}, root_ + "img.txt").out, "jpeg"));
  const auto lines = pageLines(vdz::testing::readAll(prog_ + "PrTess.pdf"), 1);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "108.2 -246.3 m 180.4 -246.3 l S"), lines.end());

  // Label 13 is refused, since 12 is the last.
  EXPECT_EQ(tool({"report", "tessere", "--etichetta", "13", "ROSSI MARIO"}).status, 1);
  // An unknown name is refused with its own message.
  EXPECT_EQ(tool({"report", "tessere", "NESSUNO"}).out, "Addetto NESSUNO inesistente\n");
}

} // namespace
