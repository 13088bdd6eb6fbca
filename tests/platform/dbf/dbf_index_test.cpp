// Index bags: key expressions, keys kept in step with every change (checked
// against a model and against the independent reader), prefix seeks,
// scopes, descending orders, filters and notifications.
#include "platform/dbf/dbf_test_util.h"

#include "platform/dbf/cdx.h"
#include "platform/dbf/keyexpr.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

using namespace vdz;
using namespace vdz::dbf;
using namespace vdz::dbf::testing;

namespace {

// ---- leaf pages ----------------------------------------------------------------

// A leaf keeps of each key what differs from the key before it, less its
// trailing blanks. Keys that differ or end in blanks on either side of every
// eight-byte boundary must pack to the same size a byte-by-byte count gives,
// and read back unchanged.
TEST(LeafPages, KeysPackAcrossWordBoundariesAndReadBackUnchanged) {
  std::mt19937 rng(11);
  for (size_t kl : {1u, 7u, 8u, 9u, 16u, 17u, 24u, 55u}) {
    for (int round = 0; round < 40; ++round) {
      std::vector<std::string> keys;
      std::string base(kl, 'A');
      for (int i = 0; i < 60; ++i) {
        std::string k = base;
        const size_t cut = rng() % (kl + 1); // bytes kept from the last key
        for (size_t j = cut; j < kl; ++j)
          k[j] = char('A' + rng() % 3);
        const size_t blanks = rng() % (kl + 1);
        std::fill(k.end() - static_cast<long>(blanks), k.end(), ' ');
        keys.push_back(k);
        base = k;
      }
      std::sort(keys.begin(), keys.end());
      // Byte by byte: what each key stores, and as many keys as fit.
      auto trailing = [&](const std::string &k) {
        size_t t = 0;
        while (t < kl && k[kl - 1 - t] == ' ')
          ++t;
        return t;
      };
      CdxNode leaf;
      leaf.attr = 3;
      leaf.keyLen = kl;
      size_t data = 0;
      for (size_t i = 0; i < keys.size(); ++i) {
        const size_t trail = trailing(keys[i]);
        size_t dup = 0;
        if (i > 0) {
          const size_t lim = std::min(kl - trail, kl - trailing(keys[i - 1]));
          while (dup < lim && keys[i - 1][dup] == keys[i][dup])
            ++dup;
        }
        const size_t bytes = static_cast<size_t>(leafEntryBytes(kl, static_cast<uint32_t>(i + 1)));
        if (24 + (i + 1) * bytes + data + kl - dup - trail > 512)
          break;
        data += kl - dup - trail;
        leaf.keys.insert(leaf.keys.end(), keys[i].begin(), keys[i].end());
        leaf.recs.push_back(static_cast<uint32_t>(i + 1));
      }
      uint8_t page[512];
      encodePage(leaf, page);
      CdxNode back;
      decodePage(page, back, kl);
      ASSERT_EQ(back.dataBytes, data) << "key length " << kl << ", round " << round;
      ASSERT_EQ(back.keys, leaf.keys) << "key length " << kl << ", round " << round;
      ASSERT_EQ(back.recs, leaf.recs);
    }
  }
}

// ---- key expressions -----------------------------------------------------------

std::vector<FieldInfo> layout(std::vector<FieldDef> defs) {
  std::vector<FieldInfo> out;
  int at = 0;
  for (auto &d : defs) {
    out.push_back({d.name, d.type, d.width, d.decimals, at});
    at += d.width;
  }
  return out;
}

TEST(KeyExpression, TheSystemsExpressionsGiveTheirKeys) {
  auto fields = layout({{"COD", 'C', 10, 0}, {"DATA", 'D', 8, 0}, {"ORA", 'C', 8, 0},
                        {"TOR", 'N', 1, 0}, {"RIT", 'N', 3, 0}, {"NPROT", 'C', 10, 0},
                        {"FESTA", 'C', 5, 0}, {"ORE", 'N', 6, 2}});
  //                  del COD         DATA      ORA       T RIT NPROT       FESTA ORE
  std::string rec = std::string(" ") + "0000000042" + "20240315" + "08:05:00" + "2" + "  5" +
                    "      1234" + "25/12" + "  7.50";
  struct Case {
    const char *expr;
    const char *key;
  } cases[] = {
      {"COD + DTOS(DATA) + ORA", "00000000422024031508:05:00"},
      {"cod+dtos(data)+ora", "00000000422024031508:05:00"},
      {"Str(TOR)+COD", "20000000042"},
      {"NPROT+Str(RIT)", "      1234  5"},
      {"substr(NPROT,3)", "    1234"},
      {"SubStr(NPROT,7,2)", "12"},
      {"SUBSTR(NPROT, 9)", "34"},
      {"SubStr(FESTA,4,2) + \"/\" + SubStr(FESTA,1,2)", "12/25"},
      {"Str(ORE)", "  7.50"},
      {"Str(ORE,8,1)", "     7.5"},
      {"Str(RIT,2)", " 5"},
      {"DTOS(DATA)", "20240315"},
      {"'X' + COD", "X0000000042"},
  };
  for (auto &c : cases) {
    std::string err;
    auto e = KeyExpr::compile(c.expr, fields, err);
    ASSERT_TRUE(e) << c.expr << ": " << err;
    EXPECT_EQ(e->evaluate(reinterpret_cast<const uint8_t *>(rec.data())), c.key) << c.expr;
    EXPECT_EQ(e->length(), std::string(c.key).size()) << c.expr;
  }
}

TEST(KeyExpression, WhatItCannotEvaluateIsRefusedWithAReason) {
  auto fields = layout({{"COD", 'C', 10, 0}, {"DATA", 'D', 8, 0}, {"TOR", 'N', 1, 0}, {"OK", 'L', 1, 0}});
  for (const char *bad : {"NOME", "COD + NOME", "UPPER(COD)", "TOR", "COD + TOR", "DATA", "OK",
                          "DTOS(COD)", "Str(COD)", "SubStr(COD)", "SubStr(COD,2", "COD +",
                          "\"aperta", "", "COD COD"}) {
    std::string err;
    EXPECT_FALSE(KeyExpr::compile(bad, fields, err)) << bad;
    EXPECT_FALSE(err.empty()) << bad;
  }
}

// ---- keys follow every change ----------------------------------------------------

const std::vector<FieldDef> kPunch = {
    {"COD", 'C', 10, 0}, {"NOME", 'C', 35, 0}, {"COMM", 'C', 10, 0}, {"TMOV", 'C', 4, 0},
    {"DATA", 'D', 8, 0}, {"ORA", 'C', 8, 0},   {"CAT", 'C', 2, 0},   {"TER", 'C', 4, 0},
    {"OK", 'C', 1, 0},   {"REPARTO", 'C', 25, 0}};

const std::vector<OrderDef> kPunchOrders = {
    {"DATA", true, "DTOS(DATA) + ORA", ""},
    {"CODATA", true, "COD + DTOS(DATA) + ORA", ""},
    {"OKCODD", true, "OK + COD + DTOS(DATA) + ORA", ""},
    {"OKDATA", true, "OK + DTOS(DATA) + ORA", ""},
    {"DNOME", true, "DTOS(DATA) + NOME + ORA", ""},
    {"DREP", true, "DTOS(DATA) + REPARTO + NOME + ORA", ""},
    {"GIU", false, "OK + REPARTO", ""}, // a descending one as well
};

struct Punch {
  std::string cod, nome, ora, ok, rep; // UTF-8
  Date data;
  bool deleted = false;
};

std::string padded(const std::string &utf8, size_t w) { return PadR(utf8, w); }

// The key a row must have, computed here from its values, in Windows-1252.
std::string modelKey(const std::string &tag, const Punch &p) {
  std::string cod = padded(p.cod, 10), nome = padded(p.nome, 35), ora = padded(p.ora, 8);
  std::string ok = padded(p.ok, 1), rep = padded(p.rep, 25), d = p.data.dtos();
  std::string k;
  if (tag == "DATA")
    k = d + ora;
  else if (tag == "CODATA")
    k = cod + d + ora;
  else if (tag == "OKCODD")
    k = ok + cod + d + ora;
  else if (tag == "OKDATA")
    k = ok + d + ora;
  else if (tag == "DNOME")
    k = d + nome + ora;
  else if (tag == "DREP")
    k = d + rep + nome + ora;
  else
    k = ok + rep;
  return textcodec::fromUtf8(k);
}

class PunchTable : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(createTable(path, kPunch).ok());
    table = mustOpen(path);
  }

  Punch randomPunch() {
    static const char *names[] = {"Rossi Mario", "Àlvaro Zeta", "Bianchi Ugo", "Verdi Èva",
                                  "Zanella Piero", "Abate Carlo"};
    static const char *reps[] = {"", "MAGAZZINO", "UFFICIO", "PRODUZIONE"};
    Punch p;
    p.cod = StrZero(static_cast<double>(rng() % 40), 10);
    p.nome = names[rng() % 6];
    p.data = Date::fromYmd(2024, 1 + static_cast<int>(rng() % 3), 1 + static_cast<int>(rng() % 28));
    char ora[16];
    std::snprintf(ora, sizeof ora, rng() % 5 ? "%02u:%02u:%02u" : "%02u:%02u", unsigned(rng() % 24),
                  unsigned(rng() % 60), unsigned(rng() % 60));
    p.ora = ora;
    p.ok = rng() % 2 ? "X" : "";
    p.rep = reps[rng() % 4];
    return p;
  }

  void write(const Punch &p) {
    ASSERT_TRUE(table->putString("COD", p.cod).ok());
    ASSERT_TRUE(table->putString("NOME", p.nome).ok());
    ASSERT_TRUE(table->putDate("DATA", p.data).ok());
    ASSERT_TRUE(table->putString("ORA", p.ora).ok());
    ASSERT_TRUE(table->putString("OK", p.ok).ok());
    ASSERT_TRUE(table->putString("REPARTO", p.rep).ok());
  }

  // Builds the bag alone with the table, then opens it again in `mode`.
  void buildOrders(OpenMode mode, size_t cache = 0) {
    table.reset();
    table = mustOpen(path, OpenMode::Exclusive);
    ASSERT_TRUE(table->createBag(bag).ok()) << table->lastError();
    for (auto &o : kPunchOrders)
      ASSERT_TRUE(table->createOrder(o).ok()) << table->lastError();
    table.reset();
    table = mustOpen(path, mode);
    table->setIndexCacheLimit(cache);
    ASSERT_TRUE(table->openBag(bag).ok()) << table->lastError();
  }

  void appendRow() {
    Punch p = randomPunch();
    ASSERT_TRUE(table->append().ok());
    write(p);
    rows.push_back(p);
  }

  // Every order, as the engine walks it and as index_dump reads it, equals
  // the model: one entry per record (deleted ones included), by key, equal
  // keys by record number. The file holds every order ascending, which the
  // reader lists; the engine walks a descending one backwards.
  void expectOrdersMatch(const std::string &when, bool withReader = true) {
    { auto c = table->commit(); ASSERT_TRUE(c.ok()) << c.text(); }
    for (auto &o : kPunchOrders) {
      std::vector<std::pair<std::string, uint32_t>> stored;
      for (size_t i = 0; i < rows.size(); ++i)
        stored.emplace_back(modelKey(o.tag, rows[i]), static_cast<uint32_t>(i + 1));
      std::sort(stored.begin(), stored.end());
      auto want = stored;
      if (!o.ascending)
        std::reverse(want.begin(), want.end());
      auto got = table->orderEntries(o.tag);
      std::vector<std::pair<std::string, uint32_t>> gotRaw;
      for (auto &g : got)
        gotRaw.emplace_back(textcodec::fromUtf8(g.first), g.second);
      ASSERT_EQ(gotRaw, want) << o.tag << " " << when;
      if (!withReader)
        continue;
      std::vector<std::pair<std::string, uint32_t>> trimmed;
      for (auto &w : stored)
        trimmed.emplace_back(rtrim(w.first), w.second);
      EXPECT_EQ(indexDump(bag, o.tag), trimmed) << "index_dump " << o.tag << " " << when;
    }
  }

  std::mt19937 rng{20240315};
  ScratchDir dir;
  std::string path = dir.path("MOPERS.QMX");
  std::string bag = dir.path("MOPERS.cdx");
  std::unique_ptr<Table> table;
  std::vector<Punch> rows;
};

