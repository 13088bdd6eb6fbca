// Page filling: positions, colours, lines, rectangles, cells and multi-line
// cells, compared with the exact content-stream lines.
#include "pdf_support.h"

using namespace pdftest;

class PdfText : public PdfTest {
protected:
  Writer w;
  // A page in millimetres with Helvetica 10 pt (3.53 mm) selected.
  void SetUp() override {
    w.OPEN();
    w.ADDPAGE();
    w.SETFONT("Arial", "", 10);
  }
  std::vector<std::string> lines() {
    auto all = pageLines(output(w));
    all.erase(all.begin(), all.begin() + 3); // "2 J", line width, font
    return all;
  }
};

TEST_F(PdfText, PositionsAndLineFeeds) {
  EXPECT_DOUBLE_EQ(w.GETX(), 10);
  EXPECT_DOUBLE_EQ(w.GETY(), 10);
  w.SETX(50);
  EXPECT_DOUBLE_EQ(w.SETY(-15), 282.0);
  EXPECT_DOUBLE_EQ(w.GETX(), 10) << "SETY returns to the left margin";
  EXPECT_DOUBLE_EQ(w.SETX(-20), 190.01);
  w.SETXY(30, 40);
  EXPECT_DOUBLE_EQ(w.GETX(), 30);
  EXPECT_DOUBLE_EQ(w.GETY(), 40);
  w.CELL(20, 5);
  EXPECT_DOUBLE_EQ(w.GETX(), 50);
  w.LN();
  EXPECT_DOUBLE_EQ(w.GETX(), 10);
  EXPECT_DOUBLE_EQ(w.GETY(), 45);
  w.LN(0);
  EXPECT_DOUBLE_EQ(w.GETY(), 45);
  w.LN(2.5);
  EXPECT_DOUBLE_EQ(w.GETY(), 47.5);
  EXPECT_TRUE(lines().empty()) << "an empty cell without frame or fill writes nothing";
}

TEST_F(PdfText, CellsInEveryAlignmentBorderAndFill) {
  struct Case {
    double w;
    const char *text;
    int border, ln;
    const char *align;
    int fill;
    const char *line;
    double x, y; // position afterwards
  };
  // "Totale" measures 2779 thousandths, 9.80987 mm at 3.53 mm.
  const Case cases[] = {
      {50, "Totale", 1, 0, "", 0, "10 -20 50 -5 re S BT 10.5 -23.559 Td (Totale) Tj ET", 60, 20},
      {50, "Totale", 0, 0, "L", 0, "BT 10.5 -23.559 Td (Totale) Tj ET", 60, 20},
      {50, "Totale", 0, 0, "J", 0, "BT 10.5 -23.559 Td (Totale) Tj ET", 60, 20},
      {50, "Totale", 0, 1, "R", 0, "BT 49.69013 -23.559 Td (Totale) Tj ET", 10, 25},
      {50, "Totale", 0, 0, "C", 0, "BT 30.09507 -23.559 Td (Totale) Tj ET", 60, 20},
      {50, "", 0, 0, "", 1, "10 -20 50 -5 re f ", 60, 20},
      {50, "", 1, 0, "", 1, "10 -20 50 -5 re B ", 60, 20},
      {50, "Totale", 2, 0, "", 2, "BT 10.5 -23.559 Td (Totale) Tj ET", 60, 20},
      {0, "", 1, 1, "", 0, "10 -20 190.01 -5 re S ", 10, 25},
      {50, "Però (sì)", 0, 0, "", 0, "BT 10.5 -23.559 Td (Per\xf2 \\(s\xec\\)) Tj ET", 60, 20},
  };
  for (const auto &c : cases) {
    Writer one;
    one.OPEN();
    one.ADDPAGE();
    one.SETFONT("Arial", "", 10);
    one.SETXY(10, 20);
    one.CELL(c.w, 5, c.text, c.border, c.ln, c.align, c.fill);
    EXPECT_DOUBLE_EQ(one.GETX(), c.x) << c.line;
    EXPECT_DOUBLE_EQ(one.GETY(), c.y) << c.line;
    const auto got = pageLines(output(one));
    ASSERT_EQ(got.size(), 4u) << c.line;
    EXPECT_EQ(got[3], c.line);
  }
}

TEST_F(PdfText, ColoursLinesAndRectangles) {
  w.SETDRAWCOLOR(0, 0, 255);
  w.SETDRAWCOLOR(128, -1, -1);
  w.SETFILLCOLOR(230, 230, 230);
  w.SETFILLCOLOR(0, 0, 0);
  w.SETLINEWIDTH(0.35);
  w.LINE(10, 20, 200.5, 20);
  w.RECT(10, 20, 30, 40, "DF");
  w.RECT(10, 20, 30, 40, "FD");
  w.RECT(10, 20, 30, 40, "F");
  w.RECT(10, 20, 30, 40, "D");
  w.RECT(10, 20, 30, 40);
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "0 0 1 RG", "0.502 G", "0.902 0.902 0.902 rg", "0 g", "0.35 w",
                         "10 -20 m 200.5 -20 l S", "10 -20 30 -40 re B", "10 -20 30 -40 re B",
                         "10 -20 30 -40 re f", "10 -20 30 -40 re S", "10 -20 30 -40 re S"}));
}

