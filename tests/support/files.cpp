#include "support/files.h"

#include "platform/dbf/cdx.h"
#include "platform/fsutil.h"
#include "platform/textcodec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

uint32_t le16(const std::string &b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

uint32_t be32(const std::string &b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

bool onePage(const std::string &b, uint32_t page) { return page % kPage == 0 && page + kPage <= b.size(); }

void putBe32(std::string &b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i)
    b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

bool writeAll(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

// The offset of the header of the order whose key expression is
// `expression` (0 when none). A tag header is two pages; its key expression
// opens the second one, its root page is the header's first four bytes and
// its key length the two at 12 (little endian).
size_t orderHeader(const std::string &bytes, const std::string &expression) {
  for (size_t p = 3 * kPage; p + expression.size() + 1 <= bytes.size(); p += kPage)
    if (bytes.compare(p, expression.size(), expression) == 0 && bytes[p + expression.size()] == '\0')
      return p - kPage;
  return 0;
}

// Interior entries are key, record and child (those two big endian).
size_t childAt(size_t page, size_t keyLen, size_t i) { return page + 12 + i * (keyLen + 8) + keyLen + 4; }

// The order's leftmost leaf: down the first entries of the interior pages.
uint32_t firstLeaf(const std::string &bytes, size_t header) {
  const size_t keyLen = static_cast<unsigned char>(bytes[header + 12]);
  uint32_t page = le32(bytes, header);
  for (int depth = 0; onePage(bytes, page) && !(bytes[page] & 2) && depth < 8; ++depth)
    page = be32(bytes, childAt(page, keyLen, 0));
  return page;
}

// Zeroes a page of the order whose key expression is `expression`: its root
// (n < 0) or its n-th leaf from the left.
bool zeroOrderPage(const std::string &bag, const std::string &expression, int n) {
  std::string bytes = readAll(bag);
  const size_t header = orderHeader(bytes, expression);
  if (header == 0)
    return false;
  uint32_t page = le32(bytes, header);
  if (n >= 0) {
    page = firstLeaf(bytes, header);
    for (int i = 0; i < n && onePage(bytes, page); ++i)
      page = le32(bytes, page + 8);
  }
  if (!onePage(bytes, page))
    return false;
  std::fill_n(bytes.begin() + page, kPage, '\0');
  return writeAll(bag, bytes);
}

} // namespace

bool breakOrderRoot(const std::string &bag, const std::string &expression) {
  return zeroOrderPage(bag, expression, -1);
}

bool breakOrderLeaf(const std::string &bag, const std::string &expression, int n) {
  return zeroOrderPage(bag, expression, n);
}

bool damageOrder(const std::string &bag, const std::string &expression, OrderDamage how) {
  std::string bytes = readAll(bag);
  const size_t header = orderHeader(bytes, expression);
  if (header == 0)
    return false;
  const uint32_t root = le32(bytes, header);
  if (!onePage(bytes, root) || (bytes[root] & 2))
    return false;
  const size_t keyLen = static_cast<unsigned char>(bytes[header + 12]);
  const size_t count = le16(bytes, root + 2);
  switch (how) {
  case OrderDamage::ZeroedRoot:
    std::fill_n(bytes.begin() + root, kPage, '\0');
    break;
  case OrderDamage::LeafCountsPlus7: {
    // Leaves are linked left to right; their key count is the two bytes at 2.
    int leaves = 0;
    for (uint32_t page = firstLeaf(bytes, header); onePage(bytes, page) && leaves < 100000; ++leaves) {
      const uint32_t right = le32(bytes, page + 8);
      const uint32_t keys = le16(bytes, page + 2) + 7;
      bytes[page + 2] = static_cast<char>(keys & 0xFF);
      bytes[page + 3] = static_cast<char>(keys >> 8);
      page = right;
    }
    if (leaves < 2)
      return false;
    break;
  }
  case OrderDamage::JunkChildren:
    // Past any bag of a test, and not on a page boundary.
    for (size_t i = 0; i < count; ++i)
      putBe32(bytes, childAt(root, keyLen, i), 0x0BADF00Du);
    break;
  case OrderDamage::EntryNamesAnotherRecord: {
    // Through the engine's own page codec, so each page stays whole.
    int changed = 0;
    for (uint32_t page = firstLeaf(bytes, header); onePage(bytes, page) && changed < 100000;) {
      auto *at = reinterpret_cast<uint8_t *>(bytes.data() + page);
      dbf::CdxNode n;
      dbf::decodePage(at, n, keyLen);
      const uint32_t right = n.right;
      // An entry inside the leaf, whose key is unlike its neighbours': the
      // page stays in order and its last entry still its parent's.
      const size_t i = n.count() / 2;
      const auto key = [&](size_t e) { return n.keys.data() + e * keyLen; };
      if (n.count() >= 3 && std::memcmp(key(i - 1), key(i), keyLen) != 0 &&
          std::memcmp(key(i), key(i + 1), keyLen) != 0 && std::memcmp(key(0), key(i), keyLen) != 0) {
        n.recs[i] = n.recs.front();
        dbf::encodePage(n, at);
        ++changed;
      }
      page = right;
    }
    if (changed == 0)
      return false;
    break;
  }
  }
  return writeAll(bag, bytes);
}

bool pointOrderAtAnother(const std::string &bag, const std::string &expression, const std::string &other) {
  std::string bytes = readAll(bag);
  const size_t header = orderHeader(bytes, expression), otherHeader = orderHeader(bytes, other);
  if (header == 0 || otherHeader == 0 || bytes[header + 12] != bytes[otherHeader + 12])
    return false;
  const uint32_t root = le32(bytes, header), otherRoot = le32(bytes, otherHeader);
  if (!onePage(bytes, root) || !onePage(bytes, otherRoot) || (bytes[root] & 2) || (bytes[otherRoot] & 2))
    return false;
  const size_t keyLen = static_cast<unsigned char>(bytes[header + 12]);
  const size_t count = le16(bytes, root + 2), otherCount = le16(bytes, otherRoot + 2);
  for (size_t i = 0; i < count; ++i)
    putBe32(bytes, childAt(root, keyLen, i), be32(bytes, childAt(otherRoot, keyLen, i % otherCount)));
  return writeAll(bag, bytes);
}

bool rekeyEntry(const std::string &bag, const std::string &expression, const std::string &prefix, size_t at,
                char to) {
  std::string bytes = readAll(bag);
  const size_t header = orderHeader(bytes, expression);
  if (header == 0)
    return false;
  const size_t keyLen = static_cast<unsigned char>(bytes[header + 12]);
  if (at >= keyLen || prefix.size() > keyLen)
    return false;
  const auto decoded = [&](uint32_t page) {
    dbf::CdxNode n;
    dbf::decodePage(reinterpret_cast<const uint8_t *>(bytes.data()) + page, n, keyLen);
    return n;
  };
  // Every leaf entry in stored order: page, place, key and record.
  struct Entry {
    uint32_t page;
    size_t idx;
    std::string key;
    uint32_t rec;
  };
  std::vector<Entry> entries;
  for (uint32_t page = firstLeaf(bytes, header); onePage(bytes, page) && entries.size() < 1000000;) {
    const dbf::CdxNode n = decoded(page);
    for (size_t i = 0; i < n.count(); ++i)
      entries.push_back({page, i, std::string(reinterpret_cast<const char *>(n.keys.data()) + i * keyLen, keyLen),
                         n.recs[i]});
    page = n.right;
  }
  size_t e = entries.size();
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].key.compare(0, prefix.size(), prefix) == 0)
      e = i;
  if (e == entries.size())
    return false;
  const std::string was = entries[e].key;
  std::string now = was;
  now[at] = to;
  const auto before = [](const std::string &ka, uint32_t ra, const std::string &kb, uint32_t rb) {
    return ka < kb || (ka == kb && ra < rb);
  };
  const uint32_t rec = entries[e].rec;
  if ((e > 0 && !before(entries[e - 1].key, entries[e - 1].rec, now, rec)) ||
      (e + 1 < entries.size() && !before(now, rec, entries[e + 1].key, entries[e + 1].rec)))
    return false;
  const auto setKey = [&](uint32_t page, size_t i) {
    dbf::CdxNode n = decoded(page);
    std::memcpy(n.keys.data() + i * keyLen, now.data(), keyLen);
    dbf::encodePage(n, reinterpret_cast<uint8_t *>(bytes.data() + page));
    const dbf::CdxNode back = decoded(page);
    return back.keys == n.keys && back.recs == n.recs; // the page still holds it all
  };
  if (!setKey(entries[e].page, entries[e].idx))
    return false;
  // An interior entry is the last key of its child: those that repeat the
  // entry follow it.
  std::vector<uint32_t> pages{le32(bytes, header)};
  for (size_t p = 0; p < pages.size() && pages.size() < 100000; ++p) {
    if (!onePage(bytes, pages[p]) || (bytes[pages[p]] & 2))
      continue;
    const dbf::CdxNode n = decoded(pages[p]);
    for (size_t i = 0; i < n.count(); ++i) {
      if (n.recs[i] == rec && std::memcmp(n.keys.data() + i * keyLen, was.data(), keyLen) == 0 &&
          !setKey(pages[p], i))
        return false;
      pages.push_back(n.kids[i]);
    }
  }
  return writeAll(bag, bytes);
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
