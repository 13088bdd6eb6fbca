// Filling a page: position and margins, colours, lines, rectangles, text
// cells and word-wrapped blocks, and the page hooks.
#include "reports/pdf/Razev.h"

#include "platform/textcodec.h"
#include "platform/xbase.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace vdz::reports {

double RAZEV::SETX(double x) {
  CURX = x < 0 ? PAGEW + x : x;
  return CURX;
}

double RAZEV::SETY(double y) {
  CURX = LEFTMARGIN;
  CURY = y < 0 ? PAGEH + y : y;
  return CURY;
}

void RAZEV::SETXY(double x, double y) {
  SETY(y);
  SETX(x);
}

double RAZEV::GETX() { return CURX; }
double RAZEV::GETY() { return CURY; }

void RAZEV::LN() {
  CURX = LEFTMARGIN;
  CURY += LASTCELLH;
}

void RAZEV::LN(double height) {
  CURX = LEFTMARGIN;
  CURY += height;
}

void RAZEV::SETMARGINS(double left, double top) {
  LEFTMARGIN = left;
  TOPMARGIN = top;
}

void RAZEV::SETAUTOPAGEBREAK(bool on, double margin) {
  AUTOBREAK = on;
  BREAKY = PAGEH - margin;
}

int RAZEV::PAGENO() { return NPAGE; }

void RAZEV::HEADER(bool) {}
void RAZEV::FOOTER() {}

void RAZEV::SETLINEWIDTH(double width) {
  LINEWIDTH = width;
  if (NPAGE > 0)
    OUT_(FMTREAL(width, 4) + " w");
}

std::string RAZEV::colorOperator(int r, int g, int b, bool stroke) const {
  if ((r == 0 && g == 0 && b == 0) || g == -1)
    return FMTREAL(r / 255.0, 3) + (stroke ? " G" : " g");
  return FMTREAL(r / 255.0, 3) + " " + FMTREAL(g / 255.0, 3) + " " + FMTREAL(b / 255.0, 3) +
         (stroke ? " RG" : " rg");
}

void RAZEV::SETDRAWCOLOR(int r, int g, int b) {
  DRAWCOLOR = colorOperator(r, g, b, true);
  if (NPAGE > 0)
    OUT_(DRAWCOLOR);
}

void RAZEV::SETFILLCOLOR(int r, int g, int b) {
  FILLCOLOR = colorOperator(r, g, b, false);
  TEXTCOLOROWN = FILLCOLOR != TEXTCOLOR;
  if (NPAGE > 0)
    OUT_(FILLCOLOR);
}

void RAZEV::SETTEXTCOLOR(int r, int g, int b) {
  TEXTCOLOR = colorOperator(r, g, b, false);
  TEXTCOLOROWN = FILLCOLOR != TEXTCOLOR;
}

void RAZEV::LINE(double x1, double y1, double x2, double y2) {
  OUT_(FMTREAL(x1, 4) + " -" + FMTREAL(y1, 4) + " m " + FMTREAL(x2, 4) + " -" + FMTREAL(y2, 4) + " l S");
}

void RAZEV::RECT(double x, double y, double w, double h, const std::string &style) {
  const char *op = style == "F" ? "f" : (style == "FD" || style == "DF") ? "B" : "S";
  OUT_(FMTREAL(x, 4) + " -" + FMTREAL(y, 4) + " " + FMTREAL(w, 4) + " -" + FMTREAL(h, 4) + " re " + op);
}

void RAZEV::DRAWTEXT(double x, double y, const std::string &text) {
  std::string s = "BT " + FMTREAL(x, 5) + " -" + FMTREAL(y, 5) + " Td (" +
                  ESCAPE_(textcodec::fromUtf8(text)) + ") Tj ET";
  if (TEXTCOLOROWN)
    s = "q " + TEXTCOLOR + " " + s + " Q";
  OUT_(s);
}

void RAZEV::CELL(double w, double h, const std::string &text, int border, int ln,
                 const std::string &align, int fill) {
  if (CURY + h > BREAKY && AUTOBREAK && !INFOOTER) {
    const double x = CURX;
    ADDPAGE();
    CURX = x;
    if (WORDSPACING > 0)
      OUT_(FMTREAL(WORDSPACING, 4) + " Tw");
  }
  if (w == 0)
    w = PAGEW - LEFTMARGIN - CURX;

  std::string s;
  if (fill == 1 || border == 1) {
    s = FMTREAL(CURX, 4) + " -" + FMTREAL(CURY, 4) + " " + FMTREAL(w, 4) + " -" + FMTREAL(h, 4) + " re ";
    s += fill == 1 && border == 1 ? "B " : fill == 1 ? "f " : "S ";
  }
  if (!text.empty()) {
    double dx = CELLMARGIN;
    if (align == "R")
      dx = w - CELLMARGIN - GETSTRINGWIDTH(text);
    else if (align == "C")
      dx = (w - GETSTRINGWIDTH(text)) / 2;
    if (TEXTCOLOROWN)
      s += "q " + TEXTCOLOR + " ";
    s += "BT " + FMTREAL(CURX + dx, 5) + " -" + FMTREAL(CURY + 0.5 * h + 0.3 * FONTSIZE, 5) + " Td (" +
         ESCAPE_(textcodec::fromUtf8(text)) + ") Tj ET";
    if (TEXTCOLOROWN)
      s += " Q";
  }
  if (!s.empty())
    OUT_(s);
  LASTCELLH = h;
  if (ln == 1) {
    CURX = LEFTMARGIN;
    CURY += h;
  } else {
    CURX += w;
  }
}

