// Damaged files: the open fails with a reason, or the order is missing, or a
// walk ends; never a crash, a hang or a read outside the file.
#include "platform/dbf/dbf_test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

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
uint32_t getBe32(const std::string &s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
  return v;
}

// Offset of the header of the bag's n-th tag by name (the tag list is one
// leaf whose record numbers are those offsets).
uint32_t tagHeader(const std::string &s, int which) {
  int bytes = static_cast<unsigned char>(s[1024 + 23]);
  int recBits = static_cast<unsigned char>(s[1024 + 20]);
  uint64_t v = 0;
  for (int b = bytes - 1; b >= 0; --b)
    v = (v << 8) | static_cast<unsigned char>(s[1024 + 24 + static_cast<size_t>(which * bytes + b)]);
  return static_cast<uint32_t>(v & ((1ULL << recBits) - 1));
}

// The first or last leaf of a tag, down its interior pages.
uint32_t edgeLeaf(const std::string &s, int which, bool leftmost) {
  const uint32_t h = tagHeader(s, which);
  const size_t kl = static_cast<unsigned char>(s[h + 12]);
  uint32_t page = get32(s, h);
  while (!(static_cast<unsigned char>(s[page]) & 2)) {
    const size_t count = static_cast<unsigned char>(s[page + 2]);
    page = getBe32(s, page + 12 + (leftmost ? 0 : count - 1) * (kl + 8) + kl + 4);
  }
  return page;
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
    ASSERT_TRUE(t->createOrder({"GIU", false, "ORA", ""}).ok());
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
      try {
        for (t.goTop(); !t.eof() && n < 5000; t.skip())
          ++n;
        for (t.goBottom(); !t.eof() && !t.bof() && n < 10000; t.skip(-1))
          ++n;
        (void)t.seek("5"); // found or not, only that the seek survives the damage matters here
      } catch (const IndexDamaged &e) {
        // Told by the move that met it, after giving the bag up.
        EXPECT_EQ(e.what(), t.bagFailure()) << what;
        EXPECT_NE(t.bagFailure().find(bag), std::string::npos) << what << ": " << t.bagFailure();
        EXPECT_TRUE(t.eof()) << what;
      }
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
    std::remove(Table::damagePathFor(path).c_str()); // each case meets its own damage
    std::string s = goodCdx;
    c.harm(s);
    writeBytes(bag, s);
    exercise(c.what);
  }
}

// Tags by name in the tag list: COD, GIU (descending), ORA.
constexpr int kCod = 0, kGiu = 1, kOra = 2;

// Rewrites the page at `at` of the bag bytes through the engine's own codec.
void editPage(std::string &b, uint32_t at, size_t keyLen, const std::function<void(CdxNode &)> &edit) {
  CdxNode n;
  decodePage(reinterpret_cast<const uint8_t *>(b.data()) + at, n, keyLen);
  edit(n);
  uint8_t page[512];
  encodePage(n, page);
  b.replace(at, 512, reinterpret_cast<const char *>(page), 512);
}

