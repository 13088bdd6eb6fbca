// Pages of a bag freed and taken again inside one change. Long keys make
// small pages hold few entries, so a few hundred rows give trees many
// levels deep and whole interior pages empty out and come back.
#include "platform/dbf/dbf_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

using namespace vdz::dbf;
using namespace vdz::dbf::testing;

namespace {

std::string keyText(char region, int n, int width) {
  char head[16];
  std::snprintf(head, sizeof head, "%c%05d", region, n);
  std::string k(head);
  k.resize(static_cast<size_t>(width), static_cast<char>('a' + n % 26)); // long and unlike its neighbours
  return k;
}

// Long keys make a full listing unreadable: the counts and the first entry
// that differs tell enough.
void expectSameEntries(const std::vector<std::pair<std::string, uint32_t>> &got,
                       const std::vector<std::pair<std::string, uint32_t>> &want, const std::string &when) {
  if (got == want)
    return;
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i])
    ++i;
  auto show = [](const auto &v, size_t i) {
    return i < v.size() ? v[i].first.substr(0, 8) + "… #" + std::to_string(v[i].second) : std::string("(end)");
  };
  ADD_FAILURE() << when << ": " << got.size() << " entries for " << want.size() << "; entry " << i
                << " is " << show(got, i) << ", expected " << show(want, i);
}

struct Bags {
  explicit Bags(int w) : width(w) {}
  int width;
  ScratchDir dir;
  std::string table = dir.path("LONG.QMX"), bag = dir.path("LONG.cdx");
  std::vector<std::string> keys; // by record number - 1

  std::unique_ptr<Table> create(int rows) {
    EXPECT_TRUE(createTable(table, {{"K", 'C', width, 0}}).ok());
    auto t = mustOpen(table, OpenMode::Exclusive);
    for (int i = 0; i < rows; ++i) {
      keys.push_back(keyText('A', i, width));
      EXPECT_TRUE(t->append().ok());
      EXPECT_TRUE(t->putString("K", keys.back()).ok());
    }
    EXPECT_TRUE(t->commit().ok());
    EXPECT_TRUE(t->createBag(bag).ok()) << t->lastError();
    EXPECT_TRUE(t->createOrder({"KEY", true, "K", ""}).ok()) << t->lastError();
    return t;
  }

  // Moves rows [from, to) to another region of the order: their entries go
  // from one end of the tree (its pages emptied and freed) to the other
  // (its pages split, taking freed ones again).
  void move(Table &t, int from, int to, char region) {
    for (int r = from; r < to; ++r) {
      ASSERT_TRUE(t.goTo(static_cast<uint32_t>(r + 1)));
      keys[static_cast<size_t>(r)] = keyText(region, r, width);
      ASSERT_TRUE(t.putString("K", keys[static_cast<size_t>(r)]).ok()) << t.lastError();
    }
  }

  void expectWhole(Table &t, const std::string &when) {
    std::vector<std::pair<std::string, uint32_t>> want;
    for (size_t i = 0; i < keys.size(); ++i)
      want.emplace_back(keys[i], static_cast<uint32_t>(i + 1));
    std::sort(want.begin(), want.end());
    expectSameEntries(t.orderEntries("KEY"), want, when);
    if (Status s = t.checkBag(); !s)
      ADD_FAILURE() << when << ": " << s.text();
  }
};

