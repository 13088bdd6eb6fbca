#include "support/files.h"

#include "platform/fsutil.h"
#include "platform/textcodec.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace vdz::testing {

std::string readAll(const std::string &path) {
  std::string out;
  if (!fsutil::readFile(path, out))
    out.clear();
  return out;
}

std::string logText(const std::string &path) { return textcodec::toUtf8(readAll(path)); }

bool breakOrderRoot(const std::string &bag, const std::string &expression) {
  std::string bytes = readAll(bag);
  // A tag header is two pages; its key expression opens the second one and
  // its root page is the header's first four bytes (little endian).
  constexpr size_t kPage = 512;
  for (size_t p = 3 * kPage; p + expression.size() + 1 <= bytes.size(); p += kPage) {
    if (bytes.compare(p, expression.size(), expression) != 0 || bytes[p + expression.size()] != '\0')
      continue;
    uint32_t root = 0;
    for (size_t i = 0; i < 4; ++i)
      root |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[p - kPage + i])) << (8 * i);
    if (root % kPage != 0 || root + kPage > bytes.size())
      return false;
    std::fill_n(bytes.begin() + root, kPage, '\0');
    std::ofstream out(bag, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
  }
  return false;
}

std::vector<std::string> rovuLogLines(const std::string &dirmain) {
  std::vector<std::string> out;
  std::istringstream lines(textcodec::toUtf8(readAll(dirmain + "rovu.log")));
  for (std::string l; std::getline(lines, l);) {
    if (!l.empty() && l.back() == '\r')
      l.pop_back();
    out.push_back(l.substr(l.find("] ") + 2));
  }
  return out;
}

} // namespace vdz::testing
