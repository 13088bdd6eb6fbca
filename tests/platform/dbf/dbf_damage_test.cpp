// Damaged files: the open fails with a reason, or the order is missing, or a
// walk ends; never a crash, a hang or a read outside the file.
#include "platform/dbf/dbf_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vdz;
using namespace vdz::dbf;
using namespace vdz::dbf::testing;

namespace {

void put32(std::string &s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}
void put16(std::string &s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}
uint32_t get32(const std::string &s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
  return v;
}

class Damaged : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(createTable(path, {{"COD", 'C', 10, 0}, {"ORA", 'C', 8, 0}}).ok());
    auto t = mustOpen(path, OpenMode::Exclusive);
    for (int i = 0; i < 2000; ++i) {
      ASSERT_TRUE(t->append().ok());
      ASSERT_TRUE(t->putString("COD", std::to_string(i % 97)).ok());
      ASSERT_TRUE(t->putString("ORA", std::to_string(i)).ok());
    }
    ASSERT_TRUE(t->createBag(bag).ok());
    ASSERT_TRUE(t->createOrder({"COD", true, "COD + ORA", ""}).ok());
    ASSERT_TRUE(t->createOrder({"ORA", true, "ORA", ""}).ok());
    t.reset();
    goodDbf = readBytes(path);
    goodCdx = readBytes(bag);
  }

  // Opens, selects each order and walks it both ways; reports what happened.
  void exercise(const std::string &what) {
    auto o = Table::open(path);
    if (!o.ok()) {
      EXPECT_FALSE(o.error.empty()) << what;
      return;
    }
    Table &t = *o.table;
    if (!t.openBag(bag).ok()) {
      EXPECT_FALSE(t.lastError().empty()) << what;
      EXPECT_FALSE(t.selectOrder("COD")) << what;
      return;
    }
    for (const char *tag : {"COD", "ORA"}) {
      if (!t.selectOrder(tag))
        continue;
      size_t n = 0;
      for (t.goTop(); !t.eof() && n < 5000; t.skip())
        ++n;
      for (t.goBottom(); !t.eof() && !t.bof() && n < 10000; t.skip(-1))
        ++n;
      t.seek("5");
      if (t.hasBag() && t.selectOrder(tag) && !t.eof())
        (void)t.putString("ORA", "cambiato");
      (void)t.commit();
    }
  }

  ScratchDir dir;
  std::string path = dir.path("t.qmx");
  std::string bag = dir.path("t.cdx");
  std::string goodDbf, goodCdx;
};

TEST_F(Damaged, TableFilesThatContradictThemselvesDoNotOpen) {
  struct Case {
    const char *what;
    std::function<void(std::string &)> harm;
  } cases[] = {
      {"empty file", [](std::string &s) { s.clear(); }},
      {"cut inside the header", [](std::string &s) { s.resize(20); }},
      {"cut inside the field list", [](std::string &s) { s.resize(50); }},
      {"cut inside the records", [](std::string &s) { s.resize(s.size() / 2); }},
      {"count beyond the file", [](std::string &s) { put32(s, 4, 0x7FFFFFFF); }},
      {"header length beyond the file", [](std::string &s) { put16(s, 8, 0xFFFF); }},
      {"header length too small", [](std::string &s) { put16(s, 8, 40); }},
      {"record length too small", [](std::string &s) { put16(s, 10, 1); }},
      {"fields longer than the record", [](std::string &s) { s[32 + 16] = static_cast<char>(200); }},
      {"no field terminator", [](std::string &s) { s[32 + 64] = 'X'; }},
      {"date of the wrong width", [](std::string &s) { s[32 + 11] = 'D'; }},
  };
  for (auto &c : cases) {
    std::string s = goodDbf;
    c.harm(s);
    writeBytes(path, s);
    auto o = Table::open(path);
    EXPECT_FALSE(o.ok()) << c.what;
    EXPECT_FALSE(o.error.empty()) << c.what;
  }
  std::remove(path.c_str());
  auto o = Table::open(path);
  EXPECT_FALSE(o.ok());
  EXPECT_NE(o.error.find(path), std::string::npos);
}

