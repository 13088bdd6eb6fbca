/*
 * These helpers read a written PDF as raw bytes, without parsing its objects. pageLines takes the
 * Nth content stream as text lines; shownTexts pulls the strings drawn with Tj out of those lines
 * and converts them to UTF-8; allShownTexts walks pages from 1 until one yields no lines.
 */
#include "punches_fixture.h"

#include "platform/textcodec.h"

#include <sstream>

namespace punchtest {

std::vector<std::string> pageLines(const std::string &pdf, int page) {
  // Page contents come first in the writer's files, before fonts and images.
  size_t pos = 0;
  for (int p = 0; p < page; ++p) {
    pos = pdf.find("\nstream\n", pos);
    if (pos == std::string::npos)
      return {};
    // 8 is the length of "\nstream\n", so pos lands on the first byte of the stream data.
    pos += 8;
  }
  // If "endstream" is missing, end is npos and substr takes the rest of the file.
  const size_t end = pdf.find("endstream\n", pos);
  std::vector<std::string> lines;
  std::istringstream in(pdf.substr(pos, end - pos));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::vector<std::string> shownTexts(const std::string &pdf, int page) {
  std::vector<std::string> out;
  for (const std::string &line : pageLines(pdf, page)) {
    for (size_t at = line.find(") Tj"); at != std::string::npos; at = line.find(") Tj", at + 1)) {
      // The nearest " Td (" before ") Tj" opens the string; a Tj with no Td before it on the line
      // is skipped.
      const size_t open = line.rfind(" Td (", at);
      if (open == std::string::npos)
        continue;
      std::string raw;
      for (size_t i = open + 5; i < at; ++i) {
        // A backslash takes the next character literally, except "\r", which becomes a carriage
        // return; for example "\(" gives "(".
        if (line[i] == '\\' && i + 1 < at) {
          ++i;
          raw += line[i] == 'r' ? '\r' : line[i];
        } else {
          raw += line[i];
        }
      }
      // Fields are drawn as stored, with their padding.
      const size_t last = raw.find_last_not_of(' ');
      // A string of blanks only becomes empty.
      out.push_back(vdz::textcodec::toUtf8(raw.substr(0, last == std::string::npos ? 0 : last + 1)));
    }
  }
  return out;
}

std::vector<std::string> allShownTexts(const std::string &pdf) {
  std::vector<std::string> all;
  for (int p = 1;; ++p) {
    // Stops at the first page with no lines, which is also where a page with an empty stream would
    // end the walk.
    if (pageLines(pdf, p).empty())
      break;
    const auto texts = shownTexts(pdf, p);
    all.insert(all.end(), texts.begin(), texts.end());
  }
  return all;
}

bool contains(const std::vector<std::string> &texts, const std::string &text) {
  for (const std::string &t : texts)
    if (t == text)
      return true;
  return false;
}

} // namespace punchtest