std::string RAZEV::FITTEXT(const std::string &text, double w) {
  const WidthTable *table = currentWidths();
  if (!table || text.empty())
    return text;
  if (w == 0)
    w = PAGEW - LEFTMARGIN - CURX;
  // Measured in the document's code page, one byte a character.
  const std::string cp = textcodec::fromUtf8(text);
  const double room = w - 2 * CELLMARGIN + 1e-9;
  long used = 0;
  size_t fits = 0;
  for (; fits < cp.size(); ++fits) {
    used += (*table)[static_cast<unsigned char>(cp[fits])];
    if (double(used) * FONTSIZE / 1000 > room)
      break;
  }
  return fits == cp.size() ? text : textcodec::toUtf8(std::string_view(cp).substr(0, fits));
}

namespace {

// The smallest size a fitted text is set in, in points: still legible on paper.
constexpr double kMinFitSize = 5;
// Distance between the lines of a wrapped cell, in font sizes.
constexpr double kFitPitch = 1.15;
// "…" in Windows-1252.
constexpr const char *kEllipsis = "\x85";

// A size in user units as the writer keeps it (SETFONTSIZE).
double userSize(double pt, double scale) { return std::round(pt / scale * 100.0) / 100.0; }

double widthOf(std::string_view cp, const RAZEV::WidthTable &table, double size) {
  long sum = 0;
  for (char c : cp)
    sum += table[static_cast<unsigned char>(c)];
  return double(sum) * size / 1000;
}

// `cp` broken into lines no wider than `room` at `size` (user units), at
// blanks and after the hyphens inside a word where it can; `split` tells
// whether a word had to be broken.
std::vector<std::string> wrapLines(std::string_view cp, double room, const RAZEV::WidthTable &table, double size,
                                   bool &split) {
  split = false;
  std::vector<std::string> lines;
  std::string line;
  // What joins the next piece to the one before on the same line.
  std::string_view glue;
  size_t i = 0;
  while (i < cp.size()) {
    // The next piece runs to a blank, or to a hyphen between two letters of
    // a word ("BRAMBILLA-" of "BRAMBILLA-ROSSI"), which ends its line.
    size_t end = i;
    while (end < cp.size() && cp[end] != ' ' &&
           !(cp[end] == '-' && end > i && end + 1 < cp.size() && cp[end + 1] != ' '))
      ++end;
    const bool hyphen = end < cp.size() && cp[end] == '-';
    if (hyphen)
      ++end;
    const std::string piece(cp.substr(i, end - i));
    const std::string joined = line.empty() ? piece : line + std::string(glue) + piece;
    if (widthOf(joined, table, size) <= room) {
      line = joined;
    } else if (!line.empty() && widthOf(piece, table, size) <= room) {
      lines.push_back(line);
      line = piece;
    } else {
      // A word wider than the line: as many characters as fit, the rest on.
      split = true;
      std::string rest = joined;
      while (widthOf(rest, table, size) > room) {
        size_t fits = 0;
        while (fits + 1 < rest.size() && widthOf(std::string_view(rest).substr(0, fits + 1), table, size) <= room)
          ++fits;
        fits = std::max<size_t>(fits, 1);
        lines.push_back(RTrim(rest.substr(0, fits)));
        rest = LTrim(rest.substr(fits));
      }
      line = rest;
    }
    if (end >= cp.size())
      break;
    glue = hyphen ? "" : " ";
    i = hyphen ? end : end + 1;
  }
  if (!line.empty() || lines.empty())
    lines.push_back(line);
  return lines;
}

// How a text is set to fit: its size in points and its lines, in the
// document's code page.
struct Fitting {
  double pt;
  std::vector<std::string> lines;
};

// The one way every fitted text is set. From `startPt` down to the smallest
// size, half a point at a time, the first of: the text on one line; the
// text wrapped at blanks and hyphens on the lines the cell takes at that
// size (`holds`, in user units; 0 for any number). At the smallest size a
// word is broken too, and the lines past what the cell holds are cut, the
// last one ending in "…".
Fitting fitText(std::string_view cp, double room, const RAZEV::WidthTable &table, double startPt, double scale,
                const std::function<int(double)> &holds) {
  for (double pt = startPt;; pt = std::max(kMinFitSize, pt - 0.5)) {
    const double size = userSize(pt, scale);
    if (widthOf(cp, table, size) <= room)
      return {pt, {std::string(cp)}};
    const bool smallest = pt <= kMinFitSize;
    const int most = holds(size);
    bool split = false;
    std::vector<std::string> lines = wrapLines(cp, room, table, size, split);
    const bool held = most == 0 || int(lines.size()) <= most;
    if (held && (!split || smallest))
      return {pt, lines};
    if (smallest) {
      lines.resize(size_t(most));
      std::string &last = lines.back();
      while (!last.empty() && widthOf(last + kEllipsis, table, size) > room)
        last.pop_back();
      last = RTrim(last) + kEllipsis;
      return {pt, lines};
    }
  }
}

} // namespace