TEST(BagPages, PagesFreedAndTakenAgainInOneChangeKeepTheTreeWhole) {
  struct Case {
    const char *name;
    OpenMode mode;
    bool batch; // a shared write batch around the moves
  } cases[] = {{"exclusive", OpenMode::Exclusive, false},
               {"shared batch", OpenMode::Shared, true},
               {"shared saves", OpenMode::Shared, false}};
  // 120 bytes: interior pages of three entries, whose emptied pages are
  // freed and taken again; 240 bytes: two entries a page, where keys
  // added at one end split page after page.
  for (const Case &c : cases) for (int width : {120, 240}) {
    SCOPED_TRACE(std::string(c.name) + ", keys of " + std::to_string(width) + " bytes");
    Bags b(width);
    { auto t = b.create(1500); ASSERT_TRUE(t->close().ok()); }
    auto t = mustOpen(b.table, c.mode);
    ASSERT_TRUE(t->openBag(b.bag).ok()) << t->lastError();
    for (int round = 0; round < 3; ++round) {
      const char region = static_cast<char>('B' + round);
      const int from = round * 250, to = from + 250;
      if (c.batch) {
        Table::WriteBatch w(*t);
        ASSERT_TRUE(w.status().ok()) << w.status().text();
        b.move(*t, from, to, region);
        ASSERT_TRUE(w.commit().ok()) << t->lastError();
      } else {
        b.move(*t, from, to, region);
        ASSERT_TRUE(t->commit().ok()) << t->lastError();
      }
      b.expectWhole(*t, "round " + std::to_string(round));
    }
    ASSERT_TRUE(t->close().ok());
    std::vector<std::pair<std::string, uint32_t>> want;
    for (size_t i = 0; i < b.keys.size(); ++i)
      want.emplace_back(rtrim(b.keys[i]), static_cast<uint32_t>(i + 1));
    std::sort(want.begin(), want.end());
    expectSameEntries(indexDump(b.bag, "KEY"), want, "index_dump");
  }
}

} // namespace