struct Use {
  const char *name;
  OpenMode mode;
  size_t cache; // bytes of decoded index pages; 0 = default
};

class PunchOrders : public PunchTable, public ::testing::WithParamInterface<Use> {
protected:
  void reopen(OpenMode mode) {
    table.reset();
    table = mustOpen(path, mode);
    table->setIndexCacheLimit(GetParam().cache);
  }
};

// Shared use writes the bag at every change; exclusive use keeps pages in
// memory, and a small cache makes them go to disk and come back throughout.
INSTANTIATE_TEST_SUITE_P(Uses, PunchOrders,
                         ::testing::Values(Use{"Shared", OpenMode::Shared, 0},
                                           Use{"ExclusiveSmallCache", OpenMode::Exclusive, 64 * 1024}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_P(PunchOrders, OrdersFollowAppendsWritesDeletesAndReopening) {
  reopen(GetParam().mode);
  for (int i = 0; i < 1200; ++i)
    appendRow();
  buildOrders(GetParam().mode, GetParam().cache);
  expectOrdersMatch("after building");

  // Changes through an order, so the current entry moves under the cursor.
  ASSERT_TRUE(table->selectOrder("okcodd"));
  for (int step = 0; step < 2500; ++step) {
    unsigned what = rng() % 10;
    if (what < 4) {
      appendRow();
    } else if (what < 8) {
      uint32_t r = 1 + rng() % static_cast<uint32_t>(rows.size());
      ASSERT_TRUE(table->goTo(r));
      Punch p = randomPunch();
      p.deleted = rows[r - 1].deleted;
      write(p);
      rows[r - 1] = p;
      if (rng() % 3 == 0)
        table->skip(rng() % 2 ? 1 : -1);
    } else {
      uint32_t r = 1 + rng() % static_cast<uint32_t>(rows.size());
      ASSERT_TRUE(table->goTo(r));
      { auto d = rows[r - 1].deleted ? table->recall() : table->deleteRecord(); ASSERT_TRUE(d.ok()) << d.text(); }
      rows[r - 1].deleted = !rows[r - 1].deleted;
    }
  }
  expectOrdersMatch("after changes");

  // Emptying a whole stretch of an order frees its leaves; the rest stays.
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].ok == "X" && rows[i].data.month() == 2) {
      ASSERT_TRUE(table->goTo(static_cast<uint32_t>(i + 1)));
      ASSERT_TRUE(table->putString("OK", "").ok());
      rows[i].ok = "";
    }
  }
  expectOrdersMatch("after clearing a stretch", false);

  // Every row to one side and back: whole subtrees empty out and refill.
  for (const char *mark : {"X", ""}) {
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_TRUE(table->goTo(static_cast<uint32_t>(i + 1)));
      ASSERT_TRUE(table->putString("OK", mark).ok());
      rows[i].ok = mark;
    }
    expectOrdersMatch(std::string("after marking every row \"") + mark + "\"", false);
  }

  reopen(GetParam().mode);
  ASSERT_TRUE(table->openBag(bag).ok()) << table->lastError();
  for (int i = 0; i < 300; ++i)
    appendRow();
  expectOrdersMatch("after reopening");

  // A walk of each order with deleted records hidden sees every live row once.
  size_t live = static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [](auto &p) { return !p.deleted; }));
  for (auto &o : kPunchOrders) {
    ASSERT_TRUE(table->selectOrder(o.tag));
    EXPECT_EQ(table->orderKeyCount(), live) << o.tag;
    size_t back = 0;
    for (table->goBottom(); !table->eof() && !table->bof(); table->skip(-1))
      ++back;
    EXPECT_EQ(back, live) << o.tag;
  }

  // Pack drops the deleted rows and rebuilds every order.
  reopen(OpenMode::Exclusive);
  ASSERT_TRUE(table->openBag(bag).ok());
  ASSERT_TRUE(table->pack().ok()) << table->lastError();
  rows.erase(std::remove_if(rows.begin(), rows.end(), [](auto &p) { return p.deleted; }), rows.end());
  expectOrdersMatch("after pack");

  // Zap empties the table and every order, which then fill again.
  ASSERT_TRUE(table->zap().ok()) << table->lastError();
  rows.clear();
  EXPECT_EQ(table->orderEntries("CODATA").size(), 0u);
  for (int i = 0; i < 40; ++i)
    appendRow();
  expectOrdersMatch("after zap");
}

