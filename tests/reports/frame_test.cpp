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

} // namespace
} // namespace pdftest
