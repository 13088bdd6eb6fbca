/*
 * Reads a PDF two ways. Word boxes come from the HTML that pdftotext -bbox writes, and ruled lines
 * from the drawing operators of the file's uncompressed content streams. layoutFaults checks both
 * against a print area given in millimetres and converted to points. It reports words outside the
 * area, overlapping pairs and words crossed by a rule, each as a line in millimetres.
 */
#include "support/pdf_layout.h"

#include "support/files.h"
#include "support/program_run.h"
#include "support/scratch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace vdz::testing {
namespace {

// There are 72 points and 25.4 mm to the inch, so 10 mm is about 28.35 pt.
constexpr double kPointsPerMm = 72 / 25.4;
// Boxes touching within this many points do not count as drawn over each other.
constexpr double kHair = 0.2;

// The key needs a leading space, so "xMin" never matches inside a longer attribute name. A missing
// attribute gives an empty string, which std::stod rejects by throwing.
std::string attrOf(const std::string &line, size_t from, const char *name) {
  const std::string key = std::string(" ") + name + "=\"";
  const size_t p = line.find(key, from);
  if (p == std::string::npos)
    return {};
  const size_t start = p + key.size();
  return line.substr(start, line.find('"', start) - start);
}

// A word's text as printed: the -bbox output writes it as HTML.
std::string unescape(std::string text) {
  static const std::pair<const char *, const char *> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
  // &amp; is decoded last, so "&amp;lt;" becomes "&lt;" and not "<". Each search resumes one past
  // the replacement, so a decoded "&" is not decoded again.
  for (const auto &[entity, plain] : kEntities)
    for (size_t p = text.find(entity); p != std::string::npos; p = text.find(entity, p + 1))
      text.replace(p, std::strlen(entity), plain);
  return text;
}

std::string where(size_t page, const PdfWord &w) {
  char b[160];
  std::snprintf(b, sizeof b, "page %zu: \"%s\" at %.1f,%.1f-%.1f,%.1f mm", page, w.text.c_str(),
                w.x0 / kPointsPerMm, w.y0 / kPointsPerMm, w.x1 / kPointsPerMm, w.y1 / kPointsPerMm);
  return b;
}

} // namespace

// A new page list starts at each line holding "<page ". A word before any page, or a word without
// its closing tag, is skipped. The word's text is taken between the tag's '>' and "</word>" on the
// same line.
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
                            unescape(line.substr(gt + 1, end - gt - 1))});
  }
  return pages;
}

std::vector<std::vector<PdfWord>> pdfWords(const std::string &pdfPath) {
  // pdftotext writes to standard output, which runProgram captures in a scratch file. A non-zero
  // status gives no pages at all.
  ScratchFolder scratch("vdz-bbox");
  const ProgramRun r = runProgram({"pdftotext", "-bbox", pdfPath, "-"}, scratch.path() + "/bbox.html");
  if (r.status != 0)
    return {};
  return parseBboxWords(r.out);
}