// ---- navigation ---------------------------------------------------------------------

class Navigation : public PunchTable {
protected:
  void SetUp() override {
    PunchTable::SetUp();
    // cod, day, time, ok, department
    struct R {
      const char *cod;
      int day;
      const char *ora, *ok, *rep;
    } rs[] = {{"0000000001", 2, "08:00:00", "", "UFFICIO"},   {"0000000002", 1, "08:01:00", "X", "MAGAZZINO"},
              {"0000000001", 1, "12:00:00", "X", "UFFICIO"},  {"0000000001", 1, "08:00:00", "", "UFFICIO"},
              {"0000000003", 3, "17:30", "", "MAGAZZINO"},      {"0000000001", 2, "17:00:00", "", "UFFICIO"},
              {"0000000002", 2, "08:02:00", "", "MAGAZZINO"}, {"0000000010", 1, "09:00:00", "", "UFFICIO"}};
    for (auto &r : rs) {
      ASSERT_TRUE(table->append().ok());
      Punch p{r.cod, "Nome " + std::string(r.cod).substr(8), r.ora, r.ok, r.rep, Date::fromYmd(2024, 3, r.day)};
      write(p);
      rows.push_back(p);
    }
    buildOrders(OpenMode::Shared);
  }

  std::vector<uint32_t> walk() {
    std::vector<uint32_t> out;
    for (table->goTop(); !table->eof(); table->skip())
      out.push_back(table->recNo());
    return out;
  }
};