// The whole-bag check finds each kind of damage that an order walk may
// pass over: it is what tells a sound bag from one that lost entries.
TEST(BagPages, TheStructureCheckFindsPagesLinkedWrongly) {
  auto le32 = [](const std::string &b, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
  };
  auto put32 = [](std::string &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  auto be32 = [](const std::string &b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
  };
  auto putBe32 = [](std::string &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  };
  constexpr size_t kTagHeader = 1536, kKey = 120, kEntry = kKey + 8, kHead = 12;
  struct Case {
    const char *name;
    const char *found; // a piece of the report
    std::function<void(std::string &bag, std::string &table, uint32_t root)> harm;
  } cases[] = {
      {"a tree page also on the free list", "usata anche da un ordine",
       [&](std::string &bag, std::string &, uint32_t root) { put32(bag, 4, root); }},
      {"a leaf that forgets its right neighbour", "collegamento non valido",
       [&](std::string &bag, std::string &, uint32_t root) {
         // Down the second child of each page to a leaf that has neighbours.
         uint32_t page = root;
         while (static_cast<uint8_t>(bag[page]) < 2)
           page = be32(bag, page + kHead + kEntry + kKey + 4);
         put32(bag, page + 8, 0xFFFFFFFF);
       }},
      {"a page linked from two parents", "collegamento non valido",
       [&](std::string &bag, std::string &, uint32_t root) {
         putBe32(bag, root + kHead + kEntry + kKey + 4, be32(bag, root + kHead + kKey + 4));
       }},
      {"entries past the table's end", "oltre la fine della tabella",
       [&](std::string &, std::string &table, uint32_t) { put32(table, 4, le32(table, 4) - 10); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bags b(static_cast<int>(kKey));
    { auto t = b.create(1500); ASSERT_TRUE(t->close().ok()); }
    {
      auto t = mustOpen(b.table);
      ASSERT_TRUE(t->openBag(b.bag).ok());
      ASSERT_TRUE(t->checkBag().ok()) << t->lastError();
    }
    std::string bag = readBytes(b.bag), table = readBytes(b.table);
    const uint32_t root = le32(bag, kTagHeader);
    ASSERT_EQ(static_cast<uint8_t>(bag[root]), 1) << "the root is an interior page";
    c.harm(bag, table, root);
    writeBytes(b.bag, bag);
    writeBytes(b.table, table);
    auto t = mustOpen(b.table);
    ASSERT_TRUE(t);
    Status opened = t->openBag(b.bag);
    Status s = opened ? t->checkBag() : opened;
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.text().find(c.found), std::string::npos) << s.text();
    EXPECT_NE(s.text().find(b.bag), std::string::npos) << s.text();
  }
}

// With the check after every change on, the change that meets a damaged bag
// marks it, so the fault is caught where it shows first; off, nothing is
// walked and the same change goes through.
TEST(BagPages, TheCheckAfterEveryChangeMarksADamagedBag) {
  for (bool on : {false, true}) {
    SCOPED_TRACE(on ? "check on" : "check off");
    Bags b(120);
    { auto t = b.create(1500); ASSERT_TRUE(t->close().ok()); }
    // The last leaf forgets its left neighbour: walks from the top still
    // see every entry.
    std::string bag = readBytes(b.bag);
    uint32_t page = 0;
    for (int i = 0; i < 4; ++i)
      page |= static_cast<uint32_t>(static_cast<uint8_t>(bag[1536 + static_cast<size_t>(i)])) << (8 * i);
    while (static_cast<uint8_t>(bag[page]) < 2) {
      const size_t count = static_cast<uint8_t>(bag[page + 2]);
      const size_t child = page + 12 + (count - 1) * 128 + 124;
      page = 0;
      for (int i = 0; i < 4; ++i)
        page = page << 8 | static_cast<uint8_t>(bag[child + static_cast<size_t>(i)]);
    }
    for (int i = 4; i < 8; ++i)
      bag[page + static_cast<size_t>(i)] = '\xFF';
    writeBytes(b.bag, bag);

    setCheckBagsAfterWrite(on);
    auto t = mustOpen(b.table);
    ASSERT_TRUE(t->openBag(b.bag).ok());
    ASSERT_TRUE(t->goTo(1));
    ASSERT_TRUE(t->putString("K", keyText('A', 1, 120)).ok());
    Status saved = t->commit();
    setCheckBagsAfterWrite(false);
    EXPECT_EQ(saved.ok(), !on) << saved.text();
    EXPECT_EQ(::access(Table::damagePathFor(b.table).c_str(), F_OK) == 0, on);
  }
}

// A commit of an exclusive user that fails half-way is undone from the
// journal; the same opening then goes on from the bag as the undo left it.
TEST(BagPages, AnExclusiveUserGoesOnAfterACommitUndoneHalfWay) {
  // How many writes of the bag the commit makes, so that the first, the
  // second, one halfway and the last each fail in turn.
  int total = 0;
  {
    Bags b(120);
    { auto t = b.create(1500); ASSERT_TRUE(t->close().ok()); }
    auto t = mustOpen(b.table, OpenMode::Exclusive);
    ASSERT_TRUE(t->openBag(b.bag).ok());
    b.move(*t, 0, 400, 'B');
    setFaultHook([&](IoKind kind, const std::string &path) {
      total += kind == IoKind::Write && path == b.bag;
      return 0;
    });
    const Status counted = t->commit();
    setFaultHook({});
    ASSERT_TRUE(counted.ok()) << counted.text();
    ASSERT_GE(total, 4);
  }
  for (int failAt : {1, 2, total / 2, total}) {
    SCOPED_TRACE("bag write " + std::to_string(failAt) + " fails");
    Bags b(120);
    { auto t = b.create(1500); ASSERT_TRUE(t->close().ok()); }
    auto t = mustOpen(b.table, OpenMode::Exclusive);
    ASSERT_TRUE(t->openBag(b.bag).ok());
    const std::vector<std::string> before = b.keys;
    b.move(*t, 0, 400, 'B');
    int writes = 0;
    setFaultHook([&](IoKind kind, const std::string &path) {
      return kind == IoKind::Write && path == b.bag && ++writes == failAt ? ENOSPC : 0;
    });
    Status failed = t->commit();
    setFaultHook({});
    ASSERT_FALSE(failed.ok());
    b.keys = before;
    b.expectWhole(*t, "after the undo");
    b.move(*t, 200, 700, 'C');
    ASSERT_TRUE(t->commit().ok()) << t->lastError();
    b.expectWhole(*t, "after the next commit");
  }
}
