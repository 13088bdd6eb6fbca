#pragma once
// RAZEV, the PDF writer of every report. It builds one uncompressed PDF 1.3
// document in memory and writes it to a file at the end. Positions are in
// user units (millimetres by default) from the left and top page edges.
//
// Texts passed in are UTF-8; inside the document they are Windows-1252, the
// code page of the standard fonts' WinAnsiEncoding (characters outside it
// print as "?").
//
// Every operation except the two pure text helpers (FMTREAL, ESCAPE_) is
// virtual and the writer calls its own operations through them, so a report
// that overrides one changes the writer's use of it too; reports override
// HEADER and FOOTER. The writer's inner operations keep their names with a
// trailing underscore (ADDFONT_, ENDDOC_, ...).
//
// Failures: ERROR shows kRazevErrorPrefix + message through the outside
// library's Error box captioned kRazevErrorCaption and throws RazevError,
// which abandons the rest of the document. MAKEPDF is the top-level entry that reports use: it catches the
// failure, so a report's caller sees only whether the file was written.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vdz::reports {

// The writer's error box: its caption and the words before its message.
inline constexpr char kRazevErrorCaption[] = "Errore PDF";
inline constexpr char kRazevErrorPrefix[] = "Errore nella creazione del PDF: ";

// Thrown by RAZEV::ERROR after its message box; carries the bare message.
class RazevError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Options of the line chart drawn by GDRAW.
struct GDRAWOPTIONS {
  double width = 0;         // chart width W in user units
  double height = 0;        // chart height H
  std::string title;        // shown beside the legend mark
  int decimals = 0;         // values are rounded to and printed with these
  double divisor = 1;       // the chart unit is the integer part of W / divisor
  int first = 1;            // position of the first value drawn (1 = first)
  bool frame = false;       // draw a frame around the chart
};

class RAZEV {
public:
  // Limits of the in-memory document.
  static constexpr int kBlockSize = 65520;
  static constexpr int kMaxBlocks = 1024;
  static constexpr int kMaxObjects = 8192;

  using WidthTable = std::array<uint16_t, 256>;

  // Orientation "P"/"portrait" or "L"/"landscape" (any case); unit "pt",
  // "mm", "cm" or "in" (exact case); folders end in "/" (an empty font
  // folder means the current folder). Throws RazevError on a bad orientation
  // or unit.
  explicit RAZEV(std::string_view orientation = "P", std::string_view unit = "mm",
                 std::string fontDir = {}, std::string imageDir = {});
  virtual ~RAZEV();
  RAZEV(const RAZEV &) = delete;
  RAZEV &operator=(const RAZEV &) = delete;

  // Runs a whole document under one recovery point: deletes `fileName`,
  // runs `draw` (which opens the document and fills its pages) and writes
  // the file with OUTPUT. A writer failure has already shown its box; it
  // leaves no file behind and gives false.
  bool MAKEPDF(const std::string &fileName, const std::function<void()> &draw);

  // Document.
  virtual void OPEN();
  virtual void ADDPAGE();
  virtual void CLOSE();
  virtual void OUTPUT(const std::string &fileName);
  virtual void DESTROY();
  // Shows the box and throws RazevError; an override must not return either.
  [[noreturn]] virtual void ERROR(const std::string &message);

  // Document settings, used when the document is closed.
  virtual void SETDISPLAYMODE(const std::string &mode, int zoom = 100);
  virtual void SETPAGESIZE(bool alternative);
  virtual void SETTITLE(const std::string &text);
  virtual void SETSUBJECT(const std::string &text);
  virtual void SETAUTHOR(const std::string &text);
  virtual void SETKEYWORDS(const std::string &text);
  virtual void SETCREATOR(const std::string &text);

  // Fonts: family ("Arial" means Helvetica), style "", "B", "I", "BI" ("IB"
  // too), size in points (0 keeps the size; an empty family keeps the family).
  virtual void SETFONT(const std::string &family, const std::string &style = {}, double size = 0);
  virtual void SETFONTSIZE(double size);
  // Width of a text in the current font and size, in user units.
  virtual double GETSTRINGWIDTH(const std::string &text);