void RAZEV::FITCELL(double w, double h, const std::string &text, int border, int ln, const std::string &align,
                    int fill) {
  FITCELLLINES(w, h, text, 0, border, ln, align, fill);
}

double RAZEV::FITHEIGHT(double w, const std::string &text) {
  const WidthTable *table = currentWidths();
  if (!table || text.empty())
    return 0;
  if (w == 0)
    w = PAGEW - LEFTMARGIN - CURX;
  const std::string cp = textcodec::fromUtf8(text);
  const double room = w - 2 * CELLMARGIN + 1e-9;
  if (widthOf(cp, *table, FONTSIZE) <= room)
    return 0;
  // The most compact fitting: the one at the smallest size.
  const Fitting fit = fitText(cp, room, *table, kMinFitSize, SCALE, [](double) { return 0; });
  return double(fit.lines.size()) * userSize(kMinFitSize, SCALE) * kFitPitch;
}

void RAZEV::FITCELLLINES(double w, double h, const std::string &text, int maxLines, int border, int ln,
                         const std::string &align, int fill) {
  const WidthTable *table = currentWidths();
  if (w == 0)
    w = PAGEW - LEFTMARGIN - CURX;
  const std::string cp = textcodec::fromUtf8(text);
  const double room = w - 2 * CELLMARGIN + 1e-9;
  // A text that fits is an ordinary cell.
  if (!table || text.empty() || widthOf(cp, *table, FONTSIZE) <= room) {
    CELL(w, h, text, border, ln, align, fill);
    return;
  }
  const Fitting fit = fitText(cp, room, *table, FONTSIZEPT, SCALE, [&](double size) {
    const int holds = std::max(1, int(h / (size * kFitPitch) + 1e-6));
    return maxLines > 0 ? std::min(holds, maxLines) : holds;
  });
  const std::vector<std::string> &lines = fit.lines;
  // The frame (and a page break) as an ordinary cell, then the lines.
  CELL(w, h, {}, border, 0, {}, fill);
  const double x0 = CURX - w, y0 = CURY;
  const double startPt = FONTSIZEPT;
  SETFONTSIZE(fit.pt);
  const double pitch = FONTSIZE * kFitPitch;
  const double top = lines.size() == 1 ? y0 : y0 + (h - pitch * double(lines.size())) / 2;
  const double lineH = lines.size() == 1 ? h : pitch;
  for (size_t i = 0; i < lines.size(); ++i) {
    const double width = widthOf(lines[i], *table, FONTSIZE);
    double dx = CELLMARGIN;
    if (align == "R")
      dx = w - CELLMARGIN - width;
    else if (align == "C")
      dx = (w - width) / 2;
    DRAWTEXT(x0 + dx, top + lineH * double(i) + 0.5 * lineH + 0.3 * FONTSIZE, textcodec::toUtf8(lines[i]));
  }
  SETFONTSIZE(startPt);
  if (ln == 1) {
    CURX = LEFTMARGIN;
    CURY += h;
  }
}

int RAZEV::FITMULTICELL(double w, double h, const std::string &text, const std::string &align) {
  const WidthTable *table = currentWidths();
  if (!table)
    return 0;
  const double x0 = CURX;
  if (w == 0)
    w = PAGEW - LEFTMARGIN - x0;
  const Fitting fit =
      fitText(textcodec::fromUtf8(text), w - 2 * CELLMARGIN + 1e-9, *table, FONTSIZEPT, SCALE, [](double) { return 0; });
  const double startPt = FONTSIZEPT;
  SETFONTSIZE(fit.pt);
  for (const std::string &line : fit.lines) {
    CURX = x0;
    CELL(w, h, textcodec::toUtf8(line), 0, 1, align);
  }
  SETFONTSIZE(startPt);
  return int(fit.lines.size());
}