TEST_F(Navigation, PrefixSeeksFindTheFirstMatchingKeyOrStopAtTheEnd) {
  ASSERT_TRUE(table->selectOrder("CODATA"));
  struct Case {
    const char *prefix;
    bool found;
    uint32_t rec;
  } cases[] = {
      {"0000000001", true, 4},                 // badge 1, first day, first time
      {"000000000120240302", true, 1},         // badge 1 on the 2nd
      {"000000000120240302170000", false, 0},  // the time has colons: no such key
      {"000000000120240302" "17:00:00", true, 6},
      {"00000000", true, 4},                   // a shorter value matches by prefix
      {"0000000004", false, 0},
      {"0000000010", true, 8},
      {"1", false, 0},
      {"", true, 4},
      {"0000000003202403031730", false, 0},
      {"0000000003202403031" "7:30", true, 5},   // a time of five characters
  };
  for (auto &c : cases) {
    EXPECT_EQ(table->seek(c.prefix), c.found) << c.prefix;
    if (c.found) {
      EXPECT_EQ(table->recNo(), c.rec) << c.prefix;
    } else {
      EXPECT_TRUE(table->eof()) << c.prefix;
      EXPECT_EQ(table->recNo(), 9u) << c.prefix;
      EXPECT_EQ(table->getString("COD"), std::string(10, ' '));
    }
  }
  // A seek passes over deleted rows with the prefix, and fails when only
  // deleted ones have it.
  ASSERT_TRUE(table->goTo(4));
  ASSERT_TRUE(table->deleteRecord().ok());
  ASSERT_TRUE(table->seek("0000000001"));
  EXPECT_EQ(table->recNo(), 3u);
  ASSERT_TRUE(table->goTo(8));
  ASSERT_TRUE(table->deleteRecord().ok());
  EXPECT_FALSE(table->seek("0000000010"));
  EXPECT_TRUE(table->eof());
  // Without an order there is nothing to seek in.
  ASSERT_TRUE(table->selectOrder(size_t{0}));
  EXPECT_FALSE(table->seek("0000000001"));
}

