// Whole documents read back by independent PDF tools, the line chart, and
// the delivered width files against their generator.
#include "pdf_support.h"

#include <algorithm>
#include <iterator>
#include <sstream>

using namespace pdftest;

class PdfTools : public PdfTest {
protected:
  std::string tool(const std::vector<std::string> &argv, bool withStderr = false) {
    int status = 0;
    std::string out = run(argv, status, withStderr);
    EXPECT_EQ(status, 0) << argv[0] << ": " << out;
    return out;
  }
};

// A report-like document: two portrait pages with every kind of content.
TEST_F(PdfTools, FullDocumentPassesTheCheckersAndReadsBack) {
  writeFile(dir / "foto.jpg", makeJpeg(60, 80, 3));
  writeFile(dir / "grigio.jpg", makeJpeg(16, 16, 1));
  PngSpec pal;
  pal.colorType = 3;
  pal.palette = std::string("\xff\x00\x00\x00\xff\x00", 6);
  pal.trns = std::string("\xff\x00", 2);
  pal.idatChunks = 2;
  writeFile(dir / "logo.png", makePng(pal));
  PngSpec rgb;
  rgb.width = 5;
  rgb.height = 3;
  writeFile(dir / "rgb.png", makePng(rgb));

  Writer w("P", "mm", fontDir(), dir.string() + "/");
  const std::string file = (dir / "PrTess.pdf").string();
  ASSERT_TRUE(w.MAKEPDF(file, [&] {
    w.OPEN();
    w.ADDPAGE();
    w.SETFONT("Arial", "B", 14);
    w.CELL(0, 8, "Riepilogo mensile - Società Però", 1, 1, "C");
    w.SETFONT("Times", "", 10);
    w.SETFILLCOLOR(255, 255, 0);
    w.CELL(40, 6, "Sabato", 1, 0, "L", 1);
    w.SETTEXTCOLOR(200, 0, 0);
    w.CELL(40, 6, "Domenica (festivo)", 1, 0, "R", 1);
    w.SETTEXTCOLOR(0, 0, 0);
    w.CELL(40, 6, "Totale: 8:00", 0, 1, "C", 0);
    w.SETFONT("Courier", "B", 9);
    w.MULTICELL(60, 5, "Giustificativo: ferie e permessi retribuiti, più straordinario\rFine", 1, "J");
    w.SETDRAWCOLOR(0, 0, 255);
    w.SETLINEWIDTH(0.5);
    w.LINE(10, 120, 200, 120);
    w.RECT(10, 125, 50, 20, "DF");
    w.IMAGE("foto.jpg", 10, 150, 29);
    w.IMAGE("grigio.jpg", 45, 150, 10, 10);
    w.IMAGE("logo.png", 60, 150, 10, 10);
    w.IMAGE("rgb.png", 75, 150, 10);
    w.ADDPAGE();
    w.SETFONT("Helvetica", "I", 10);
    w.SETXY(10, 20);
    vdz::reports::GDRAWOPTIONS o;
    o.width = 180;
    o.height = 80;
    o.title = "Ore lavorate";
    o.decimals = 1;
    o.divisor = 30;
    o.frame = true;
    w.GDRAW(o, {7.5, 8, 6.25, 0, 9}, {"lun", "mar", "mer", "gio", "ven"});
    w.SETXY(10, 120);
    w.SETFONT("Symbol", "", 12);
    w.CELL(20, 6, "abg");
    w.IMAGE("foto.jpg", 150, 120, 20);
  }));

  const std::string check = tool({"qpdf", "--check", file}, true);
  EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;

  const std::string text = tool({"pdftotext", "-layout", "-enc", "UTF-8", file, "-"});
  for (const char *t : {"Riepilogo mensile - Società Però", "Sabato", "Domenica (festivo)", "Totale: 8:00",
                        "straordinario", "Fine", "Ore lavorate", "lun", "ven", "7.5", "6.3"})
    EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;

  const std::string fonts = tool({"pdffonts", file});
  for (const char *f : {"Helvetica-Bold", "Times-Roman", "Courier-Bold", "Helvetica-Oblique", "Symbol"})
    EXPECT_NE(fonts.find(f), std::string::npos) << fonts;

  // One line per placement: the photo placed twice is one object.
  const std::string images = tool({"pdfimages", "-list", file});
  std::istringstream in(images);
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(in, line))
    if (line.find("image") != std::string::npos && line.find("page") == std::string::npos)
      rows.push_back(line);
  ASSERT_EQ(rows.size(), 5u) << images;
  const auto has = [&](size_t row, std::vector<std::string> words) {
    std::istringstream r(rows[row]);
    std::vector<std::string> cols{std::istream_iterator<std::string>(r), std::istream_iterator<std::string>()};
    for (const auto &word : words)
      EXPECT_NE(std::find(cols.begin(), cols.end(), word), cols.end()) << word << " in " << rows[row];
  };
  has(0, {"60", "80", "rgb", "3", "8", "jpeg"});
  has(1, {"16", "16", "gray", "1", "8", "jpeg"});
  has(2, {"2", "2", "index", "1", "8", "image"});
  has(3, {"5", "3", "rgb", "3", "8", "image"});
  has(4, {"60", "80", "rgb", "jpeg"});
}

