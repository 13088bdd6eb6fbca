#pragma once
// The layout of a PDF as a reader meets it: every word's box as
// `pdftotext -bbox` gives it, and the faults that make a page misread,
// words drawn over each other and words outside the printable area.
#include <string>
#include <vector>

namespace vdz::testing {

// A word's box in points from the page's top left corner.
struct PdfWord {
  double x0, y0, x1, y1;
  std::string text;
};

// The words of each page; an empty list when the file cannot be read.
std::vector<std::vector<PdfWord>> pdfWords(const std::string &pdfPath);
// The same from the -bbox output itself.
std::vector<std::vector<PdfWord>> parseBboxWords(const std::string &html);

// The area words must stay in, in millimetres from the page's edges.
struct PrintArea {
  double left = 10, top = 10, right = 10, bottom = 10;
};

struct LayoutFaults {
  std::vector<std::string> overlaps; // "page 3: "A" over "B""
  std::vector<std::string> outside;  // "page 3: "A" at x0,y0-x1,y1 mm"
  bool clean() const { return overlaps.empty() && outside.empty(); }
};

// Word boxes that share more than a hair (0.2 pt each way) overlap.
LayoutFaults layoutFaults(const std::vector<std::vector<PdfWord>> &pages, double pageWidthMm, double pageHeightMm,
                          const PrintArea &area);
// One line per fault, the first `most` of each kind.
std::string describe(const LayoutFaults &faults, size_t most = 20);

} // namespace vdz::testing