TEST_F(PdfText, OwnTextColourIsWrappedSoFillsKeepTheirs) {
  w.SETFILLCOLOR(255, 255, 0);
  w.SETTEXTCOLOR(255, 0, 0); // writes nothing itself
  w.SETXY(10, 20);
  w.CELL(50, 5, "Sab", 0, 0, "", 1);
  w.SETTEXTCOLOR(255, 255, 0); // the same as the fill: no wrapping
  w.CELL(50, 5, "Dom");
  w.DRAWTEXT(15, 30, "x");
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "1 1 0 rg",
                         "10 -20 50 -5 re f q 1 0 0 rg BT 10.5 -23.559 Td (Sab) Tj ET Q",
                         "BT 60.5 -23.559 Td (Dom) Tj ET",
                         "BT 15 -30 Td (x) Tj ET"}));
}

TEST_F(PdfText, CellPastTheBreakStartsANewPageAtTheSameX) {
  w.SETXY(40, 285);
  w.CELL(20, 5, "A");
  EXPECT_EQ(w.PAGENO(), 2);
  EXPECT_DOUBLE_EQ(w.GETX(), 60);
  EXPECT_DOUBLE_EQ(w.GETY(), 10);
  const std::string pdf = output(w);
  EXPECT_EQ(pageLines(pdf, 2), (std::vector<std::string>{"2 J", "0.2 w", "BT /F1 3.53 Tf ET",
                                                         "BT 40.5 -13.559 Td (A) Tj ET"}));

  Writer off;
  off.OPEN();
  off.ADDPAGE();
  off.SETAUTOPAGEBREAK(false, 10);
  off.SETXY(10, 290);
  off.CELL(20, 5, "B", 1);
  EXPECT_EQ(off.PAGENO(), 1);
}

// A footer drawn low on the page never breaks it.
class FooterWriter : public Writer {
public:
  void FOOTER() override {
    SETY(-5);
    CELL(0, 5, "Pagina " + std::to_string(PAGENO()), 0, 0, "C");
  }
};

TEST_F(PdfText, FooterCellsNeverBreakThePage) {
  FooterWriter f;
  f.OPEN();
  f.SETFONT("Arial", "", 10);
  f.ADDPAGE();
  f.ADDPAGE();
  EXPECT_EQ(f.PAGENO(), 2);
  const std::string pdf = output(f);
  EXPECT_NE(pdf.find("(Pagina 1) Tj ET"), std::string::npos);
  EXPECT_NE(pdf.find("(Pagina 2) Tj ET"), std::string::npos);
  EXPECT_NE(pdf.find("/Count 2\n"), std::string::npos);
}

TEST_F(PdfText, MultiCellBreaksAtBlanksAndCarriageReturns) {
  struct Case {
    const char *text;
    double width;
    int lines;
    std::vector<std::string> texts;
  };
  // Room for text: w - 1 mm; "W" measures 944 thousandths, 3.33 mm. A
  // character wider than the whole cell still takes a line, and the block
  // then ends with an empty one.
  const std::vector<Case> cases = {
      {"", 50, 1, {}},
      {"uno due", 50, 1, {"(uno due)"}},
      {"A\r\rB", 50, 3, {"(A)", "(B)"}},
      {"fine\r", 50, 1, {"(fine)"}},
      {"a\nb", 50, 1, {"(ab)"}},
      {"uno due tre quattro", 14, 3, {"(uno due)", "(tre)", "(quattro)"}},
      {"WWWWWWWW", 9, 4, {"(WW)", "(WW)", "(WW)", "(WW)"}},
      {"W", 0.5, 2, {"(W)"}},
  };
  for (const auto &c : cases) {
    Writer one;
    one.OPEN();
    one.ADDPAGE();
    one.SETFONT("Arial", "", 10);
    one.SETXY(10, 20);
    // The measure draws nothing and leaves the position where it was.
    EXPECT_EQ(one.MULTICELLLINES(c.width, c.text), c.lines) << c.text;
    EXPECT_DOUBLE_EQ(one.GETY(), 20) << c.text;
    EXPECT_EQ(one.MULTICELL(c.width, 5, c.text), c.lines) << c.text;
    EXPECT_DOUBLE_EQ(one.GETY(), 20 + 5.0 * c.lines) << c.text;
    std::vector<std::string> texts;
    for (const std::string &l : pageLines(output(one)))
      if (l.find(" Tj ET") != std::string::npos)
        texts.push_back(l.substr(l.find('('), l.find(" Tj") - l.find('(')));
    EXPECT_EQ(texts, c.texts) << c.text;
  }
  Writer none;
  none.OPEN();
  none.ADDPAGE();
  EXPECT_EQ(none.MULTICELL(50, 5, "senza font"), 0) << "nothing to measure with";
}