TEST_F(Damaged, DamageIsReportedByBagAndOrderFromTheMoveThatMeetsIt) {
  const uint32_t codFirst = edgeLeaf(goodCdx, kCod, true);
  const uint32_t codSecond = get32(goodCdx, codFirst + 8);
  const uint32_t giuFirst = edgeLeaf(goodCdx, kGiu, true), giuLast = edgeLeaf(goodCdx, kGiu, false);
  const uint32_t giuRoot = get32(goodCdx, tagHeader(goodCdx, kGiu));
  ASSERT_NE(giuFirst, giuLast);
  ASSERT_NE(giuRoot, giuLast); // two levels at least
  auto walkAll = [](Table &t) {
    for (int n = 0; !t.eof() && n < 5000; ++n)
      t.skip();
  };
  // A seek made only to meet the damage.
  const auto seekInto = [](std::string key) {
    return [key](Table &t) {
      (void)t.seek(key); // found or not: the error the table then holds is what each case checks
    };
  };
  // ORA's first leaf holds "0", "1", "10", "100", ... (records 1, 2, 11,
  // 101, ...): its fourth entry is made to name the first one's record.
  const uint32_t oraFirst = edgeLeaf(goodCdx, kOra, true);
  const uint32_t oraRoot = get32(goodCdx, tagHeader(goodCdx, kOra));
  const auto fourthNamesFirst = [&](std::string &b) {
    editPage(b, oraFirst, 8, [](CdxNode &n) { n.recs[3] = n.recs[0]; });
  };
  const auto setChildren = [](std::string &b, uint32_t root, const std::function<uint32_t(size_t i)> &child) {
    editPage(b, root, 8, [&](CdxNode &n) {
      for (size_t i = 0; i < n.kids.size(); ++i)
        n.kids[i] = child(i);
    });
  };
  CdxNode giuTop, oraTop;
  decodePage(reinterpret_cast<const uint8_t *>(goodCdx.data()) + giuRoot, giuTop, 8);
  decodePage(reinterpret_cast<const uint8_t *>(goodCdx.data()) + oraRoot, oraTop, 8);
  ASSERT_GE(oraTop.count(), 2u);
  ASSERT_EQ(oraTop.kids.size(), giuTop.kids.size());
  struct Case {
    const char *what;
    std::function<void(std::string &bag, std::string &table)> harm;
    const char *tag;
    std::function<void(Table &)> move;
    std::string says;
  } cases[] = {
      {"a zeroed page",
       [&](std::string &b, std::string &) { std::fill_n(b.begin() + codFirst, 512, '\0'); }, "COD",
       [](Table &t) { t.goTop(); }, "pagina " + std::to_string(codFirst / 512)},
      {"a root page cut off by the end of the file",
       [&](std::string &b, std::string &) { b.resize(giuRoot + 100); }, "GIU",
       [](Table &t) { t.goTop(); }, "pagina " + std::to_string(giuRoot / 512) + " illeggibile"},
      {"two leaves linked in a ring",
       [&](std::string &b, std::string &) {
         put32(b, codSecond + 8, codFirst);
         put32(b, codFirst + 4, codSecond);
       },
       "COD",
       [&](Table &t) {
         t.goTop();
         walkAll(t);
       },
       "chiavi fuori ordine tra le pagine"},
      {"a right link to a page that does not link back",
       [&](std::string &b, std::string &) { put32(b, codFirst + 8, codFirst); }, "COD",
       [&](Table &t) {
         t.goTop();
         walkAll(t);
       },
       "collegamento non valido"},
      {"an interior page that is its own child",
       [&](std::string &b, std::string &) {
         const uint32_t h = tagHeader(b, kGiu), root = get32(b, h);
         const size_t kl = static_cast<unsigned char>(b[h + 12]);
         for (int i = 0; i < 4; ++i)
           b[root + 12 + kl + 4 + static_cast<size_t>(i)] = static_cast<char>(root >> (24 - 8 * i));
       },
       "GIU", seekInto("1"), "albero"},
      {"the first and last leaves of a descending order swapped",
       [&](std::string &b, std::string &) {
         // Contents change places; each page keeps its own neighbour links.
         std::swap_ranges(b.begin() + giuFirst, b.begin() + giuFirst + 4, b.begin() + giuLast);
         std::swap_ranges(b.begin() + giuFirst + 12, b.begin() + giuFirst + 512, b.begin() + giuLast + 12);
       },
       "GIU", [](Table &t) { t.goBottom(); }, "fuori dai limiti che le dà la pagina"},
      {"an entry naming a record past the table's count",
       [](std::string &, std::string &t) { put32(t, 4, 1990); }, "ORA",
       seekInto("1995"), "il record 1996 non esiste (la tabella ne ha 1990)"},
      {"an entry naming another live record",
       [&](std::string &b, std::string &) { fourthNamesFirst(b); }, "ORA",
       seekInto("100"), "la chiave \"100\" non è quella del record 1 (\"0\")"},
      {"an entry naming a deleted record, met by a walk",
       [&](std::string &b, std::string &t) {
         fourthNamesFirst(b);
         t[static_cast<size_t>(get32(t, 8) & 0xFFFF)] = '*'; // record 1 deleted (it keeps its key)
       },
       "ORA",
       [&](Table &t) {
         t.goTop();
         walkAll(t);
       },
       "la chiave \"100\" non è quella del record 1"},
      {"a child standing in for its left neighbour",
       [&](std::string &b, std::string &) { setChildren(b, oraRoot, [&](size_t i) { return oraTop.kids[i ? i : 1]; }); },
       "ORA", seekInto("0"), "fuori dai limiti che le dà la pagina " + std::to_string(oraRoot / 512)},
      {"children pointing at another order's pages with the same keys",
       [&](std::string &b, std::string &) { setChildren(b, oraRoot, [&](size_t i) { return giuTop.kids[i]; }); },
       "ORA",
       [](Table &t) {
         if (!t.selectOrder("GIU"))
           ADD_FAILURE() << t.lastError();
         t.goBottom(); // GIU reads its pages first
         if (!t.selectOrder("ORA"))
           ADD_FAILURE() << t.lastError();
         t.goTop();
       },
       "di un altro ordine"},
      {"the same met by a walk backwards",
       [](std::string &, std::string &t) { put32(t, 4, 1990); }, "GIU",
       [&](Table &t) {
         t.goBottom();
         for (int n = 0; !t.eof() && !t.bof() && n < 5000; ++n)
           t.skip(-1);
       },
       "il record 1991 non esiste (la tabella ne ha 1990)"},
  };
  for (auto &c : cases) {
    std::string b = goodCdx, d = goodDbf;
    c.harm(b, d);
    writeBytes(bag, b);
    writeBytes(path, d);
    auto t = mustOpen(path);
    ASSERT_TRUE(t->openBag(bag).ok()) << c.what << ": " << t->lastError();
    ASSERT_TRUE(t->selectOrder(c.tag)) << c.what;
    // Never taken for "not found" or for the last row.
    std::string thrown;
    try {
      c.move(*t);
    } catch (const IndexDamaged &e) {
      thrown = e.what();
      EXPECT_EQ(e.tablePath(), path) << c.what;
    }
    EXPECT_FALSE(thrown.empty()) << c.what << ": the move did not throw";
    EXPECT_EQ(thrown, t->lastError()) << c.what;
    EXPECT_TRUE(t->eof()) << c.what;
    EXPECT_EQ(t->lastError().rfind("indice " + bag + ", ordine " + c.tag + ": ", 0), 0u)
        << c.what << ": " << t->lastError();
    EXPECT_NE(t->lastError().find(c.says), std::string::npos) << c.what << ": " << t->lastError();
    // The damage is recorded beside the table: another process is refused
    // an append until the index is rebuilt.
    std::fflush(nullptr);
    pid_t kid = ::fork();
    if (kid == 0) {
      auto other = Table::open(path);
      if (!other.ok())
        ::_exit(2);
      const Status refused = other.table->append();
      ::_exit(!refused.ok() && refused.text().find("ricostruzione degli indici") != std::string::npos ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(kid, &st, 0), kid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << c.what << ": the other process was not refused";
    t.reset();
    std::remove(Table::damagePathFor(path).c_str());
  }
  // Unharmed, every order walks whole both ways.
  writeBytes(bag, goodCdx);
  writeBytes(path, goodDbf);
  auto t = mustOpen(path);
  ASSERT_TRUE(t->openBag(bag).ok());
  for (const char *tag : {"COD", "ORA", "GIU"}) {
    ASSERT_TRUE(t->selectOrder(tag));
    EXPECT_EQ(t->orderKeyCount(), 2000u) << tag;
  }
  EXPECT_TRUE(t->lastError().empty()) << t->lastError();
}

// Gives the leaf entry of order `which` whose key is `from` the key `to`
// (both blank-padded to the key length), its record left as it is, and the
// interior entries that repeat it the same key: every page stays whole and
// in order, only the entry's key is no longer the one its record gives, as
// a program that changes a row without its bag leaves it.
void rekey(std::string &b, int which, const std::string &from, const std::string &to) {
  const uint32_t h = tagHeader(b, which);
  const size_t kl = static_cast<unsigned char>(b[h + 12]);
  std::string was = from, now = to;
  was.resize(kl, ' ');
  now.resize(kl, ' ');
  const auto decoded = [&](uint32_t page) {
    CdxNode n;
    decodePage(reinterpret_cast<const uint8_t *>(b.data()) + page, n, kl);
    return n;
  };
  uint32_t rec = 0;
  for (uint32_t page = edgeLeaf(b, which, true); page != 0xFFFFFFFF && rec == 0;) {
    const CdxNode n = decoded(page);
    for (size_t i = 0; i < n.count() && rec == 0; ++i)
      if (std::memcmp(n.keys.data() + i * kl, was.data(), kl) == 0) {
        rec = n.recs[i];
        editPage(b, page, kl, [&](CdxNode &e) { std::memcpy(e.keys.data() + i * kl, now.data(), kl); });
      }
    page = n.right;
  }
  ASSERT_NE(rec, 0u) << "no entry \"" << from << "\"";
  const std::function<void(uint32_t)> interior = [&](uint32_t page) {
    const CdxNode n = decoded(page);
    if (n.leaf())
      return;
    for (size_t i = 0; i < n.count(); ++i)
      if (n.recs[i] == rec && std::memcmp(n.keys.data() + i * kl, was.data(), kl) == 0)
        editPage(b, page, kl, [&](CdxNode &e) { std::memcpy(e.keys.data() + i * kl, now.data(), kl); });
    for (uint32_t kid : n.kids)
      interior(kid);
  };
  interior(get32(b, h));
}

// An entry whose key changed by one byte, still in key order, is met by
// every move that stops at it without taking it: a seek that finds no match
// lands on it, a walk that leaves its scope stops at it, the top or bottom
// of a scope ends there. Its record must give its key, as for an entry a
// move takes; a record the table lacks is damage there too, and a deleted
// one that gives the key is none. ORA holds ... "101", "1010", ... "1019",
// "102", ... for records ... 102, 1011, ... 1020, 103, ...; GIU holds the
// same keys, walked from the greatest. Each key keeps its length, so every
// leaf still holds what it held.
TEST_F(Damaged, AnEntryAMoveStopsAtWithoutTakingItMustGiveItsRecordsKey) {
  using Scope = std::optional<std::pair<std::string, std::string>>;
  const auto walkForward = [](Table &t) {
    for (int n = 0; !t.eof() && n < 5000; ++n)
      t.skip();
  };
  const auto walkBackward = [](Table &t) {
    for (int n = 0; !t.eof() && !t.bof() && n < 5000; ++n)
      t.skip(-1);
  };
  const struct {
    const char *what;
    const char *tag;
    std::function<void(std::string &bag, std::string &table)> harm;
    Scope scope;
    std::function<void(Table &)> move;
    std::string says; // "" when the move must go as over the whole bag
  } cases[] = {
      {"a seek that misses", "ORA", [](std::string &b, std::string &) { rekey(b, kOra, "1019", "101:"); }, {},
       [](Table &t) { EXPECT_FALSE(t.seek("1019    ")); },
       "la chiave \"101:\" non è quella del record 1020 (\"1019\")"},
      {"a seek that misses in a descending order", "GIU",
       [](std::string &b, std::string &) { rekey(b, kGiu, "1010", "101/"); }, {},
       [](Table &t) { EXPECT_FALSE(t.seek("1010    ")); },
       "la chiave \"101/\" non è quella del record 1011 (\"1010\")"},
      {"a seek whose match lies past the bottom of the scope", "ORA",
       [](std::string &b, std::string &) { rekey(b, kOra, "1019", "101:"); }, Scope{{"1019", "1019    "}},
       [](Table &t) { EXPECT_FALSE(t.seek("101")); }, "la chiave \"101:\" non è quella del record 1020"},
      {"a walk forward that leaves its scope", "ORA",
       [](std::string &b, std::string &) { rekey(b, kOra, "1019", "101:"); }, Scope{{"1010", "1019    "}},
       [&](Table &t) {
         t.goTop();
         walkForward(t);
       },
       "la chiave \"101:\" non è quella del record 1020"},
      {"a walk backward that leaves its scope", "ORA",
       [](std::string &b, std::string &) { rekey(b, kOra, "1010", "101/"); }, Scope{{"1010", "1019"}},
       [&](Table &t) {
         t.goBottom();
         walkBackward(t);
       },
       "la chiave \"101/\" non è quella del record 1011"},
      {"a walk forward that leaves its scope in a descending order", "GIU",
       [](std::string &b, std::string &) { rekey(b, kGiu, "1010", "101/"); }, Scope{{"1019", "1010"}},
       [&](Table &t) {
         t.goTop();
         walkForward(t);
       },
       "la chiave \"101/\" non è quella del record 1011"},
      {"a walk backward that leaves its scope in a descending order", "GIU",
       [](std::string &b, std::string &) { rekey(b, kGiu, "1019", "101:"); }, Scope{{"1019    ", "1010"}},
       [&](Table &t) {
         t.goBottom();
         walkBackward(t);
       },
       "la chiave \"101:\" non è quella del record 1020"},
      {"the top of an empty scope", "ORA", [](std::string &b, std::string &) { rekey(b, kOra, "1019", "101:"); },
       Scope{{"1019    ", "1019    "}}, [](Table &t) { t.goTop(); },
       "la chiave \"101:\" non è quella del record 1020"},
      {"the bottom of an empty scope", "ORA",
       [](std::string &b, std::string &) { rekey(b, kOra, "1019", "101:"); }, Scope{{"1019    ", "1019    "}},
       [](Table &t) { t.goBottom(); }, "la chiave \"101:\" non è quella del record 1020"},
      {"the bottom of a scope whose last entry moved past it", "ORA",
       [](std::string &b, std::string &) { rekey(b, kOra, "1019", "101:"); }, Scope{{"1010", "1019    "}},
       [](Table &t) { t.goBottom(); }, "la chiave \"101:\" non è quella del record 1020"},
      {"the top of an empty scope in a descending order", "GIU",
       [](std::string &b, std::string &) { rekey(b, kGiu, "1010", "101/"); }, Scope{{"1010    ", "1010    "}},
       [](Table &t) { t.goTop(); }, "la chiave \"101/\" non è quella del record 1011"},
      {"the bottom of an empty scope in a descending order", "GIU",
       [](std::string &b, std::string &) { rekey(b, kGiu, "1010", "101/"); }, Scope{{"1010    ", "1010    "}},
       [](Table &t) { t.goBottom(); }, "la chiave \"101/\" non è quella del record 1011"},
      {"a seek that misses next to a record past the table's count", "ORA",
       [](std::string &, std::string &t) { put32(t, 4, 1990); }, {}, [](Table &t) { EXPECT_FALSE(t.seek("199!")); },
       "il record 1991 non esiste (la tabella ne ha 1990)"},
      {"a seek that misses next to a deleted record with another key", "ORA",
       [](std::string &b, std::string &t) {
         rekey(b, kOra, "1019", "101:");
         t[(get32(t, 8) & 0xFFFF) + 1019 * (get32(t, 10) & 0xFFFF)] = '*'; // record 1020 deleted
       },
       {}, [](Table &t) { EXPECT_FALSE(t.seek("1019    ")); }, "la chiave \"101:\" non è quella del record 1020"},
      {"a seek that misses next to a deleted record that gives its key", "ORA",
       [](std::string &, std::string &t) {
         t[(get32(t, 8) & 0xFFFF) + 1019 * (get32(t, 10) & 0xFFFF)] = '*'; // record 1020 ("1019") deleted
       },
       {}, [](Table &t) { EXPECT_FALSE(t.seek("1018!")); }, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = goodCdx, d = goodDbf;
    c.harm(b, d);
    writeBytes(bag, b);
    writeBytes(path, d);
    std::remove(Table::damagePathFor(path).c_str());
    auto t = mustOpen(path);
    ASSERT_TRUE(t->openBag(bag).ok()) << t->lastError();
    ASSERT_TRUE(t->selectOrder(c.tag));
    if (c.scope)
      t->setScope(c.scope->first, c.scope->second);
    std::string thrown;
    try {
      c.move(*t);
    } catch (const IndexDamaged &e) {
      thrown = e.what();
    }
    if (c.says.empty()) {
      EXPECT_EQ(thrown, "");
      EXPECT_TRUE(t->bagFailure().empty()) << t->bagFailure();
      continue;
    }
    EXPECT_EQ(thrown, t->lastError());
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(t->lastError().rfind("indice " + bag + ", ordine " + c.tag + ": ", 0), 0u) << t->lastError();
    EXPECT_NE(t->lastError().find(c.says), std::string::npos) << t->lastError();
    EXPECT_EQ(::access(Table::damagePathFor(path).c_str(), F_OK), 0);
    EXPECT_FALSE(t->append().ok()) << "a writer is refused";
  }
}

TEST(OlderBag, ADescendingOrderStoredBackwardsIsDamageTheRebuildRepairs) {
  // Written by this engine before it stored descending orders ascending:
  // 300 rows of COD C6 and ORA C5, orders CODORA ("COD + ORA") and GIU
  // ("ORA", descending), whose keys the file holds from the greatest down.
  ScratchDir dir;
  const std::string path = dir.path("olddesc.qmx"), bag = dir.path("olddesc.cdx");
  const std::string fixtures = std::string(VDZ_SOURCE_DIR) + "/tests/fixtures/dbf/";
  writeBytes(path, readBytes(fixtures + "olddesc.qmx"));
  writeBytes(bag, readBytes(fixtures + "olddesc.cdx"));
  auto keysOf = [](Table &t) {
    std::vector<std::string> keys;
    for (t.goTop(); !t.eof() && keys.size() < 1000; t.skip())
      keys.push_back(t.getString("ORA"));
    return keys;
  };
  {
    auto t = mustOpen(path);
    ASSERT_TRUE(t->openBag(bag).ok()) << t->lastError();
    ASSERT_TRUE(t->selectOrder("CODORA")); // its ascending order reads as it always did
    EXPECT_EQ(t->orderKeyCount(), 300u);
    ASSERT_TRUE(t->selectOrder("GIU"));
    EXPECT_THROW(keysOf(*t), IndexDamaged);
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(t->lastError(), "indice " + bag + ", ordine GIU: pagina 15: chiavi fuori ordine");
  }
  auto t = mustOpen(path, OpenMode::Exclusive);
  ASSERT_TRUE(t->createBag(bag).ok());
  ASSERT_TRUE(t->createOrder({"CODORA", true, "COD + ORA", ""}).ok());
  ASSERT_TRUE(t->createOrder({"GIU", false, "ORA", ""}).ok());
  ASSERT_TRUE(t->selectOrder("GIU"));
  auto keys = keysOf(*t);
  ASSERT_EQ(keys.size(), 300u);
  EXPECT_TRUE(std::is_sorted(keys.rbegin(), keys.rend()));
  ASSERT_TRUE(t->commit().ok());
  auto stored = indexDump(bag, "GIU");
  ASSERT_EQ(stored.size(), 300u);
  EXPECT_EQ(stored.front().first, *std::min_element(keys.begin(), keys.end()));
  EXPECT_TRUE(std::is_sorted(stored.begin(), stored.end()));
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

namespace {

TEST_F(Damaged, ARebuildReplacesAnUnreadableBagAndPacksTheTable) {
  {
    auto t = mustOpen(path, OpenMode::Exclusive);
    ASSERT_TRUE(t->goTo(3));
    ASSERT_TRUE(t->deleteRecord().ok());
    ASSERT_TRUE(t->close().ok());
  }
  std::string broken = readBytes(bag);
  std::fill(broken.begin() + 1024, broken.end(), '\xEE');
  writeBytes(bag, broken);
  auto t = mustOpen(path, OpenMode::Exclusive);
  ASSERT_FALSE(t->openBag(bag).ok() && t->selectOrder("COD") && (t->goTop(), t->lastError().empty()));
  std::vector<uint32_t> heard;
  ASSERT_TRUE(t->rebuild(bag, {{"cod", true, "COD + ORA", ""}, {"GIU", false, "ORA", ""}},
                         [&](const OrderDef &, uint32_t done, uint32_t) { heard.push_back(done); })
                  .ok())
      << t->lastError();
  EXPECT_EQ(heard.size(), 2u * (1999 / 10 + 1)); // every 10 rows and once at the end, per order
  EXPECT_EQ(t->recCount(), 1999u);
  ASSERT_TRUE(t->close().ok());

  const std::string packed = readBytes(path);
  EXPECT_EQ(static_cast<unsigned char>(packed[28]) & 1, 1); // says it has a bag
  auto giu = indexDump(bag, "GIU");
  ASSERT_EQ(giu.size(), 1999u);
  auto cod = indexDump(bag, "COD");
  ASSERT_EQ(cod.size(), 1999u);
  EXPECT_TRUE(std::is_sorted(cod.begin(), cod.end()));
  auto again = mustOpen(path);
  ASSERT_TRUE(again->openBag(bag).ok()) << again->lastError();
  ASSERT_TRUE(again->selectOrder("GIU"));
  std::vector<std::string> keys;
  for (again->goTop(); !again->eof(); again->skip())
    keys.push_back(again->getString("ORA"));
  ASSERT_EQ(keys.size(), 1999u);
  EXPECT_TRUE(std::is_sorted(keys.rbegin(), keys.rend()));
  EXPECT_FALSE(again->selectOrder("ORA")); // only the orders asked for
}

} // namespace

namespace {

// A bag missing, unreadable or recorded damaged: this opening and every
// later one refuse every write before a byte is written, and a walk meant
// for an order stops with the damage rather than read the rows in record
// order.
TEST_F(Damaged, ALostBagStopsWritesAndOrderedWalksHereAndInTheNextProcess) {
  const struct {
    const char *what;
    std::function<void()> harm;
    std::string says;
    bool marked; // left recorded beside the table for every process
  } cases[] = {
      {"missing", [&] { std::remove(bag.c_str()); }, "indice " + bag + " mancante", true},
      {"garbage", [&] { writeBytes(bag, std::string(4096, '\xEE')); }, "indice " + bag + ": ", true},
      {"recorded damaged", [&] { writeBytes(Table::damagePathFor(path), "indice rotto"); }, "indice rotto", true},
      // A marker is the name itself, whatever a link there leads to.
      {"recorded by a link leading nowhere",
       [&] { ASSERT_EQ(::symlink(dir.path("nowhere").c_str(), Table::damagePathFor(path).c_str()), 0); },
       "indice danneggiato", true},
      {"recorded by a link to a file",
       [&] {
         writeBytes(dir.path("elsewhere"), "altro testo");
         ASSERT_EQ(::symlink(dir.path("elsewhere").c_str(), Table::damagePathFor(path).c_str()), 0);
       },
       "indice danneggiato", true},
  };
  const auto marked = [&] {
    struct stat st {};
    return ::lstat(Table::damagePathFor(path).c_str(), &st) == 0;
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(path, goodDbf);
    writeBytes(bag, goodCdx);
    std::remove(Table::damagePathFor(path).c_str());
    c.harm();
    for (int opening = 0; opening < 2; ++opening) {
      auto t = mustOpen(path);
      EXPECT_FALSE(t->openBag(bag).ok());
      EXPECT_EQ(t->bagFailure().rfind(c.says, 0), 0u) << t->bagFailure();
      EXPECT_FALSE(t->selectOrder("COD"));
      EXPECT_THROW(t->goTop(), IndexDamaged);
      EXPECT_TRUE(t->eof()); // not the first row in record order
      EXPECT_EQ(t->lastError(), t->bagFailure());
      EXPECT_THROW(EXPECT_FALSE(t->seek("1")), IndexDamaged);
      const Status appended = t->append();
      EXPECT_NE(appended.text().find("ricostruzione degli indici"), std::string::npos) << appended.text();
      ASSERT_TRUE(t->goTo(1));
      EXPECT_FALSE(t->putString("ORA", "x").ok() && t->commit().ok());
      EXPECT_TRUE(t->selectOrder(size_t(0))); // record order, asked for, still reads
      t->goTop();
      EXPECT_EQ(t->recNo(), 1u);
      t.reset();
      EXPECT_EQ(readBytes(path), goodDbf);
      EXPECT_EQ(marked(), c.marked);
    }
  }
  // The rebuild makes the bag anew and ends the refusals.
  auto t = mustOpen(path, OpenMode::Exclusive);
  ASSERT_TRUE(t->rebuild(bag, {{"COD", true, "COD + ORA", ""}}).ok()) << t->lastError();
  EXPECT_TRUE(t->bagFailure().empty());
  EXPECT_FALSE(marked());
  EXPECT_EQ(readBytes(dir.path("elsewhere")), "altro testo"); // a link's target is never touched
  ASSERT_TRUE(t->selectOrder("COD"));
  EXPECT_EQ(t->orderKeyCount(), 2000u);
}

// Damage met half-way through a walk ends it with a throw, and every walk
// that follows in that order ends at once with a throw too: never the rest
// of the rows in record order, never an empty walk taken for no rows.
TEST_F(Damaged, AWalkThatMeetsDamageStopsEveryWalkAfterIt) {
  const uint32_t second = get32(goodCdx, edgeLeaf(goodCdx, kCod, true) + 8);
  std::string b = goodCdx;
  std::fill_n(b.begin() + second, 512, '\0');
  writeBytes(bag, b);
  auto t = mustOpen(path);
  ASSERT_TRUE(t->openBag(bag).ok());
  ASSERT_TRUE(t->selectOrder("COD"));
  size_t n = 0;
  EXPECT_THROW(
      {
        for (t->goTop(); !t->eof() && n < 5000; t->skip())
          ++n;
      },
      IndexDamaged);
  EXPECT_LT(n, 2000u);
  EXPECT_NE(t->bagFailure().find("ordine COD"), std::string::npos) << t->bagFailure();
  for (auto move : std::initializer_list<std::function<void(Table &)>>{
           [](Table &x) { x.goTop(); }, [](Table &x) { x.goBottom(); }, [](Table &x) { x.skip(-1); },
           [](Table &x) { EXPECT_FALSE(x.seek("5")) << "a lost order finds nothing"; }}) {
    EXPECT_THROW(move(*t), IndexDamaged);
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(t->lastError(), t->bagFailure());
  }
}

// Opened for repair, a table whose header counts more records than the file
// holds keeps every whole record through the rebuild, drops the record the
// end of the file cut, and gets a header that counts what is there.
TEST_F(Damaged, TheRebuildRepairsACountTheFileDoesNotHold) {
  const uint32_t headerLen = static_cast<unsigned char>(goodDbf[8]) | static_cast<unsigned char>(goodDbf[9]) << 8;
  const uint32_t recLen = static_cast<unsigned char>(goodDbf[10]) | static_cast<unsigned char>(goodDbf[11]) << 8;
  const struct {
    const char *what;
    std::function<void(std::string &)> harm;
    uint32_t kept;
    std::string says;
  } cases[] = {
      {"over-counted", [](std::string &s) { put32(s, 4, 2007); }, 2000,
       "dichiarava 2007 record, il file ne contiene 2000 interi"},
      {"cut inside the last record",
       [&](std::string &s) { s.resize(headerLen + 1999 * recLen + recLen / 2); }, 1999,
       "dichiarava 2000 record, il file ne contiene 1999 interi; il record 2000, troncato (" +
           std::to_string(recLen / 2) + " byte su " + std::to_string(recLen) + "), è scartato"},
      {"cut inside a record far from the end", [&](std::string &s) { s.resize(headerLen + 1200 * recLen + 3); },
       1200, "il file ne contiene 1200 interi; il record 1201, troncato (3 byte"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string d = goodDbf;
    c.harm(d);
    writeBytes(path, d);
    writeBytes(bag, goodCdx);
    EXPECT_FALSE(Table::open(path).ok());
    auto t = mustOpen(path, OpenMode::Repair);
    EXPECT_NE(t->headerRepair().find(c.says), std::string::npos) << t->headerRepair();
    EXPECT_FALSE(t->append().ok()); // nothing but the rebuild writes it
    ASSERT_TRUE(t->rebuild(bag, {{"ORA", true, "ORA", ""}}).ok()) << t->lastError();
    EXPECT_EQ(t->recCount(), c.kept);
    ASSERT_TRUE(t->close().ok());
    // Every whole record, as it was, and a header the independent reader agrees with.
    const std::string repaired = readBytes(path);
    EXPECT_EQ(repaired.compare(headerLen, static_cast<size_t>(c.kept) * recLen, goodDbf, headerLen,
                               static_cast<size_t>(c.kept) * recLen),
              0);
    EXPECT_EQ(repaired.size(), headerLen + static_cast<size_t>(c.kept) * recLen + 1);
    EXPECT_NE(runCommand("dbf_dump --info '" + path + "' 2>&1").find("Num of records:\t" + std::to_string(c.kept) + "\n"),
              std::string::npos);
    EXPECT_EQ(indexDump(bag, "ORA").size(), c.kept);
    EXPECT_TRUE(Table::open(path).ok());
  }
}

// A leaf whose shape stays whole but whose entries lie about their records:
// the whole-bag check finds it, and with the check after every change on,
// so does the next change that writes into that leaf or keys that record.
TEST_F(Damaged, LeafEntriesUnlikeTheirRecordsAreFoundByTheCheckAndTheNextWriter) {
  const uint32_t leaf = edgeLeaf(goodCdx, kCod, true); // COD "0": records 1, 98, 195, ...
  const size_t kl = 18;
  CdxNode first;
  decodePage(reinterpret_cast<const uint8_t *>(goodCdx.data()) + leaf, first, kl);
  ASSERT_GE(first.count(), 4u);
  const uint32_t gone = first.recs[2];
  const struct {
    const char *what;
    std::function<void(CdxNode &)> harm;
    std::string found;  // in the whole-bag check's text
    bool changeGone;    // the writer changes record `gone`, else adds a row in the leaf
    std::string writer; // in the writer's refusal
  } cases[] = {
      {"record number changed", [&](CdxNode &n) { n.recs[2] = n.recs[3]; }, "non è quella del record", false,
       "non è quella del record"},
      {"key byte changed", [&](CdxNode &n) { n.keys[10] = '/'; }, "la chiave \"0         /\"", false,
       "la chiave \"0         /\""},
      {"entry dropped", [&](CdxNode &n) {
         n.keys.erase(n.keys.begin() + 2 * kl, n.keys.begin() + 3 * kl);
         n.recs.erase(n.recs.begin() + 2);
       }, "ordine COD: manca il record " + std::to_string(gone), true,
       "manca la chiave del record " + std::to_string(gone)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(path, goodDbf);
    std::remove(Table::damagePathFor(path).c_str());
    CdxNode n = first;
    c.harm(n);
    std::string s = goodCdx;
    uint8_t page[512];
    encodePage(n, page);
    s.replace(leaf, 512, reinterpret_cast<const char *>(page), 512);
    writeBytes(bag, s);
    {
      auto t = mustOpen(path);
      ASSERT_TRUE(t->openBag(bag).ok()); // its shape is whole
      const Status checked = t->checkBag();
      EXPECT_NE(checked.text().find(c.found), std::string::npos) << checked.text();
    }
    setCheckBagsAfterWrite(true);
    auto t = mustOpen(path);
    ASSERT_TRUE(t->openBag(bag).ok());
    if (c.changeGone) {
      ASSERT_TRUE(t->goTo(gone));
      ASSERT_TRUE(t->putString("ORA", "1").ok());
    } else {
      ASSERT_TRUE(t->append().ok());
      ASSERT_TRUE(t->putString("COD", "0").ok());
      ASSERT_TRUE(t->putString("ORA", "00").ok()); // keyed next to the first entries
    }
    const Status saved = t->commit();
    setCheckBagsAfterWrite(false);
    EXPECT_NE(saved.text().find(c.writer), std::string::npos) << saved.text();
    EXPECT_EQ(::access(Table::damagePathFor(path).c_str(), F_OK), 0);
  }
  // The rebuild's bag passes the whole check.
  auto t = mustOpen(path, OpenMode::Exclusive);
  ASSERT_TRUE(t->rebuild(bag, {{"COD", true, "COD + ORA", ""}, {"ORA", true, "ORA", ""}}).ok()) << t->lastError();
  EXPECT_TRUE(t->checkBag().ok()) << t->lastError();
}

} // namespace
