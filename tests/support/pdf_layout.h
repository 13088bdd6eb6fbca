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

// A ruled line (a stroked line or a side of a stroked rectangle) in points
// from the page's top left corner.
struct PdfRule {
  double x0, y0, x1, y1;
};

// The ruled lines of each page of one of our own (uncompressed) PDF files,
// read from the drawing operators of its page contents; filled areas are no
// rules. An empty list when the file cannot be read.
std::vector<std::vector<PdfRule>> pdfRules(const std::string &pdfPath);

struct LayoutFaults {
  std::vector<std::string> overlaps; // "page 3: "A" over "B""
  std::vector<std::string> outside;  // "page 3: "A" at x0,y0-x1,y1 mm"
  std::vector<std::string> crossed;  // "page 3: "A" at ... crossed by a rule"
  bool clean() const { return overlaps.empty() && outside.empty() && crossed.empty(); }
};

// Word boxes that share more than a hair (0.2 pt each way) overlap.
LayoutFaults layoutFaults(const std::vector<std::vector<PdfWord>> &pages, double pageWidthMm, double pageHeightMm,
                          const PrintArea &area);
// The same, and words that a ruled line runs through (more than a hair
// inside the word's box).
LayoutFaults layoutFaults(const std::vector<std::vector<PdfWord>> &pages, const std::vector<std::vector<PdfRule>> &rules,
                          double pageWidthMm, double pageHeightMm, const PrintArea &area);
// One line per fault, the first `most` of each kind.
std::string describe(const LayoutFaults &faults, size_t most = 20);

} // namespace vdz::testing