TEST_F(Navigation, ScopesBoundTheWalkTheEndsAndTheCount) {
  ASSERT_TRUE(table->selectOrder("OKCODD"));
  // One employee's unconsumed punches in time order.
  table->setScope(" 0000000001", " 0000000001");
  EXPECT_EQ(walk(), (std::vector<uint32_t>{4, 1, 6}));
  EXPECT_EQ(table->orderKeyCount(), 3u);
  table->goBottom();
  EXPECT_EQ(table->recNo(), 6u);
  table->skip(-1);
  EXPECT_EQ(table->recNo(), 1u);
  table->skip(-5); // past the first: stays on it, BOF set
  EXPECT_TRUE(table->bof());
  EXPECT_FALSE(table->eof());
  EXPECT_EQ(table->recNo(), 4u);
  table->skip(10);
  EXPECT_TRUE(table->eof());
  table->skip(-1); // back from the end lands on the last in scope
  EXPECT_EQ(table->recNo(), 6u);
  // Seeks stay inside the scope.
  EXPECT_FALSE(table->seek(" 0000000002"));
  EXPECT_TRUE(table->seek(" 000000000120240302"));
  EXPECT_EQ(table->recNo(), 1u);

  // Consumed punches ("X" first), the newest at the bottom.
  table->setScope("X", "X");
  table->goBottom();
  EXPECT_EQ(table->recNo(), 2u);
  EXPECT_EQ(table->orderKeyCount(), 2u);
  // Top only, bottom only.
  table->setScope(" 0000000002", std::nullopt);
  EXPECT_EQ(walk(), (std::vector<uint32_t>{7, 5, 8, 3, 2}));
  table->setScope(std::nullopt, " 0000000001");
  EXPECT_EQ(walk(), (std::vector<uint32_t>{4, 1, 6}));
  table->goBottom();
  EXPECT_EQ(table->recNo(), 6u);
  // A scope nothing falls in.
  table->setScope("Z", "Z");
  table->goTop();
  EXPECT_TRUE(table->eof());
  EXPECT_EQ(table->orderKeyCount(), 0u);
  table->clearScope();
  EXPECT_EQ(table->orderKeyCount(), 8u);
}