int RAZEV::FITMULTICELLLINES(double w, const std::string &text) {
  const WidthTable *table = currentWidths();
  if (!table)
    return 0;
  if (w == 0)
    w = PAGEW - LEFTMARGIN - CURX;
  return int(fitText(textcodec::fromUtf8(text), w - 2 * CELLMARGIN + 1e-9, *table, FONTSIZEPT, SCALE,
                     [](double) { return 0; })
                 .lines.size());
}

int RAZEV::MULTICELL(double w, double h, const std::string &text, int border, const std::string &align,
                     int fill) {
  const WidthTable *table = currentWidths();
  if (!table)
    return 0;
  return MULTICELL_(w, h, text, border, align, fill, *table);
}

int RAZEV::MULTICELLLINES(double w, const std::string &text) {
  const WidthTable *table = currentWidths();
  if (!table)
    return 0;
  // A measure must leave no trace: no output, no page, the position kept.
  const double x = CURX, y = CURY, lastH = LASTCELLH, spacing = WORDSPACING;
  const bool autoBreak = AUTOBREAK;
  struct Restore {
    RAZEV &w;
    double x, y, lastH, spacing;
    bool autoBreak;
    ~Restore() {
      w.MEASURING = false;
      w.CURX = x;
      w.CURY = y;
      w.LASTCELLH = lastH;
      w.WORDSPACING = spacing;
      w.AUTOBREAK = autoBreak;
    }
  } restore{*this, x, y, lastH, spacing, autoBreak};
  MEASURING = true;
  AUTOBREAK = false;
  return MULTICELL_(w, 1, text, 0, {}, 0, *table);
}

int RAZEV::MULTICELL_(double w, double h, const std::string &text, int border, const std::string &align,
                      int fill, const WidthTable &table) {
  const double x0 = CURX;
  if (w == 0)
    w = PAGEW - LEFTMARGIN - x0;
  const double wmax = (w - 2 * CELLMARGIN) * 1000 / FONTSIZE;
  const bool justify = align == "J";

  // Measured in the document's code page, one byte a character.
  std::string s;
  for (char c : textcodec::fromUtf8(text))
    if (c != '\n')
      s += c;
  long n = static_cast<long>(s.size());
  if (n > 0 && s.back() == '\r')
    --n;

  int nl = 1, count = 0;
  const auto cell = [&](long from, long len) {
    CELL(w, h, textcodec::toUtf8(std::string_view(s).substr(static_cast<size_t>(from), static_cast<size_t>(len))),
         0, 1, align, fill);
    ++count;
  };
  const auto noSpacing = [&] {
    if (justify) {
      WORDSPACING = 0;
      OUT_("0 Tw");
    }
  };
  // The outline of the line just written: its top edge when it is the first
  // line, then either its two sides or its sides and bottom.
  const auto outline = [&](bool closed) {
    if (border <= 0)
      return;
    const double yTop = CURY - h;
    const std::string left = FMTREAL(x0, 5), right = FMTREAL(x0 + w, 5);
    const std::string top = FMTREAL(yTop, 5), bottom = FMTREAL(CURY, 5);
    if (nl == 1)
      OUT_(left + " -" + top + " m " + right + " -" + top + " l");
    if (closed)
      OUT_(left + " -" + top + " m " + left + " -" + bottom + " l " + right + " -" + bottom + " l " + right +
           " -" + top + " l S");
    else
      OUT_(left + " -" + top + " m " + left + " -" + bottom + " l " + right + " -" + top + " m " + right + " -" +
           bottom + " l S");
  };

  long sep = -1, i = 0, j = 0, ns = 0;
  double l = 0, ls = 0;
  while (i < n) {
    const unsigned char ch = static_cast<unsigned char>(s[static_cast<size_t>(i)]);
    if (ch == '\r') {
      noSpacing();
      cell(j, i - j);
      ++i;
      CURX = x0;
      sep = -1;
      j = i;
      l = 0;
      ns = 0;
      outline(false);
      ++nl;
      continue;
    }
    if (ch == ' ') {
      sep = i;
      ls = l;
      ++ns;
    }
    l += table[ch];
    if (l > wmax) {
      if (sep == -1) {
        if (i == j)
          ++i;
        noSpacing();
        cell(j, i - j);
      } else {
        if (justify) {
          WORDSPACING = ns > 1 ? (wmax - ls) / 1000 * FONTSIZE / static_cast<double>(ns - 1) : 0;
          OUT_(FMTREAL(WORDSPACING, 6) + " Tw");
        }
        cell(j, sep - j);
        i = sep + 1;
      }
      CURX = x0;
      sep = -1;
      j = i;
      l = 0;
      ns = 0;
      outline(true);
      ++nl;
    } else {
      ++i;
    }
  }
  noSpacing();
  cell(j, i - j);
  outline(true);
  return count;
}

} // namespace vdz::reports