TEST_F(Damaged, BagsThatContradictThemselvesAreReportedNotFollowed) {
  auto tagHeader = [&](const std::string &s, int which) {
    // Entries of the tag-list leaf: 4-byte entries (record number = header offset).
    int bytes = static_cast<unsigned char>(s[1024 + 23]);
    int recBits = static_cast<unsigned char>(s[1024 + 20]);
    uint64_t v = 0;
    for (int b = bytes - 1; b >= 0; --b)
      v = (v << 8) | static_cast<unsigned char>(s[1024 + 24 + static_cast<size_t>(which * bytes + b)]);
    return static_cast<uint32_t>(v & ((1ULL << recBits) - 1));
  };
  struct Case {
    const char *what;
    std::function<void(std::string &)> harm;
  } cases[] = {
      {"truncated to the header", [](std::string &s) { s.resize(1024); }},
      {"truncated in the middle", [](std::string &s) { s.resize(s.size() / 2); }},
      {"tag list root outside the file", [](std::string &s) { put32(s, 0, 0x7FFFF000); }},
      {"tag list root not on a page", [](std::string &s) { put32(s, 0, 1030); }},
      {"tag header outside the file", [&](std::string &s) {
         // Rewrite the first tag-list entry's record number.
         int bytes = static_cast<unsigned char>(s[1024 + 23]);
         for (int b = 0; b < bytes - 1; ++b)
           s[1024 + 24 + static_cast<size_t>(b)] = static_cast<char>(0xFF);
       }},
      {"order root outside the file", [&](std::string &s) { put32(s, tagHeader(s, 0), 0x40000000); }},
      {"order root pointing at the tag list", [&](std::string &s) { put32(s, tagHeader(s, 0), 1024); }},
      {"order root pointing at its own header", [&](std::string &s) { put32(s, tagHeader(s, 0), tagHeader(s, 0)); }},
      {"key length changed", [&](std::string &s) { put16(s, tagHeader(s, 0) + 12, 3); }},
      {"garbage in every page", [](std::string &s) {
         for (size_t i = 2048; i < s.size(); ++i)
           s[i] = static_cast<char>((i * 131) ^ (i >> 3));
       }},
      {"interior node points at itself", [&](std::string &s) {
         uint32_t root = get32(s, tagHeader(s, 0));
         uint16_t klen = static_cast<uint16_t>(static_cast<unsigned char>(s[tagHeader(s, 0) + 12]));
         // First entry's child pointer (big endian) := the root itself.
         size_t at = root + 12 + klen + 4;
         for (int i = 0; i < 4; ++i)
           s[at + static_cast<size_t>(i)] = static_cast<char>(root >> (24 - 8 * i));
       }},
      {"leaves linked in a loop", [&](std::string &s) {
         // Every leaf's right neighbour := the first leaf after the headers.
         for (size_t p = 2048; p + 512 <= s.size(); p += 512)
           if ((static_cast<unsigned char>(s[p]) & 2) && get32(s, p + 8) != 0xFFFFFFFF)
             put32(s, p + 8, 1024 * 3);
       }},
      {"leaf counts beyond the page", [&](std::string &s) {
         for (size_t p = 2048; p + 512 <= s.size(); p += 512)
           if (static_cast<unsigned char>(s[p]) & 2)
             put16(s, p + 2, 400);
       }},
  };
  for (auto &c : cases) {
    writeBytes(path, goodDbf);
    std::string s = goodCdx;
    c.harm(s);
    writeBytes(bag, s);
    exercise(c.what);
  }
}

TEST_F(Damaged, AMissingTagOnlyFailsItsOwnOrder) {
  // Rebuild the bag with one tag only.
  {
    auto t = mustOpen(path, OpenMode::Exclusive);
    ASSERT_TRUE(t->createBag(bag).ok());
    ASSERT_TRUE(t->createOrder({"ORA", true, "ORA", ""}).ok());
  }
  auto t = mustOpen(path);
  ASSERT_TRUE(t->openBag(bag).ok());
  EXPECT_FALSE(t->selectOrder("COD"));
  EXPECT_FALSE(t->lastError().empty());
  EXPECT_TRUE(t->selectOrder("ora"));
  // A bag that is not there at all.
  std::remove(bag.c_str());
  auto u = mustOpen(path);
  EXPECT_FALSE(u->openBag(bag).ok());
  EXPECT_FALSE(u->selectOrder("ORA"));
}

TEST_F(Damaged, AnOrderWhoseKeyThisEngineCannotBuildIsNotUsed) {
  // A tag written by another program with an expression outside this system's.
  std::string s = goodCdx;
  size_t at = 0;
  for (size_t p = 2048 + 512; p + 4 <= s.size() && !at; p += 512)
    if (s.compare(p, 4, std::string("ORA\0", 4)) == 0)
      at = p;
  ASSERT_NE(at, 0u);
  std::memcpy(&s[at], "UPPER(ORA)", 10);
  put16(s, at - 512 + 510, 11);
  writeBytes(bag, s);
  auto t = mustOpen(path);
  ASSERT_TRUE(t->openBag(bag).ok());
  EXPECT_TRUE(t->selectOrder("COD"));
  EXPECT_FALSE(t->selectOrder("ORA"));
}

} // namespace