TEST_F(PdfText, FittedCellsShowTheirTextWholeAndMarkWhatTheyCut) {
  struct Case {
    const char *text;
    double x, width, height;
    int maxLines;
    const char *align;
    std::vector<std::string> shown; // the drawn strings, Windows-1252
    std::string size;               // the size they are set in, in points
    bool grows = false;             // a FITMULTICELL of `height` high lines
  };
  // Room for text: w - 1 mm; "W" measures 3.53 mm a point of size / 10.
  const std::vector<Case> cases = {
      {"WWW", 10, 11, 5, 0, "", {"(WWW)"}, "10"},               // fits as it is
      {"WWWW", 10, 11, 5, 0, "R", {"(WWWW)"}, "7"},           // set smaller on one line
      {"WWWW", 10, 11, 5, 0, "C", {"(WWWW)"}, "7"},
      {"WW WW", 10, 9, 10, 0, "", {"(WW)", "(WW)"}, "10"},       // two lines at full size
      {"WWWWWWWWWW", 10, 11, 5, 0, "", {"(WWWWWW)", "(WWWW)"}, "5"}, // smallest, broken
      {"WWWWWWWWWWWWWWWWWWWWWWWW", 10, 11, 5, 1, "", {"(WWWW\205)"}, "5"}, // cut, with the mark
      {"WW-WW", 10, 9, 10, 0, "", {"(WW-)", "(WW)"}, "10"},   // a hyphen ends a line too
      // Blocks that grow: wrapped at full size, else smaller, and only a
      // word wider than the block at the smallest size is broken.
      {"WW WW", 10, 9, 3, 0, "", {"(WW)", "(WW)"}, "10", true},
      {"WWWW WW", 10, 11, 3, 0, "C", {"(WWWW)", "(WW)"}, "7", true},
      {"WWWWWWWWWW", 10, 11, 3, 0, "", {"(WWWWWW)", "(WWWW)"}, "5", true},
  };
  for (const Case &c : cases) {
    Writer one;
    one.OPEN();
    one.ADDPAGE();
    one.SETFONT("Arial", "", 10);
    one.SETXY(c.x, 20);
    if (c.grows) {
      const int lines = int(c.shown.size());
      EXPECT_EQ(one.FITMULTICELLLINES(c.width, c.text), lines) << c.text;
      EXPECT_EQ(one.FITMULTICELL(c.width, c.height, c.text, c.align), lines) << c.text;
      EXPECT_DOUBLE_EQ(one.GETY(), 20 + c.height * lines) << c.text;
    } else {
      one.FITCELLLINES(c.width, c.height, c.text, c.maxLines, 0, 0, c.align);
    }
    std::vector<std::string> drawn;
    std::string size;
    for (const std::string &l : pageLines(output(one))) {
      if (l.find(" Tf") != std::string::npos && drawn.empty())
        size = l.substr(l.find(' ', l.find("/F")) + 1, l.find(" Tf") - l.find(' ', l.find("/F")) - 1);
      if (l.find(" Tj ET") != std::string::npos) {
        drawn.push_back(l.substr(l.find('('), l.find(" Tj") - l.find('(')));
        // Inside the cell's margins whatever the alignment.
        const double x = std::stod(l.substr(l.find("BT ") + 3));
        EXPECT_GE(x, c.x + 0.5 - 1e-6) << c.text << " " << c.align;
      }
    }
    EXPECT_EQ(drawn, c.shown) << c.text << " " << c.align;
    // Sizes are written in millimetres.
    EXPECT_NEAR(std::stod(size) * 72 / 25.4, std::stod(c.size), 0.05) << c.text;
    // The next cell is set in the writer's size again.
    EXPECT_NEAR(one.GETSTRINGWIDTH("W"), 10 * 0.944 * 25.4 / 72, 0.01) << c.text;
  }
}

TEST_F(PdfText, MultiCellJustifiesAndFramesItsLines) {
  w.SETXY(10, 20);
  EXPECT_EQ(w.MULTICELL(20, 5, "aa bb cc dd ee\rff", 1, "J"), 3);
  // "aa bb cc dd" (5170 thousandths) fits the 19 mm room (5382.4), "ee"
  // does not: the blank before it breaks the line and the three blanks
  // inside the line share the rest, (5382.4 - 5170) / 1000 * 3.53 / 3 mm.
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "0.249967 Tw",
                         "BT 10.5 -23.559 Td (aa bb cc dd) Tj ET",
                         "10 -20 m 30 -20 l",
                         "10 -20 m 10 -25 l 30 -25 l 30 -20 l S",
                         "0 Tw",
                         "BT 10.5 -28.559 Td (ee) Tj ET",
                         "10 -25 m 10 -30 l 30 -25 m 30 -30 l S",
                         "0 Tw",
                         "BT 10.5 -33.559 Td (ff) Tj ET",
                         "10 -30 m 10 -35 l 30 -35 l 30 -30 l S"}));
}