  // Position and margins.
  virtual double SETX(double x);
  virtual double SETY(double y);
  virtual void SETXY(double x, double y);
  virtual double GETX();
  virtual double GETY();
  virtual void LN();
  virtual void LN(double height);
  virtual void SETMARGINS(double left, double top);
  virtual void SETAUTOPAGEBREAK(bool on, double margin = 0);
  virtual int PAGENO();

  // Drawing.
  virtual void SETLINEWIDTH(double width);
  virtual void SETDRAWCOLOR(int r, int g = -1, int b = -1);
  virtual void SETFILLCOLOR(int r, int g = -1, int b = -1);
  virtual void SETTEXTCOLOR(int r, int g = -1, int b = -1);
  virtual void LINE(double x1, double y1, double x2, double y2);
  virtual void RECT(double x, double y, double w, double h, const std::string &style = {});
  virtual void DRAWTEXT(double x, double y, const std::string &text);
  virtual void CELL(double w, double h, const std::string &text = {}, int border = 0, int ln = 0,
                    const std::string &align = {}, int fill = 0);
  // CELL whose text stays inside the cell's margins and shows whole. Every
  // fitted text (FITCELL, FITHEIGHT, FITMULTICELL) is set the same way: on
  // one line, else wrapped at blanks and after hyphens on the lines the cell
  // holds, else the same a size smaller, down to a legible 5 points; only at
  // 5 points is a word broken, and only past that is the text cut, with a
  // visible "…". The font size is the same afterwards.
  virtual void FITCELL(double w, double h, const std::string &text = {}, int border = 0, int ln = 0,
                       const std::string &align = {}, int fill = 0);
  // The same on at most `maxLines` lines (0: as many as the height holds).
  virtual void FITCELLLINES(double w, double h, const std::string &text, int maxLines, int border = 0, int ln = 0,
                            const std::string &align = {}, int fill = 0);
  // The height a FITCELL of width `w` needs to show `text` whole at the
  // smallest size; 0 when it fits on one line as it is. For rows that grow.
  virtual double FITHEIGHT(double w, const std::string &text);
  // A block of `h` high lines that grows with its text, as MULTICELL, but
  // fitted as FITCELL is, on as many lines as it takes: a word is broken
  // only when it is wider than the block at the smallest size. Returns the
  // lines written.
  virtual int FITMULTICELL(double w, double h, const std::string &text, const std::string &align = {});
  // The lines FITMULTICELL would write, drawing nothing.
  virtual int FITMULTICELLLINES(double w, const std::string &text);
  // The longest beginning of `text` that fits a cell of width `w` (0 runs to
  // the right margin) in the current font; the text itself when it fits.
  virtual std::string FITTEXT(const std::string &text, double w);
  // A word-wrapped block; "\r" breaks a line. Returns the lines written.
  virtual int MULTICELL(double w, double h, const std::string &text, int border = 0,
                        const std::string &align = {}, int fill = 0);
  // The lines MULTICELL would write for `text` in a block of width `w`,
  // drawing nothing and leaving the position as it was.
  virtual int MULTICELLLINES(double w, const std::string &text);

  // A JPEG or PNG picture; type "jpg", "jpeg", "png" or empty for the file's
  // extension. h 0 keeps the picture's proportions.
  virtual void IMAGE(const std::string &file, double x, double y, double w, double h = 0,
                     const std::string &type = {});

  // A line chart at the current position; returns the position below it.
  virtual double GDRAW(const GDRAWOPTIONS &options, const std::vector<double> &values,
                       const std::vector<std::string> &labels);

  // Page hooks of the report classes, empty here.
  virtual void HEADER(bool arg);
  virtual void FOOTER();

  // Number to text for an operator: `decimals` decimals, rounded, without
  // trailing zeros or a trailing point ("12", "0.2", "2.834646").
  static std::string FMTREAL(double number, int decimals);
  // Makes a (Windows-1252) text safe inside a PDF literal string.
  static std::string ESCAPE_(std::string_view text);

