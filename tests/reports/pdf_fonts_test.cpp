// Fonts: selection and aliases, the width files and their parser, measuring.
#include "pdf_support.h"

using namespace pdftest;
using vdz::reports::RAZEV;

namespace {

// Parses into a zeroed table and reports a failed parse as a test failure naming the offending
// item. The table is returned either way.
RAZEV::WidthTable parse(std::string_view text) {
  RAZEV::WidthTable t{};
  std::string bad;
  EXPECT_TRUE(RAZEV::PARSEWIDTHS(text, t, bad)) << bad;
  return t;
}

} // namespace

// A later "*" overwrites every earlier key, so the first table ends all zero. In the second table
// only 'A' differs from the default. Line breaks and tabs separate items as commas do.
TEST(PdfWidthFile, ItemsApplyInOrder) {
  auto t = parse("'a'=>556,chr(98)=>500,*=>0");
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(t[c], 0) << c;

  t = parse("*=>278\r\n'A'=>667");
  EXPECT_EQ(t['A'], 667);
  EXPECT_EQ(t['B'], 278);
  EXPECT_EQ(t[0], 278);

  // Quoted comma, apostrophe and backslash; blanks outside quotes ignored;
  // CHR in any case; empty items skipped; a quoted blank is a key.
  t = parse("'\\''=>191, ','=>278 ,, '\\\\'=>300\nCHR(233)=>556\tChr(10)=>7,' '=>250");
  EXPECT_EQ(t['\''], 191);
  EXPECT_EQ(t[','], 278);
  EXPECT_EQ(t['\\'], 300);
  EXPECT_EQ(t[233], 556);
  EXPECT_EQ(t[10], 7);
  EXPECT_EQ(t[' '], 250);

  // Codes outside the table and keys of no known form change nothing.
  t = parse("chr(256)=>9,chr(-1)=>9,chr()=>9,x=>9,'=>9");
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(t[c], 0) << c;
}

// Parsing stops at the first item without "=>" and reports that item in bad, so 'c' after it is
// never applied.
TEST(PdfWidthFile, AnItemWithoutArrowIsAnError) {
  RAZEV::WidthTable t{};
  std::string bad;
  EXPECT_FALSE(RAZEV::PARSEWIDTHS("'a'=>500,'b'500,'c'=>1", t, bad));
  EXPECT_EQ(bad, "'b'500");
  EXPECT_EQ(t['a'], 500) << "entries before the fault stay";
  EXPECT_EQ(t['c'], 0);
}

class PdfFonts : public PdfTest {};

// The delivered width files hold the standard fonts' metrics in Windows-1252.
TEST_F(PdfFonts, DeliveredWidthFilesMeasureKnownCharacters) {
  // The text is converted from UTF-8 to Windows-1252 before lookup, so é and € each measure as one
  // character. At size 1000 in points the width equals the thousandths directly; Courier "Wè" is
  // two 600-wide characters.
  struct Case {
    const char *family, *style;
    const char *text; // UTF-8
    double thousandths;
  };
  const Case cases[] = {
      {"Arial", "", "a", 556},     {"Helvetica", "", "'", 191}, {"Helvetica", "B", "a", 556},
      {"Helvetica", "", "é", 556}, {"Helvetica", "", "€", 556}, {"Times", "", "T", 611},
      {"Times", "", "à", 444},     {"Times", "BI", "W", 889},   {"Courier", "", "Wè", 1200},
      {"Courier", "B", "i", 600},  {"Symbol", "", "a", 631},    {"ZapfDingbats", "", "!", 974},
  };
  for (const auto &c : cases) {
    Writer w("P", "pt");
    w.SETFONT(c.family, c.style, 1000);
    EXPECT_DOUBLE_EQ(w.GETSTRINGWIDTH(c.text), c.thousandths) << c.family << c.style << " " << c.text;
  }
}

// Each family and style gets the next font number when first used. Arial and helvetica share F1
// because the name is an alias matched in any case. Sizes are in millimetres: 8 pt is 2.82, 12 pt
// is 4.23 and 20 pt is 7.06. Symbol gets no /Encoding line.
TEST_F(PdfFonts, SelectionWritesTheFontOperatorOnce) {
  Writer w;
  EXPECT_EQ(w.GETSTRINGWIDTH("abc"), 0) << "no font selected yet";
  w.OPEN();
  w.ADDPAGE();
  w.SETFONT("Arial", "", 10);
  w.SETFONT("helvetica", "", 10); // the font in force: nothing written
  w.SETFONT("Times", "ib", 8);
  w.SETFONT("symbol", "B", 0);    // style dropped, size kept
  w.SETFONT("courier", "", 12);
  w.SETFONT("", "B", 0);          // family kept: Courier-Bold
  w.SETFONTSIZE(20);
  w.ADDPAGE();                    // re-selected on the new page
  const std::string pdf = output(w);
  EXPECT_EQ(pageLines(pdf, 1), (std::vector<std::string>{"2 J", "0.2 w", "BT /F1 3.53 Tf ET", "BT /F2 2.82 Tf ET",
                                                         "BT /F3 2.82 Tf ET", "BT /F4 4.23 Tf ET",
                                                         "BT /F5 4.23 Tf ET", "BT /F5 7.06 Tf ET"}));
  EXPECT_EQ(pageLines(pdf, 2), (std::vector<std::string>{"2 J", "0.2 w", "BT /F5 7.06 Tf ET"}));
  for (const char *font : {"/BaseFont /Helvetica\n/Encoding /WinAnsiEncoding\n",
                           "/BaseFont /Times-BoldItalic\n/Encoding /WinAnsiEncoding\n", "/BaseFont /Symbol\n >>\n",
                           "/BaseFont /Courier\n/Encoding", "/BaseFont /Courier-Bold\n/Encoding"})
    EXPECT_NE(pdf.find(font), std::string::npos) << font;
  EXPECT_NE(pdf.find("/Font <<\n/F1 8 0 R\n/F2 9 0 R\n/F3 10 0 R\n/F4 11 0 R\n/F5 12 0 R\n>>\n"),
            std::string::npos);
}

// Widths are loaded from a file named after the family and style, such as helvetica.ftb for Arial
// and helveticab.ftb for its bold, in the folder given to the constructor. 32001 bytes is refused
// as too large, while exactly 32000 passes.
TEST_F(PdfFonts, UnknownFontsAndBadWidthFilesFail) {
  {
    Writer w;
    EXPECT_RAZEV_ERROR(w.SETFONT("Verdana", "", 10), "Tipo di carattere o stile non valido: Verdana ");
    EXPECT_RAZEV_ERROR(w.SETFONT("Times", "X", 10), "Tipo di carattere o stile non valido: Times X");
  }
  const std::string fonts = dir.string() + "/";
  {
    Writer w("P", "mm", fonts);
    EXPECT_RAZEV_ERROR(w.SETFONT("Arial", "", 10), "File non trovato: " + fonts + "helvetica.ftb");
  }
  writeFile(dir / "times.ftb", std::string(32001, ' '));
  writeFile(dir / "courier.ftb", "'a'=>600\r\n'b' 600\r\n");
  writeFile(dir / "helveticab.ftb", std::string(32000, ' ') );
  {
    Writer w("P", "mm", fonts);
    EXPECT_RAZEV_ERROR(w.SETFONT("Times", "", 10), "File troppo grande: " + fonts + "times.ftb");
    EXPECT_RAZEV_ERROR(w.SETFONT("Courier", "", 10), "Errore nella tabella delle larghezze dei caratteri: 'b'600");
    w.SETFONT("Arial", "B", 10); // exactly 32000 bytes is accepted
  }
}
