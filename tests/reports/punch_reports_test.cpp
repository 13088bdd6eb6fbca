// The punch grid and the staff-present list on a demonstration folder:
// entries and their codes, row heights, one company a page, the legend, the
// department head's limit, and the empty document.
#include "punches_fixture.h"

#include "reports/PrIng.h"
#include "reports/PrPres.h"
#include "shell/services/Globals.h"

#include <algorithm>
#include <fstream>

using namespace punchtest;
using vdz::reports::HEADLIMIT;
using vdz::reports::OPZING;
namespace tables = vdz::tables;

namespace {

class PunchReports : public ReportFolder {
protected:
  void SetUp() override {
    ReportFolder::SetUp();
    tables::APART exits(vdz::tableFolders());
    add(exits, {{"CODU", "0012"}, {"DESU", "Permesso sindacale"}});
  }
  void punch(const std::string &nome, const std::string &date, const std::string &ora, const std::string &tmov = "",
             const std::string &ok = "", const std::string &reparto = "") {
    tables::MOPERS t(vdz::tableFolders());
    add(t, {{"NOME", nome}, {"DATA", date}, {"ORA", ora}, {"TMOV", tmov}, {"OK", ok}, {"REPARTO", reparto}});
  }
  std::string grid(const OPZING &o) {
    const auto done = vdz::reports::punchGrid(vdz::tableFolders(), o);
    EXPECT_TRUE(done.written) << done.reason;
    EXPECT_TRUE(qpdfCheck(prog_ + "PrIng.pdf"));
    return vdz::testing::readAll(prog_ + "PrIng.pdf");
  }
  static bool hasLine(const std::vector<std::string> &lines, const std::string &l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  }
};

TEST_F(PunchReports, GridListsEachDayAndMovesCompaniesToTheirOwnPage) {
  punch("ROSSI MARIO", "02/11/2026", "08:01:30");
  punch("ROSSI MARIO", "02/11/2026", "12:00", "0012");
  // Consumed punches are listed too.
  punch("ROSSI MARIO", "02/11/2026", "13:00", "", "X");
  for (const char *t : {"08:00", "09:00", "10:00", "11:00", "12:00", "13:00", "14:00"})
    punch("FERRARI GIULIA", "03/11/2026", t);
  const std::string pdf = grid({"Novembre 2026", 11, 2026, "", {}});

  EXPECT_EQ(pages(prog_ + "PrIng.pdf"), 3);
  const std::string first = text(prog_ + "PrIng.pdf", 1, 1);
  EXPECT_TRUE(has(first, "Prospetto ingressi e uscite EDILIZIA ALPINA SRL")) << first;
  EXPECT_TRUE(has(first, "Novembre 2026"));
  EXPECT_FALSE(has(first, "FERRARI"));
  const std::string second = text(prog_ + "PrIng.pdf", 2, 2);
  EXPECT_TRUE(has(second, "Prospetto ingressi e uscite SERVIZI DOLOMITI SNC")) << second;
  EXPECT_TRUE(has(second, "FERRARI GIULIA"));

  // The code above its time, seconds cut, in the second day's column.
  const auto shown = shownTexts(pdf, 1);
  const std::vector<std::string> day2 = {"08:01", "[12]", "12:00", "13:00"};
  EXPECT_NE(std::search(shown.begin(), shown.end(), day2.begin(), day2.end()), shown.end());
  EXPECT_FALSE(contains(shown, "08:01:30"));
  const auto lines = pageLines(pdf, 1);
  // November has 30 columns of 8.5: day 2 is 40.5 to 49; entries 5 apart.
  // Rows: BIANCHI (one name line, no punches: 4 high), ESPOSITO (a name
  // on two lines: 7), ROSSI with four entries (20).
  EXPECT_TRUE(hasLine(lines, "10 -52 22 -4 re S"));
  EXPECT_TRUE(hasLine(lines, "10 -56 22 -7 re S"));
  EXPECT_TRUE(hasLine(lines, "10 -63 22 -20 re S"));
  EXPECT_TRUE(hasLine(lines, "40.5 -63 8.5 -20 re S"));
  // Seven punches in a day: a row 35 high on the second company's page.
  EXPECT_TRUE(hasLine(pageLines(pdf, 2), "10 -59 22 -35 re S"));

  // The legend lists the whole table of special exits.
  const std::string legend = text(prog_ + "PrIng.pdf", 3, 3);
  for (const char *t : {"Uscite particolari", "Codice", "Descrizione", "01", "Visita Medica", "12", "Permesso sindacale"})
    EXPECT_TRUE(has(legend, t)) << t;
  EXPECT_FALSE(has(legend, "Addetto"));
}

TEST_F(PunchReports, NoLegendWithoutACodeAndOneNamedEmployee) {
  punch("ROSSI MARIO", "05/10/2026", "08:00");
  punch("ESPOSITO NICOLÒ", "05/10/2026", "08:10", "0012");
  grid({"Ottobre 2026", 10, 2026, "ROSSI MARIO", {}});
  EXPECT_EQ(pages(prog_ + "PrIng.pdf"), 1);
  const std::string all = text(prog_ + "PrIng.pdf");
  EXPECT_TRUE(has(all, "ROSSI MARIO"));
  EXPECT_FALSE(has(all, "ESPOSITO"));
  EXPECT_FALSE(has(all, "Uscite particolari"));
}

TEST_F(PunchReports, DepartmentHeadSeesOnlyTheDepartment) {
  punch("ROSSI MARIO", "05/10/2026", "08:00");
  grid({"Ottobre 2026", 10, 2026, "", HEADLIMIT{true, "PRODUZIONE"}});
  const std::string all = text(prog_ + "PrIng.pdf");
  EXPECT_TRUE(has(all, "ROSSI MARIO"));
  EXPECT_TRUE(has(all, "ESPOSITO"));
  EXPECT_FALSE(has(all, "BIANCHI"));
  EXPECT_FALSE(has(all, "FERRARI"));

  // An empty department lists nobody: the writer's empty document, no file.
  std::ofstream(prog_ + "PrIng.pdf") << "copia vecchia";
  const auto done = vdz::reports::punchGrid(vdz::tableFolders(), {"Ottobre 2026", 10, 2026, "", HEADLIMIT{true, ""}});
  EXPECT_FALSE(done.written);
  EXPECT_EQ(done.reason, "Documento vuoto");
  EXPECT_FALSE(std::filesystem::exists(prog_ + "PrIng.pdf"));
  EXPECT_EQ(boxes_.texts(vdz::outside::MessageRecorder::Kind::Error),
            std::vector<std::string>{"Errore nella creazione del PDF: Documento vuoto"});
  EXPECT_EQ(boxes_.entries().back().caption, "Errore PDF");
}

TEST_F(PunchReports, StaffPresentListsTodaysUnconsumedPunches) {
  punch("ROSSI MARIO", "14/12/2026", "08:00:15", "", "", "PRODUZIONE");
  punch("ROSSI MARIO", "14/12/2026", "07:00", "", "X", "PRODUZIONE");
  punch("ROSSI MARIO", "14/12/2026", "09:10:05", "0012", "", "PRODUZIONE");
  punch("BIANCHI LUCIA", "14/12/2026", "08:30", "", "", "AMMINISTRAZIONE");
  punch("FERRARI GIULIA", "13/12/2026", "08:45", "", "", "MAGAZZINO");
  const std::string pdf_ = prog_ + "PrRovu.pdf";

  struct Case {
    HEADLIMIT limit;
    std::vector<std::string> body;
  };
  const Case cases[] = {
      {{}, {"BIANCHI LUCIA", "08:30", "ROSSI MARIO", "08:00:15", "ROSSI MARIO", "09:10:05"}},
      {{true, "AMMINISTRAZIONE"}, {"BIANCHI LUCIA", "08:30"}},
      {{true, ""}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.limit.department);
    const auto done = vdz::reports::staffPresent(vdz::tableFolders(), c.limit);
    ASSERT_TRUE(done.written) << done.reason;
    EXPECT_TRUE(qpdfCheck(pdf_));
    const auto shown = shownTexts(vdz::testing::readAll(pdf_), 1);
    std::vector<std::string> expected = {"Demo", "Personale presente il 14/12/26 ore 09:30:15", "Addetto", "Ingresso"};
    expected.insert(expected.end(), c.body.begin(), c.body.end());
    expected.insert(expected.end(), {"Rilevazione presenze ZEV Murro   -   vudadoze", "Demo", "Pagina 1"});
    EXPECT_EQ(shown, expected);
    // The stored time is right-aligned without the blanks that pad it.
    EXPECT_FALSE(has(vdz::testing::readAll(pdf_), "(08:30 "));
    // Each row has a grey rule at its foot.
    EXPECT_EQ(has(vdz::testing::readAll(pdf_), "0.706 G"), !c.body.empty());
  }

}

} // namespace