  // Parses the text of a width file into `table`, items applied in order.
  // Returns false with the offending item in `badItem` when an item has no
  // "=>"; the entries set before it stay set.
  static bool PARSEWIDTHS(std::string_view text, WidthTable &table, std::string &badItem);

protected:
  struct FONTKEY {
    std::string key; // upper case, as "HELVETICAB"
    std::string postscript;
  };
  struct USEDFONT {
    std::string postscript;
    int number = 0; // "/F" + number
    std::unique_ptr<WidthTable> widths;
  };
  struct IMAGEREC {
    std::string key;        // full path in upper case
    int width = 0;
    int height = 0;
    std::string colorSpace; // DeviceRGB, DeviceCMYK, DeviceGray or Indexed
    int bits = 8;
    std::string filter;     // DCTDecode or FlateDecode
    std::string data;       // the stream bytes
    int number = 0;         // "/I" + number
    std::string decodeParms;
    std::string palette;
    std::string mask;       // colour-key mask values, without brackets
  };

  // Inner operations.
  virtual void ADDFONT_(const std::string &key, const std::string &postscript);
  virtual void BEGINDOC_();
  virtual void BEGINPAGE_();
  virtual void ENDPAGE_();
  virtual void ENDDOC_();
  virtual void CLEANUP_();
  virtual void BUFOUT_(std::string_view s);
  virtual void OUT_(std::string_view s);
  virtual void NEWOBJ_();
  virtual int FINDFONT_(const std::string &key);
  virtual int FONTINDEX_(const std::string &postscript, bool &isNew);
  virtual bool SETFONT_(const std::string &family, const std::string &style, double size);
  virtual void SETFONTSIZE_(double size);
  virtual void LOADFONTTABLE_(int fontNumber, const std::string &family, const std::string &style);
  virtual double GETSTRINGWIDTH_(std::string_view cp1252, const WidthTable &table);
  virtual int MULTICELL_(double w, double h, const std::string &text, int border,
                         const std::string &align, int fill, const WidthTable &table);
  virtual int FINDIMAGE_(const std::string &file);
  virtual void PARSEJPG_(const std::string &file, int imageNumber);
  virtual void PARSEPNG_(const std::string &file, int imageNumber);

  // State the report classes may read.
  int NPAGE = 0;
  int NOBJ = 1;
  double PAGEW = 0, PAGEH = 0;
  double PAGEWPT = 0, PAGEHPT = 0;
  double LEFTMARGIN = 0, TOPMARGIN = 0;
  double SCALE = 1;

private:
  const WidthTable *currentWidths();
  std::string colorOperator(int r, int g, int b, bool stroke) const;

  int STREAMSTART = 0;
  std::array<int, kMaxObjects + 1> OBJOFFSET{};
  std::vector<std::unique_ptr<char[]>> BLOCKPTR;
  std::vector<int> BLOCKLEN;
  int TOTALLEN = 0;
  std::string FONTDIR;
  std::string IMAGEDIR;
  double CELLMARGIN = 0;
  double CURX = 0, CURY = 0;
  double LASTCELLH = 0;
  double LINEWIDTH = 0;
  std::vector<FONTKEY> FONTKEYS;
  std::vector<USEDFONT> USEDFONTS;
  std::vector<IMAGEREC> IMAGES;
  std::string FONTFAMILY, FONTSTYLE;
  double FONTSIZEPT = 12;
  double FONTSIZE = 0;
  std::string DRAWCOLOR = "0 G", FILLCOLOR = "0 g", TEXTCOLOR = "0 g";
  bool TEXTCOLOROWN = false;
  double WORDSPACING = 0;
  bool AUTOBREAK = true;
  double BREAKY = 0;
  bool INFOOTER = false;
  bool MEASURING = false; // MULTICELLLINES at work: OUT_ writes nothing
  bool DOCOPEN = false;
  std::string DISPLAYMODE = "fullwidth";
  std::string TITLE, SUBJECT, AUTHOR, KEYWORDS, CREATOR;
};

} // namespace vdz::reports
