// The report page frame: owner and title lines on every page, one footer
// per page with its own page number, the product line and the owner.
#include "pdf_support.h"

#include "reports/ReportFrame.h"
#include "shell/services/Globals.h"

#include <algorithm>

namespace pdftest {
namespace {

using vdz::reports::REPORTFRAME;

// A portrait report with two title lines and a body of `lines` cells.
class FramedReport : public REPORTFRAME {
public:
  FramedReport() : REPORTFRAME("P", fontDir(), vdz::reports::portraitFrame(10, 10, 8)) {}
  int headings = 0;

protected:
  std::vector<std::string> TITLES() override { return {"Titolo", "Periodo"}; }
  void COLUMNHEADINGS() override {
    ++headings;
    SETFONT("Times", "", 10);
  }
};

// The landscape frame of the monthly summaries: where its headings start.
class LandscapeReport : public REPORTFRAME {
public:
  LandscapeReport() : REPORTFRAME("L", fontDir(), vdz::reports::landscapeFrame(7, 8)) {}
  double headingsX = 0, headingsY = 0;

protected:
  std::vector<std::string> TITLES() override { return {"Titolo", "Periodo"}; }
  void COLUMNHEADINGS() override {
    headingsX = GETX();
    headingsY = GETY();
    SETFONT("Times", "", 7);
  }
};

class ReportFrameTest : public PdfTest {
protected:
  void TearDown() override { vdz::G() = saved; }
  vdz::Globals saved = vdz::G();

  // The y of the text line showing `text` on page 1.
  static std::string yOf(const std::vector<std::string> &lines, const std::string &text) {
    for (const std::string &l : lines)
      if (l.find("(" + text + ")") != std::string::npos)
        return l.substr(0, l.find(" Td"));
    return "-";
  }
};

TEST_F(ReportFrameTest, EveryPageGetsHeaderAndItsOwnFooter) {
  vdz::G().NOMEINST = "Officina Demo";
  FramedReport r;
  const std::string file = (dir / "frame.pdf").string();
  ASSERT_TRUE(r.MAKEPDF(file, [&] {
    r.OPEN();
    r.ADDPAGE();
    for (int i = 0; i < 60; ++i)
      r.CELL(0, 10, "riga " + std::to_string(i), 0, 1);
  }));
  EXPECT_EQ(r.headings, 3);
  int status = -1;
  for (int page = 1; page <= 3; ++page) {
    const std::string text = run({"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), file, "-"}, status);
    ASSERT_EQ(status, 0);
    SCOPED_TRACE(text);
    EXPECT_NE(text.find("Titolo"), std::string::npos);
    EXPECT_NE(text.find("Periodo"), std::string::npos);
    EXPECT_NE(text.find("Rilevazione presenze ZEV Murro"), std::string::npos);
    EXPECT_NE(text.find("vudadoze"), std::string::npos);
    EXPECT_NE(text.find("Pagina " + std::to_string(page)), std::string::npos);
    for (int other = 1; other <= 3; ++other) {
      if (other != page) {
        EXPECT_EQ(text.find("Pagina " + std::to_string(other)), std::string::npos);
      }
    }
    // The owner heads the page and closes it.
    size_t owners = 0;
    for (size_t at = text.find("Officina Demo"); at != std::string::npos; at = text.find("Officina Demo", at + 1))
      ++owners;
    EXPECT_EQ(owners, 2u);
  }
}

TEST_F(ReportFrameTest, AnEmptyOwnerKeepsTheTitlesInPlace) {
  std::string withOwner, without;
  for (const char *owner : {"Officina Demo", ""}) {
    vdz::G().NOMEINST = owner;
    FramedReport r;
    r.OPEN();
    r.ADDPAGE();
    (*owner ? withOwner : without) = yOf(pageLines(output(r)), "Titolo");
  }
  EXPECT_NE(withOwner, "-");
  EXPECT_EQ(withOwner, without);
}

TEST_F(ReportFrameTest, LandscapeGeometry) {
  vdz::G().NOMEINST = "Officina Demo";
  LandscapeReport r;
  r.OPEN();
  r.ADDPAGE();
  // Owner line 10, titles 7 and 7, gap 8: the headings start at 42.
  EXPECT_DOUBLE_EQ(r.headingsX, 10);
  EXPECT_DOUBLE_EQ(r.headingsY, 42);
  const std::vector<std::string> lines = pageLines(output(r));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "10 -200 m 285 -200 l S"), lines.end());
  // The footer texts lie in the bottom margin, below the rule.
  for (const char *text : {"Officina Demo", "Pagina 1"}) {
    std::vector<std::string> found;
    for (const std::string &l : lines)
      if (l.find("(" + std::string(text) + ")") != std::string::npos)
        found.push_back(l);
    ASSERT_FALSE(found.empty()) << text;
    const std::string &footer = found.back();
    const double y = std::stod(footer.substr(footer.find(" -") + 2));
    EXPECT_GT(y, 200) << footer;
    EXPECT_LT(y, 210) << footer;
  }
}

} // namespace
} // namespace pdftest