TEST_F(Navigation, ADescendingOrderIsStoredAscendingAndWalkedBackwards) {
  using Entries = std::vector<std::pair<std::string, uint32_t>>;
  ASSERT_TRUE(table->selectOrder("giu"));
  // "X" rows first, then blank ones; departments descending; equal keys by
  // falling record number.
  EXPECT_EQ(walk(), (std::vector<uint32_t>{3, 2, 8, 6, 4, 1, 7, 5}));
  std::vector<uint32_t> back;
  for (table->goBottom(); !table->eof() && !table->bof(); table->skip(-1))
    back.push_back(table->recNo());
  EXPECT_EQ(back, (std::vector<uint32_t>{5, 7, 1, 4, 6, 8, 2, 3}));
  // Stored ascending, as the independent reader lists it; the flag is in the file.
  auto expectStored = [&](const Entries &ascending, const char *when) {
    EXPECT_EQ(indexDump(bag, "GIU"), ascending) << when;
    Entries walked;
    for (auto &[k, r] : table->orderEntries("GIU"))
      walked.emplace_back(rtrim(k), r);
    EXPECT_EQ(walked, Entries(ascending.rbegin(), ascending.rend())) << when;
  };
  expectStored({{" MAGAZZINO", 5}, {" MAGAZZINO", 7}, {" UFFICIO", 1}, {" UFFICIO", 4},
                {" UFFICIO", 6}, {" UFFICIO", 8}, {"XMAGAZZINO", 2}, {"XUFFICIO", 3}},
               "as built");
  {
    std::string err;
    auto raw = Bag::open(bag, {}, false, true, err);
    ASSERT_TRUE(raw) << err;
    ASSERT_NE(raw->tag("GIU"), nullptr);
    EXPECT_TRUE(raw->tag("GIU")->descending());
    EXPECT_FALSE(raw->tag("CODATA")->descending());
  }

  // Scopes are prefixes taken in the order's own direction.
  struct ScopeCase {
    std::optional<std::string> top, bottom;
    std::vector<uint32_t> rows;
  } scopes[] = {
      {" ", " ", {8, 6, 4, 1, 7, 5}},
      {"X", "X", {3, 2}},
      {" U", std::nullopt, {8, 6, 4, 1, 7, 5}},
      {"XM", std::nullopt, {2, 8, 6, 4, 1, 7, 5}},
      {std::nullopt, " U", {3, 2, 8, 6, 4, 1}},
      {"XM", " U", {2, 8, 6, 4, 1}},
      {" UFFICIO", " UFFICIO", {8, 6, 4, 1}},
      {" T", " N", {}}, // between two departments: nothing
      {"A", "B", {}},   // a top after the bottom in this direction
  };
  for (auto &c : scopes) {
    const std::string what = c.top.value_or("-") + "/" + c.bottom.value_or("-");
    table->setScope(c.top, c.bottom);
    EXPECT_EQ(walk(), c.rows) << what;
    EXPECT_EQ(table->orderKeyCount(), c.rows.size()) << what;
    table->goBottom();
    if (c.rows.empty()) {
      EXPECT_TRUE(table->eof()) << what;
      continue;
    }
    EXPECT_EQ(table->recNo(), c.rows.back()) << what;
    table->skip(-100); // back past the first: stays on it, BOF set
    EXPECT_TRUE(table->bof()) << what;
    EXPECT_EQ(table->recNo(), c.rows.front()) << what;
    table->skip(100);
    table->skip(-1); // back from the end lands on the last in scope
    EXPECT_EQ(table->recNo(), c.rows.back()) << what;
  }

  // A seek finds the first entry in the order's direction: among equal keys
  // the highest record.
  struct SeekCase {
    std::optional<std::string> scope;
    const char *prefix;
    uint32_t rec; // 0: not found
  } seeks[] = {
      {std::nullopt, " MAG", 7},     {std::nullopt, " UFFICIO", 8}, {std::nullopt, "X", 3},
      {std::nullopt, "XMAGAZZINO", 2}, {std::nullopt, "", 3},       {std::nullopt, " P", 0},
      {std::nullopt, "Y", 0},        {std::nullopt, " A", 0},       {" ", "X", 0},
      {" ", " U", 8},                {" ", " M", 7},                {"X", " U", 0},
  };
  for (auto &c : seeks) {
    const std::string what = c.scope.value_or("-") + " seek '" + c.prefix + "'";
    table->setScope(c.scope, c.scope);
    EXPECT_EQ(table->seek(c.prefix), c.rec != 0) << what;
    if (c.rec != 0)
      EXPECT_EQ(table->recNo(), c.rec) << what;
    else
      EXPECT_TRUE(table->eof()) << what;
  }
  table->clearScope();

  // Changes keep it ascending in the file and backwards in the walk.
  ASSERT_TRUE(table->append().ok());
  ASSERT_TRUE(table->putString("REPARTO", "MAGAZZINO").ok());
  ASSERT_TRUE(table->goTo(6));
  ASSERT_TRUE(table->putString("OK", "X").ok());
  ASSERT_TRUE(table->goTo(2));
  ASSERT_TRUE(table->deleteRecord().ok());
  ASSERT_TRUE(table->commit().ok());
  EXPECT_EQ(walk(), (std::vector<uint32_t>{6, 3, 8, 4, 1, 9, 7, 5}));
  expectStored({{" MAGAZZINO", 5}, {" MAGAZZINO", 7}, {" MAGAZZINO", 9}, {" UFFICIO", 1},
                {" UFFICIO", 4}, {" UFFICIO", 8}, {"XMAGAZZINO", 2}, {"XUFFICIO", 3},
                {"XUFFICIO", 6}},
               "after changes");
  EXPECT_TRUE(table->seek(" MAGAZZINO"));
  EXPECT_EQ(table->recNo(), 9u);
}

