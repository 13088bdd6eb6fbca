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

namespace {

constexpr size_t kPage = 512;

uint32_t le32(const std::string &b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

uint32_t be32(const std::string &b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

bool onePage(const std::string &b, uint32_t page) { return page % kPage == 0 && page + kPage <= b.size(); }

// Zeroes a page of the order whose key expression is `expression`: its root
// (n < 0) or its n-th leaf from the left.
bool zeroOrderPage(const std::string &bag, const std::string &expression, int n) {
  std::string bytes = readAll(bag);
  // A tag header is two pages; its key expression opens the second one, its
  // root page is the header's first four bytes and its key length the two
  // at 12 (little endian).
  for (size_t p = 3 * kPage; p + expression.size() + 1 <= bytes.size(); p += kPage) {
    if (bytes.compare(p, expression.size(), expression) != 0 || bytes[p + expression.size()] != '\0')
      continue;
    const size_t header = p - kPage;
    uint32_t page = le32(bytes, header);
    if (n >= 0) {
      // Down the first entries of the interior pages (key, record and child,
      // those two big endian), then right along the leaves.
      const size_t keyLen = static_cast<unsigned char>(bytes[header + 12]);
      for (int depth = 0; onePage(bytes, page) && !(bytes[page] & 2) && depth < 8; ++depth)
        page = be32(bytes, page + 12 + keyLen + 4);
      for (int i = 0; i < n && onePage(bytes, page); ++i)
        page = le32(bytes, page + 8);
    }
    if (!onePage(bytes, page))
      return false;
    std::fill_n(bytes.begin() + page, kPage, '\0');
    std::ofstream out(bag, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
  }
  return false;
}

} // namespace

bool breakOrderRoot(const std::string &bag, const std::string &expression) {
  return zeroOrderPage(bag, expression, -1);
}

bool breakOrderLeaf(const std::string &bag, const std::string &expression, int n) {
  return zeroOrderPage(bag, expression, n);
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