// Each stream section is parsed on its own. Only a stream whose first line holds a scale and a "
// cm" operator counts as page contents and adds one page of rules.
std::vector<std::vector<PdfRule>> pdfRules(const std::string &pdfPath) {
  // Page contents are the streams that set the page's scale; positions in
  // them are user units from the top left corner, y negated.
  const std::string pdf = readAll(pdfPath);
  std::vector<std::vector<PdfRule>> pages;
  size_t at = 0;
  while ((at = pdf.find("stream\n", at)) != std::string::npos) {
    const size_t end = pdf.find("endstream", at);
    if (end == std::string::npos)
      break;
    // The offsets 7 and 9 are the lengths of "stream\n" and "endstream".
    std::istringstream content(pdf.substr(at + 7, end - at - 7));
    at = end + 9;
    std::string line;
    std::getline(content, line);
    std::istringstream first(line);
    double scale = 0;
    if (!(first >> scale) || line.find(" cm") == std::string::npos)
      continue;
    std::vector<PdfRule> rules;
    std::vector<double> numbers;
    double px = 0, py = 0;
    std::vector<PdfRule> path;
    // y in the stream is negative downwards from the top.
    const auto pt = [&](double v) { return v * scale; };
    while (std::getline(content, line)) {
      std::istringstream words(line);
      for (std::string w; words >> w;) {
        // A text object is skipped up to ET on the same line, and its pending operands are
        // dropped.
        if (w == "BT") { // text: skip to its end
          while (words >> w && w != "ET") {
          }
          numbers.clear();
          continue;
        }
        char *rest = nullptr;
        const double v = std::strtod(w.c_str(), &rest);
        // A token that parses whole as a number is kept as an operand. Every other token clears
        // the operands after it is handled.
        if (rest && *rest == '\0' && !w.empty()) {
          numbers.push_back(v);
          continue;
        }
        if (w == "m" && numbers.size() >= 2) {
          px = numbers[numbers.size() - 2];
          // Stream y runs negative downwards, so negating it gives the distance from the top: "10
          // -20 m" puts the pen at 10,20.
          py = -numbers.back();
        } else if (w == "l" && numbers.size() >= 2) {
          const double x = numbers[numbers.size() - 2], y = -numbers.back();
          path.push_back({pt(px), pt(py), pt(x), pt(y)});
          px = x;
          py = y;
        } else if (w == "re" && numbers.size() >= 4) {
          const double x = numbers[numbers.size() - 4], y = -numbers[numbers.size() - 3];
          const double rw = numbers[numbers.size() - 2], rh = -numbers.back();
          path.push_back({pt(x), pt(y), pt(x + rw), pt(y)});
          path.push_back({pt(x), pt(y + rh), pt(x + rw), pt(y + rh)});
          path.push_back({pt(x), pt(y), pt(x), pt(y + rh)});
          path.push_back({pt(x + rw), pt(y), pt(x + rw), pt(y + rh)});
        } else if (w == "S" || w == "B" || w == "b" || w == "s") {
          rules.insert(rules.end(), path.begin(), path.end());
          path.clear();
        } else if (w == "f" || w == "n" || w == "F") {
          path.clear();
        }
        numbers.clear();
      }
    }
    pages.push_back(std::move(rules));
  }
  return pages;
}

LayoutFaults layoutFaults(const std::vector<std::vector<PdfWord>> &pages, double pageWidthMm, double pageHeightMm,
                          const PrintArea &area) {
  return layoutFaults(pages, {}, pageWidthMm, pageHeightMm, area);
}

LayoutFaults layoutFaults(const std::vector<std::vector<PdfWord>> &pages, const std::vector<std::vector<PdfRule>> &rules,
                          double pageWidthMm, double pageHeightMm, const PrintArea &area) {
  LayoutFaults out;
  // The right and bottom margins are measured from the far edges. On a 210 mm page with 10 mm
  // margins, x must stay within about 28.3 to 566.9 pt.
  const double left = area.left * kPointsPerMm, right = (pageWidthMm - area.right) * kPointsPerMm;
  const double top = area.top * kPointsPerMm, bottom = (pageHeightMm - area.bottom) * kPointsPerMm;
  for (size_t p = 0; p < pages.size(); ++p) {
    const std::vector<PdfWord> &words = pages[p];
    for (size_t i = 0; i < words.size(); ++i) {
      const PdfWord &a = words[i];
      if (a.x0 < left - kHair || a.x1 > right + kHair || a.y0 < top - kHair || a.y1 > bottom + kHair)
        out.outside.push_back(where(p + 1, a));
      // Rules are checked only for pages that have a rule list. The first crossing rule reports
      // the word once.
      if (p < rules.size())
        for (const PdfRule &r : rules[p]) {
          const double rx0 = std::min(r.x0, r.x1), rx1 = std::max(r.x0, r.x1);
          const double ry0 = std::min(r.y0, r.y1), ry1 = std::max(r.y0, r.y1);
          if (rx0 < a.x1 - kHair && rx1 > a.x0 + kHair && ry0 < a.y1 - kHair && ry1 > a.y0 + kHair) {
            out.crossed.push_back(where(p + 1, a) + " crossed by a rule");
            break;
          }
        }
      // Each pair is compared once, and boxes must overlap by more than kHair on both axes.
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
                     std::to_string(faults.outside.size()) + " words outside the margins, " +
                     std::to_string(faults.crossed.size()) + " words crossed by rules\n";
  // The header gives the full counts, while each list is cut to `most` lines.
  for (const auto *list : {&faults.overlaps, &faults.outside, &faults.crossed})
    for (size_t i = 0; i < list->size() && i < most; ++i)
      text += "  " + (*list)[i] + "\n";
  return text;
}

} // namespace vdz::testing