TEST_F(Navigation, OrdersAreChosenByTagWithoutRegardToCaseOrByNumber) {
  EXPECT_TRUE(table->selectOrder("CoDaTa"));
  EXPECT_EQ(table->currentOrder(), "CODATA");
  EXPECT_FALSE(table->selectOrder("NONCE"));
  EXPECT_TRUE(table->selectOrder(size_t{1}));
  EXPECT_EQ(table->currentOrder(), "DATA");
  EXPECT_FALSE(table->selectOrder(size_t{99}));
  EXPECT_TRUE(table->selectOrder(size_t{0}));
  EXPECT_EQ(walk(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(table->orderCount(), kPunchOrders.size());
  EXPECT_EQ(table->orderName(2), "CODATA");
}

TEST_F(Navigation, FilterAndLocateSeeOnlyWhatThePredicatePasses) {
  ASSERT_TRUE(table->selectOrder("DATA"));
  table->setFilter([](const Table &t) { return RTrim(t.getString("REPARTO")) == "MAGAZZINO"; });
  EXPECT_EQ(walk(), (std::vector<uint32_t>{2, 7, 5}));
  EXPECT_TRUE(table->locate([](const Table &t) { return t.getString("ORA") == "08:02:00"; }));
  EXPECT_EQ(table->recNo(), 7u);
  EXPECT_FALSE(table->locate([](const Table &t) { return t.getString("ORA") == "08:00:00"; }));
  EXPECT_TRUE(table->eof());
  table->clearFilter();
  EXPECT_EQ(table->orderKeyCount(), 8u);
}

struct Recorder : TableObserver {
  std::vector<TableEvent> events;
  void tableNotify(Table &, TableEvent e) override { events.push_back(e); }
};

TEST_F(Navigation, ObserversHearMovesAndChangesUnlessSuspended) {
  Recorder r;
  table->attach(&r);
  table->goTop();
  ASSERT_TRUE(table->putString("TER", "T1").ok());
  ASSERT_TRUE(table->append().ok());
  EXPECT_EQ(r.events, (std::vector<TableEvent>{TableEvent::Moved, TableEvent::Changed, TableEvent::Appended}));
  r.events.clear();
  table->suspendNotifications();
  table->skip(1);
  table->goBottom();
  EXPECT_TRUE(r.events.empty());
  table->resumeNotifications();
  EXPECT_EQ(r.events, (std::vector<TableEvent>{TableEvent::Reset}));
  table->detach(&r);
  table->skip(1);
  EXPECT_EQ(r.events.size(), 1u);
}

TEST_F(Navigation, CreatingAnOrderReportsProgressAndNeedsTheTableAlone) {
  EXPECT_FALSE(table->createOrder({"TER", true, "TER", ""}).ok());
  EXPECT_FALSE(table->createBag(dir.path("altro.cdx")).ok());
  table.reset();
  table = mustOpen(path, OpenMode::Exclusive);
  ASSERT_TRUE(table->openBag(bag).ok());
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  ASSERT_TRUE(table->createOrder({"TER", true, "TER", ""}, [&](uint32_t d, uint32_t t) { calls.emplace_back(d, t); }, 3).ok());
  EXPECT_EQ(calls, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 8}, {6, 8}, {8, 8}}));
  EXPECT_FALSE(table->createOrder({"BAD", true, "TER + NIENTE", ""}).ok());
  EXPECT_FALSE(table->createOrder({"COND", true, "TER", "OK = 'X'"}).ok());
  EXPECT_TRUE(table->selectOrder("ter"));
}

} // namespace
