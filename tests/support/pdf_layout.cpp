#include "support/pdf_layout.h"

#include "support/program_run.h"
#include "support/scratch.h"

#include <cstdio>
#include <sstream>

namespace vdz::testing {
namespace {

constexpr double kPointsPerMm = 72 / 25.4;
// Boxes touching within this many points do not count as drawn over each other.
constexpr double kHair = 0.2;

std::string attrOf(const std::string &line, size_t from, const char *name) {
  const std::string key = std::string(" ") + name + "=\"";
  const size_t p = line.find(key, from);
  if (p == std::string::npos)
    return {};
  const size_t start = p + key.size();
  return line.substr(start, line.find('"', start) - start);
}

std::string where(size_t page, const PdfWord &w) {
  char b[160];
  std::snprintf(b, sizeof b, "page %zu: \"%s\" at %.1f,%.1f-%.1f,%.1f mm", page, w.text.c_str(),
                w.x0 / kPointsPerMm, w.y0 / kPointsPerMm, w.x1 / kPointsPerMm, w.y1 / kPointsPerMm);
  return b;
}

} // namespace

std::vector<std::vector<PdfWord>> parseBboxWords(const std::string &html) {
  std::vector<std::vector<PdfWord>> pages;
  std::istringstream in(html);
  for (std::string line; std::getline(in, line);) {
    if (line.find("<page ") != std::string::npos)
      pages.emplace_back();
    const size_t w = line.find("<word ");
    if (w == std::string::npos || pages.empty())
      continue;
    const size_t gt = line.find('>', w);
    const size_t end = line.find("</word>", gt);
    if (gt == std::string::npos || end == std::string::npos)
      continue;
    pages.back().push_back({std::stod(attrOf(line, w, "xMin")), std::stod(attrOf(line, w, "yMin")),
                            std::stod(attrOf(line, w, "xMax")), std::stod(attrOf(line, w, "yMax")),
                            line.substr(gt + 1, end - gt - 1)});
  }
  return pages;
}

std::vector<std::vector<PdfWord>> pdfWords(const std::string &pdfPath) {
  ScratchFolder scratch("vdz-bbox");
  const ProgramRun r = runProgram({"pdftotext", "-bbox", pdfPath, "-"}, scratch.path() + "/bbox.html");
  if (r.status != 0)
    return {};
  return parseBboxWords(r.out);
}

LayoutFaults layoutFaults(const std::vector<std::vector<PdfWord>> &pages, double pageWidthMm, double pageHeightMm,
                          const PrintArea &area) {
  LayoutFaults out;
  const double left = area.left * kPointsPerMm, right = (pageWidthMm - area.right) * kPointsPerMm;
  const double top = area.top * kPointsPerMm, bottom = (pageHeightMm - area.bottom) * kPointsPerMm;
  for (size_t p = 0; p < pages.size(); ++p) {
    const std::vector<PdfWord> &words = pages[p];
    for (size_t i = 0; i < words.size(); ++i) {
      const PdfWord &a = words[i];
      if (a.x0 < left - kHair || a.x1 > right + kHair || a.y0 < top - kHair || a.y1 > bottom + kHair)
        out.outside.push_back(where(p + 1, a));
      for (size_t j = i + 1; j < words.size(); ++j) {
        const PdfWord &b = words[j];
        if (a.x0 < b.x1 - kHair && b.x0 < a.x1 - kHair && a.y0 < b.y1 - kHair && b.y0 < a.y1 - kHair)
          out.overlaps.push_back(where(p + 1, a) + " over \"" + b.text + "\"");
      }
    }
  }
  return out;
}

std::string describe(const LayoutFaults &faults, size_t most) {
  std::string text = std::to_string(faults.overlaps.size()) + " overlapping pairs, " +
                     std::to_string(faults.outside.size()) + " words outside the margins\n";
  for (const auto *list : {&faults.overlaps, &faults.outside})
    for (size_t i = 0; i < list->size() && i < most; ++i)
      text += "  " + (*list)[i] + "\n";
  return text;
}

} // namespace vdz::testing