TEST_F(PdfTools, LandscapePagesAreWide) {
  Writer w("L");
  const std::string file = (dir / "PrIng.pdf").string();
  ASSERT_TRUE(w.MAKEPDF(file, [&] {
    w.OPEN();
    w.SETFONT("Arial", "", 8);
    w.ADDPAGE();
    for (int row = 0; row < 60; ++row) // breaks onto a second page by itself
      w.CELL(0, 5, "Dipendente " + std::to_string(row), 1, 1);
  }));
  tool({"qpdf", "--check", file});
  const std::string info = tool({"pdfinfo", file});
  EXPECT_NE(info.find("841.9 x 595.3 pts (A4)"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
}

TEST_F(PdfTools, ChartDrawsAxesTicksAndValues) {
  Writer w;
  w.OPEN();
  w.ADDPAGE();
  w.SETXY(10, 20);
  vdz::reports::GDRAWOPTIONS o;
  o.width = 180;
  o.height = 80;
  o.title = "Ore";
  o.divisor = 30;
  o.first = 2;
  EXPECT_DOUBLE_EQ(w.GDRAW(o, {99, 0, 2, -1}, {"a", "b", "c"}), 100);
  const auto lines = pageLines(output(w));
  // u = 6: font 6 pt, legend at x0 + 24, axes on y0 + 74 and x0 + 6, step
  // 56; from the second value on the largest is 2, so one unit of value is
  // (68 - 6) / 2 = 31 mm high. A zero prints no value.
  const std::vector<std::string> expected = {
      "BT /F1 2.12 Tf ET",
      "0 0 1 RG", "34 -26 m 46 -26 l S", "0 G",
      "BT 52.5 -26.636 Td (Ore) Tj ET",
      "16 -94 m 184 -94 l S", "16 -26 m 16 -94 l S",
      "0 G", "16 -94 m 16 -97.4 l S", "BT 16.5 -97.636 Td (a) Tj ET",
      "0 0 1 RG", "16 -94 m 72 -32 l S",
      "0 G", "72 -94 m 72 -97.4 l S", "BT 72.5 -97.636 Td (b) Tj ET", "BT 72.5 -35.636 Td (2) Tj ET",
      "0 0 1 RG", "72 -32 m 128 -125 l S",
      "0 G", "128 -94 m 128 -97.4 l S", "BT 128.5 -97.636 Td (c) Tj ET", "BT 128.5 -128.636 Td (-1) Tj ET",
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), expected);
}

TEST(PdfWidthFiles, DeliveredFilesMatchTheGenerator) {
  namespace fs = std::filesystem;
  const fs::path out = fs::temp_directory_path() / ("vdz-ftbgen-" + std::to_string(::getpid()));
  fs::remove_all(out);
  fs::create_directories(out);
  int status = 0;
  const std::string msg = run({VDZ_FTBGEN, VDZ_AFM_DIR, out.string()}, status, true);
  if (status != 0 && !fs::exists(VDZ_AFM_DIR))
    GTEST_SKIP() << "no AFM metrics installed";
  ASSERT_EQ(status, 0) << msg;
  int files = 0;
  for (const auto &entry : fs::directory_iterator(out)) {
    ++files;
    const fs::path delivered = fs::path(VDZ_SOURCE_DIR) / "reports/pdf/fonts" / entry.path().filename();
    EXPECT_EQ(readFile(entry.path()), readFile(delivered)) << delivered;
  }
  EXPECT_EQ(files, 14);
  fs::remove_all(out);
}
