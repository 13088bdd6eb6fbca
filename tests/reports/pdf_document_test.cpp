// The document as a whole: numbers, escaping, construction, the exact bytes
// of a minimal document, the buffer and object limits, writing the file.
#include "platform/reasons.h"
#include "pdf_support.h"

#include <sys/resource.h>

#include <csignal>
#include <cstring>

using namespace pdftest;
using vdz::reports::RAZEV;
using vdz::reports::RazevError;

// Each case pairs a value and a decimal count with the text FMTREAL must give. With one decimal,
// 0.75 gives 0.8 and 0.25 gives 0.3, so halves round away from zero. Trailing zeros are dropped:
// 1000 stays 1000 and 2.8346457 at six decimals is 2.834646. -0.00001 at three decimals prints as
// plain "0" with no minus sign. 99999.5 with no decimals carries over to 100000.
TEST(PdfNumbers, FormatDropsTrailingZerosAndRoundsHalfAway) {
  struct Case {
    double value;
    int decimals;
    const char *text;
  };
  const Case cases[] = {
      {0, 3, "0"},          {-2.5, 4, "-2.5"},          {1000, 4, "1000"},     {12, 4, "12"},
      {0.2, 4, "0.2"},      {841.9, 4, "841.9"},        {2.8346457, 6, "2.834646"},
      {0.75, 1, "0.8"},     {0.25, 1, "0.3"},           {1.5, 1, "1.5"},       {128 / 255.0, 3, "0.502"},
      {-0.00001, 3, "0"},   {23.559, 5, "23.559"},      {99999.5, 0, "100000"}, {3.52778, 2, "3.53"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(RAZEV::FMTREAL(c.value, c.decimals), c.text) << c.value << " with " << c.decimals;
}

// A backslash and both parentheses each get a backslash in front, since they delimit PDF literal
// strings. A byte above 127 and a percent sign pass through unchanged, and the empty string stays
// empty.
TEST(PdfNumbers, EscapeDoublesBackslashAndGuardsBrackets) {
  EXPECT_EQ(RAZEV::ESCAPE_("a\\b(x)"), "a\\\\b\\(x\\)");
  EXPECT_EQ(RAZEV::ESCAPE_("caff\xe8 100%"), "caff\xe8 100%");
  EXPECT_EQ(RAZEV::ESCAPE_(""), "");
}

class PdfDocument : public PdfTest {};

// Sizes are in millimetres unless "pt" is given. A4 is 210.01 by 297 and swaps in landscape, while
// 841.9 is the landscape width in points. The orientation is accepted as a word or a letter in
// either case ("Landscape", "l"). The unit must match exactly, so "MM" is refused.
TEST_F(PdfDocument, ConstructionChecksOrientationAndUnit) {
  Writer landscape("Landscape");
  EXPECT_DOUBLE_EQ(landscape.PAGEW, 297.0);
  EXPECT_DOUBLE_EQ(landscape.PAGEH, 210.01);
  Writer portrait;
  EXPECT_DOUBLE_EQ(portrait.PAGEW, 210.01);
  EXPECT_DOUBLE_EQ(portrait.PAGEH, 297.0);
  Writer points("l", "pt");
  EXPECT_DOUBLE_EQ(points.PAGEW, 841.9);
  EXPECT_RAZEV_ERROR(Writer("Q"), "Orientamento della pagina non valido: Q");
  EXPECT_RAZEV_ERROR(Writer("P", "MM"), "Unità di misura non valida: MM");
}

// Offsets of "n 0 obj" lines found in the text itself, for the expected xref.
static std::string xrefOf(const std::string &doc, int objects) {
  // Entry 0 is the head of the free list with generation 65535. Then comes one line per object,
  // with a ten-digit byte offset taken by searching the expected text for the object header; the
  // +1 skips the newline in front of it. Because the offsets come from the expected bytes, the
  // comparison also checks the writer's own offsets.
  std::string out = "xref\n0 " + std::to_string(objects + 1) + "\n0000000000 65535 f \n";
  for (int n = 1; n <= objects; ++n) {
    const size_t at = doc.find("\n" + std::to_string(n) + " 0 obj\n") + 1;
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
    out += entry;
  }
  return out;
}

// The page object 2, its content stream 3 and that stream's length object 4 come first. The pages
// tree follows as object 1, then info 5 and catalog 6. The stream scales millimetres to points (72
// / 25.4 = 2.834646) and moves the origin to the top at 841.9. The length object holds 43, the sum
// of the three stream lines: 33 + 4 + 6 bytes.
TEST_F(PdfDocument, OneEmptyPageIsWrittenByteForByte) {
  Writer w;
  w.OPEN();
  w.ADDPAGE();
  const std::string pdf = output(w);

  const std::string body = "%PDF-1.3\n"
                           "2 0 obj\n<< /Type /Page\n/Parent 1 0 R\n/Contents 3 0 R >>\nendobj\n"
                           "3 0 obj\n<< /Length 4 0 R >>\nstream\n"
                           "2.834646 0 0 2.834646 0 841.9 cm\n2 J\n0.2 w\n"
                           "endstream\nendobj\n"
                           "4 0 obj\n43\nendobj\n"
                           "1 0 obj\n<< /Type /Pages\n/Kids [2 0 R ]\n/Count 1\n/MediaBox [0 0 595.3 841.9]\n"
                           "/Resources << /ProcSet [/PDF /Text /ImageB /ImageC /ImageI]\n"
                           "/Font <<\n>>\n/XObject <<\n>> >> >>\nendobj\n"
                           "5 0 obj\n<< /Producer (RAZEV 0.9)\n/CreationDate (D:20261214120000) >>\nendobj\n"
                           "6 0 obj\n<< /Type /Catalog\n/OpenAction [2 0 R /FitH null]\n/Pages 1 0 R >>\nendobj\n";
  // startxref equals the body length because the xref table follows object 6 directly. /Size 7
  // counts objects 0 to 6.
  const std::string expected = body + xrefOf(body, 6) + "trailer\n<< /Size 7\n/Root 6 0 R\n/Info 5 0 R >>\n" +
                               "startxref\n" + std::to_string(body.size()) + "\n%%EOF\n";
  EXPECT_EQ(pdf, expected);
}

// Each display mode becomes an OpenAction on page object 2. The zoom is a percentage written as a
// factor: 150 gives 1.5, and 75 gives 0.75, which prints as 0.8 at one decimal. The title's
// parentheses are escaped, and the author's à reaches the info dictionary as the single byte E0.
TEST_F(PdfDocument, InformationAndDisplayModes) {
  struct Case {
    const char *mode;
    int zoom;
    const char *action;
  };
  const Case cases[] = {
      {"fullpage", 0, "/OpenAction [2 0 R /Fit]"},
      {"fullwidth", 0, "/OpenAction [2 0 R /FitH null]"},
      {"real", 0, "/OpenAction [2 0 R /XYZ null null 1]"},
      {"default", 0, "/OpenAction [2 0 R /XYZ null null 0]"},
      {"zoom", 150, "/OpenAction [2 0 R /XYZ null null 1.5]"},
      {"zoom", 75, "/OpenAction [2 0 R /XYZ null null 0.8]"},
  };
  for (const auto &c : cases) {
    Writer w;
    w.SETDISPLAYMODE(c.mode, c.zoom);
    w.SETTITLE("Presenze (dicembre)");
    w.SETAUTHOR("Società");
    w.OPEN();
    w.ADDPAGE();
    const std::string pdf = output(w);
    EXPECT_NE(pdf.find("\n" + std::string(c.action) + "\n"), std::string::npos) << c.mode << c.zoom;
    EXPECT_NE(pdf.find("<< /Producer (RAZEV 0.9)\n/Title (Presenze \\(dicembre\\))\n/Author (Societ\xe0)\n"
                       "/CreationDate (D:20261214120000) >>\n"),
              std::string::npos);
  }
  Writer w;
  // Mode names are matched exactly, so a capitalised "Fullpage" is refused.
  EXPECT_RAZEV_ERROR(w.SETDISPLAYMODE("Fullpage"), "Modalità di visualizzazione non valida: Fullpage");
}

// Each page uses three object numbers (page, content, length), so the pages are 2, 5 and 8. Info
// and catalog follow at 11 and 12, giving /Size 13. Landscape swaps the MediaBox and puts the
// origin at 595.3.
TEST_F(PdfDocument, PagesAreNumberedInThreesAndLandscapeMediaBox) {
  Writer w("L");
  w.OPEN();
  for (int p = 0; p < 3; ++p)
    w.ADDPAGE();
  EXPECT_EQ(w.PAGENO(), 3);
  const std::string pdf = output(w);
  EXPECT_NE(pdf.find("/Kids [2 0 R 5 0 R 8 0 R ]\n/Count 3\n/MediaBox [0 0 841.9 595.3]\n"), std::string::npos);
  EXPECT_NE(pdf.find("2.834646 0 0 2.834646 0 595.3 cm\n"), std::string::npos);
  EXPECT_NE(pdf.find("trailer\n<< /Size 13\n/Root 12 0 R\n/Info 11 0 R >>"), std::string::npos);
}

// Line width and colours set before OPEN are replayed at the top of the first page, after "2 J".
// Colour components are divided by 255 and printed to three decimals, so 200 gives 0.784.
// SETPAGESIZE(true) sets a 594 by 864 point MediaBox and moves the origin to 864.
TEST_F(PdfDocument, SettingsBeforeTheFirstPageAreWrittenIntoIt) {
  Writer w;
  w.SETLINEWIDTH(0.5);
  w.SETDRAWCOLOR(255, 0, 0);
  w.SETFILLCOLOR(200, 200, 200);
  w.SETPAGESIZE(true);
  w.OPEN();
  w.ADDPAGE();
  const std::string pdf = output(w);
  EXPECT_EQ(pageLines(pdf), (std::vector<std::string>{"2 J", "0.5 w", "1 0 0 RG", "0.784 0.784 0.784 rg"}));
  EXPECT_NE(pdf.find("stream\n2.834646 0 0 2.834646 0 864 cm\n"), std::string::npos);
  EXPECT_NE(pdf.find("/MediaBox [0 0 594 864]"), std::string::npos);
  EXPECT_DOUBLE_EQ(w.PAGEW, 210.01) << "the user-unit page keeps its size";
}

// Output is kept in blocks of 65520 bytes, and a string is never split across two blocks. 9 +
// 65506 bytes leave 5 free, so the 6-byte string opens a new block. A string of exactly one block
// fits; one byte more is refused.
TEST_F(PdfDocument, BufferKeepsStringsWholeAndLimitsThem) {
  Writer w;
  w.BUFOUT_("%PDF-1.3\n");
  w.BUFOUT_(std::string(65520 - 9 - 5, 'a')); // leaves 5 bytes of the first block
  w.BUFOUT_("123456");                        // goes to a new block
  w.BUFOUT_(std::string(65520, 'b'));         // a whole block of its own
  EXPECT_RAZEV_ERROR(w.BUFOUT_(std::string(65521, 'c')), "Blocco di testo troppo grande per il documento");
  // Only the used bytes reach the file: no gap where a block's tail was left.
  w.OUTPUT((dir / "raw").string());
  const std::string raw = readFile(dir / "raw");
  // The file size is the used bytes of the three blocks: 9 + 65506, 6 and 65520. A zero byte
  // anywhere would show a block's unused tail reaching the file.
  EXPECT_EQ(raw.size(), 9u + 65506 + 6 + 65520);
  EXPECT_EQ(raw.substr(9 + 65506, 6), "123456");
  EXPECT_EQ(raw.find('\0'), std::string::npos);
}

// 1024 full blocks reach the limit, so even a single further byte is refused.
TEST_F(PdfDocument, AtMost1024Blocks) {
  Writer w;
  const std::string block(65520, 'x');
  for (int b = 0; b < 1024; ++b)
    w.BUFOUT_(block);
  EXPECT_RAZEV_ERROR(w.BUFOUT_("y"), "Documento PDF troppo grande");
}

// Object number 8192 is still accepted; the next NEWOBJ_ call throws.
TEST_F(PdfDocument, AtMost8192Objects) {
  Writer w;
  while (w.NOBJ < 8191)
    w.NEWOBJ_();
  w.NEWOBJ_();
  EXPECT_EQ(w.NOBJ, 8192);
  EXPECT_RAZEV_ERROR(w.NEWOBJ_(), "Troppi oggetti nel documento PDF");
}

// A document opened without any page counts as empty, and OUTPUT throws without leaving a file
// behind.
TEST_F(PdfDocument, EmptyDocumentWritesNoFile) {
  Writer w;
  w.OPEN();
  EXPECT_RAZEV_ERROR(w.OUTPUT((dir / "vuoto.pdf").string()), "Documento vuoto");
  EXPECT_FALSE(fs::exists(dir / "vuoto.pdf"));
}

// Writing the same document twice must give identical bytes, so the first OUTPUT leaves nothing
// behind that changes the second.
TEST_F(PdfDocument, OutputTwiceGivesTwoEqualFiles) {
  Writer w;
  w.OPEN();
  w.ADDPAGE();
  w.SETFONT("Arial", "", 10);
  w.CELL(50, 5, "Totale", 1);
  const std::string a = output(w, "a.pdf");
  const std::string b = output(w, "b.pdf");
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a.empty());
}

// Page hooks run in order and their changes do not leak into the page.
class HookedWriter : public Writer {
public:
  std::vector<std::string> calls;
  // The header changes width, colour and font so the test below can check that each change is
  // undone after it.
  void HEADER(bool) override {
    calls.push_back("H" + std::to_string(PAGENO()));
    SETLINEWIDTH(1);
    SETDRAWCOLOR(255, 0, 0);
    SETFONT("Times", "B", 14);
  }
  void FOOTER() override { calls.push_back("F" + std::to_string(PAGENO())); }
};

// The footer of page 1 runs before the header of page 2. Font sizes are converted to millimetres:
// 10 pt is 3.53 and 14 pt is 4.94. After the header, the width, the font and black drawing ("0 G")
// are written back.
TEST_F(PdfDocument, HooksRunAroundEachPageAndTheirChangesAreUndone) {
  HookedWriter w;
  w.OPEN();
  w.SETFONT("Arial", "", 10);
  w.ADDPAGE();
  w.ADDPAGE();
  const std::string pdf = output(w);
  EXPECT_EQ(w.calls, (std::vector<std::string>{"H1", "F1", "H2", "F2"}));
  const std::vector<std::string> expected = {
      "2 J", "0.2 w", "BT /F1 3.53 Tf ET",                  // state carried into the page
      "1 w", "1 0 0 RG", "BT /F2 4.94 Tf ET",               // the header's own drawing
      "0.2 w", "BT /F1 3.53 Tf ET", "0 G",                  // restored after it
  };
  EXPECT_EQ(pageLines(pdf, 2), expected);
}

// MAKEPDF removes the existing file before running the callback. An unknown font makes it return
// false and show an error box captioned "Errore PDF" with no icon.
TEST_F(PdfDocument, MakePdfRemovesTheOldFileAndReportsFailure) {
  const std::string file = (dir / "PrMens.pdf").string();
  writeFile(file, "old report");
  Writer w;
  bool ok = w.MAKEPDF(file, [&] {
    w.OPEN();
    w.ADDPAGE();
    w.SETFONT("Verdana", "", 10);
  });
  EXPECT_FALSE(ok);
  EXPECT_FALSE(fs::exists(file)) << "a stale report would be opened as this run's";
  // The trailing blank is the empty style after the family name.
  EXPECT_EQ(errors(), std::vector<std::string>{"Errore nella creazione del PDF: Tipo di carattere o stile non valido: Verdana "});
  EXPECT_EQ(boxes.entries().back().caption, "Errore PDF");
  EXPECT_EQ(boxes.entries().back().icon, vdz::outside::BoxIcon::None);

  Writer good;
  ok = good.MAKEPDF(file, [&] {
    good.OPEN();
    good.ADDPAGE();
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(readFile(file).substr(0, 8), "%PDF-1.3");
}

// Two hundred cells make the content larger than the 4096-byte file size limit set below.
TEST_F(PdfDocument, FailedWriteRemovesThePartialFile) {
  Writer w;
  w.OPEN();
  w.ADDPAGE();
  w.SETFONT("Arial", "", 10);
  for (int i = 0; i < 200; ++i)
    w.CELL(0, 1, "riga di prova", 0, 1);
  const std::string file = (dir / "PrRovu.pdf").string();

  // A file size limit makes the write fail part way, as a full disk would.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  // By default, exceeding RLIMIT_FSIZE raises SIGXFSZ, which ends the process. With the signal
  // ignored, the write instead fails with an error the writer can report.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  boxes.clear();
  EXPECT_THROW(w.OUTPUT(file), RazevError);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(errors(), std::vector<std::string>{"Errore nella creazione del PDF: Errore nella scrittura del file: file troppo grande"});
  EXPECT_FALSE(fs::exists(file));
  // A folder that does not exist gives the creation error with the system reason for ENOENT
  // appended.
  EXPECT_RAZEV_ERROR(w.OUTPUT((dir / "no-such-folder" / "x.pdf").string()),
                     "Impossibile creare il file: " + (dir / "no-such-folder" / "x.pdf").string() + ": " +
                         vdz::systemReason(ENOENT));
}
