// Pages of a bag freed and taken again inside one change. Long keys make
// small pages hold few entries, so a few hundred rows give trees many
// levels deep and whole interior pages empty out and come back.
#include "platform/dbf/dbf_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace vdz::dbf;
using namespace vdz::dbf::testing;

namespace {

constexpr int kWidth = 120;

std::string keyText(char region, int n) {
  char head[16];
  std::snprintf(head, sizeof head, "%c%05d", region, n);
  std::string k(head);
  k.resize(kWidth, static_cast<char>('a' + n % 26)); // long and unlike its neighbours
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
  ScratchDir dir;
  std::string table = dir.path("LONG.QMX"), bag = dir.path("LONG.cdx");
  std::vector<std::string> keys; // by record number - 1

  std::unique_ptr<Table> create(int rows) {
    EXPECT_TRUE(createTable(table, {{"K", 'C', kWidth, 0}}).ok());
    auto t = mustOpen(table, OpenMode::Exclusive);
    for (int i = 0; i < rows; ++i) {
      keys.push_back(keyText('A', i));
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
      keys[static_cast<size_t>(r)] = keyText(region, r);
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
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bags b;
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
