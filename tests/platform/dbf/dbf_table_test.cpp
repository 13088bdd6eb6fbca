// Table files: fields, values that do not fit, deleted records, zap and pack,
// the header variant of an installed file, and the independent reader.
#include "platform/dbf/dbf_test_util.h"

#include "platform/textcodec.h"
#include "platform/xbase.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vdz;
using namespace vdz::dbf;
using namespace vdz::dbf::testing;

namespace {

const std::vector<FieldDef> kFields = {
    {"NOME", 'C', 12, 0}, {"ORE", 'N', 6, 2}, {"PAUS", 'N', 3, 0},
    {"DATA", 'D', 8, 0},  {"INANT", 'L', 1, 0},
};

class TableFile : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(createTable(path, kFields).ok()); }
  ScratchDir dir;
  std::string path = dir.path("prova.qmx");
};

TEST_F(TableFile, ValuesRoundTripThroughTheCodePage) {
  auto t = mustOpen(path);
  ASSERT_TRUE(t->append().ok());
  ASSERT_TRUE(t->putString("nome", "Però è così").ok()); // names are case-blind
  ASSERT_TRUE(t->putNumber("ORE", -12.345).ok());
  ASSERT_TRUE(t->putNumber("PAUS", 45).ok());
  ASSERT_TRUE(t->putDate("DATA", Date::fromYmd(2024, 2, 29)).ok());
  ASSERT_TRUE(t->putLogic("INANT", true).ok());
  ASSERT_TRUE(t->commit().ok());
  t.reset();

  // On disk: Windows-1252, numbers right-aligned, date as yyyymmdd, CR-less.
  std::string raw = readBytes(path);
  size_t head = 32 + 32 * kFields.size() + 1;
  EXPECT_EQ(raw.substr(head, 1 + 12 + 6 + 3 + 8 + 1),
            " " + textcodec::fromUtf8("Però è così ") + "-12.35 4520240229T");
  EXPECT_EQ(static_cast<unsigned char>(raw.back()), 0x1A);

  t = mustOpen(path, OpenMode::SharedReadOnly);
  EXPECT_EQ(t->getString("NOME"), "Però è così "); // trailing blanks as stored
  EXPECT_DOUBLE_EQ(t->getNumber("ORE"), -12.35);
  EXPECT_EQ(t->getNumberText(t->fieldIndex("PAUS")), " 45");
  EXPECT_EQ(t->getDate("DATA"), Date::fromYmd(2024, 2, 29));
  EXPECT_TRUE(t->getLogic("INANT"));
  EXPECT_FALSE(t->putString("NOME", "x").ok()); // read-only opening
}

TEST_F(TableFile, ValuesThatDoNotFitAreRefusedAndTheFieldKeepsItsValue) {
  auto t = mustOpen(path);
  ASSERT_TRUE(t->append().ok());
  ASSERT_TRUE(t->putString("NOME", "Prima").ok());
  ASSERT_TRUE(t->putNumber("ORE", 1.5).ok());
  ASSERT_TRUE(t->putNumber("PAUS", 7).ok());
  struct Case {
    const char *what;
    std::function<Status()> put;
    bool ok;
  } cases[] = {
      {"C one character too many", [&] { return t->putString("NOME", "ABCDEFGHIJKLM"); }, false},
      {"C exactly the width", [&] { return t->putString("NOME", "ABCDEFGHIJKL"); }, true},
      {"C accented, width in characters", [&] { return t->putString("NOME", "àèìòùàèìòùàè"); }, true},
      {"C blanks past the width carry nothing", [&] { return t->putString("NOME", "Prima              "); }, true},
      {"C not in the code page", [&] { return t->putString("NOME", "日本"); }, false},
      {"N(6,2) largest", [&] { return t->putNumber("ORE", 999.99); }, true},
      {"N(6,2) negative", [&] { return t->putNumber("ORE", -99.99); }, true},
      {"N(6,2) needs seven", [&] { return t->putNumber("ORE", 1000); }, false},
      {"N(6,2) rounds up past the width", [&] { return t->putNumber("ORE", 999.996); }, false},
      {"N(6,2) negative past the width", [&] { return t->putNumber("ORE", -999.99); }, false},
      {"N(3) largest", [&] { return t->putNumber("PAUS", 999); }, true},
      {"N(3) four digits", [&] { return t->putNumber("PAUS", 1000); }, false},
      {"N not a number", [&] { return t->putNumber("PAUS", std::nan("")); }, false},
      {"text into a number field", [&] { return t->putString("PAUS", "12"); }, false},
      {"number into a text field", [&] { return t->putNumber("NOME", 1); }, false},
      {"unknown field", [&] { return t->putString("NIENTE", "x"); }, false},
  };
  for (auto &c : cases) {
    std::string nome = t->getString("NOME"), ore = t->getNumberText(1), paus = t->getNumberText(2);
    Status s = c.put();
    EXPECT_EQ(s.ok(), c.ok) << c.what << ": " << s.text();
    if (!s.ok()) {
      EXPECT_FALSE(s.text().empty()) << c.what;
      EXPECT_EQ(t->getString("NOME"), nome) << c.what;
      EXPECT_EQ(t->getNumberText(1), ore) << c.what;
      EXPECT_EQ(t->getNumberText(2), paus) << c.what;
    }
  }
  EXPECT_EQ(t->getNumberText(1), "-99.99");
}

TEST_F(TableFile, AtTheEndEveryFieldReadsEmptyAndRefusesWrites) {
  auto t = mustOpen(path);
  ASSERT_TRUE(t->append().ok());
  ASSERT_TRUE(t->putString("NOME", "Rossi").ok());
  ASSERT_TRUE(t->putNumber("PAUS", 30).ok());
  ASSERT_TRUE(t->putDate("DATA", Date::fromYmd(2024, 5, 1)).ok());
  ASSERT_TRUE(t->putLogic("INANT", true).ok());
  t->skip(1);
  ASSERT_TRUE(t->eof());
  EXPECT_EQ(t->recNo(), 2u);
  EXPECT_EQ(t->getString("NOME"), std::string(12, ' '));
  EXPECT_EQ(t->getNumber("PAUS"), 0);
  EXPECT_TRUE(t->getDate("DATA").empty());
  EXPECT_FALSE(t->getLogic("INANT"));
  EXPECT_FALSE(t->putString("NOME", "x").ok());
  t->skip(-1);
  EXPECT_EQ(t->getString("NOME"), "Rossi       ");
}

TEST_F(TableFile, DeletedRecordsAreHiddenRecalledAndPackedAway) {
  auto t = mustOpen(path, OpenMode::Exclusive);
  for (const char *n : {"A", "B", "C", "D"}) {
    ASSERT_TRUE(t->append().ok());
    ASSERT_TRUE(t->putString("NOME", n).ok());
  }
  auto names = [&] {
    std::string s;
    for (t->goTop(); !t->eof(); t->skip())
      s += RTrim(t->getString("NOME"));
    return s;
  };
  ASSERT_TRUE(t->goTo(2));
  ASSERT_TRUE(t->deleteRecord().ok());
  ASSERT_TRUE(t->goTo(4));
  ASSERT_TRUE(t->deleteRecord().ok());
  EXPECT_EQ(names(), "AC");
  t->goBottom();
  EXPECT_EQ(RTrim(t->getString("NOME")), "C");
  // A deleted record is still reachable by number, and can be recalled.
  ASSERT_TRUE(t->goTo(2));
  EXPECT_TRUE(t->deleted());
  ASSERT_TRUE(t->recall().ok());
  EXPECT_EQ(names(), "ABC");
  ASSERT_TRUE(t->pack().ok());
  EXPECT_EQ(t->recCount(), 3u);
  EXPECT_EQ(names(), "ABC");
  ASSERT_TRUE(t->zap().ok());
  EXPECT_EQ(t->recCount(), 0u);
  t->goTop();
  EXPECT_TRUE(t->eof());
  EXPECT_TRUE(t->bof());
  t.reset();
  EXPECT_EQ(readBytes(path).size(), 32 + 32 * kFields.size() + 1 + 1); // header + end mark
}

TEST_F(TableFile, RecordOrderPassesLongRunsOfDeletedRecords) {
  // Runs of deleted records longer and shorter than what is read at once,
  // at the start, in the middle and at the end; shown or not, filtered or not.
  constexpr int kRecords = 700;
  auto gone = [](int r) { return r <= 300 || (r >= 302 && r <= 560) || r == 600 || r >= 650; };
  {
    auto t = mustOpen(path, OpenMode::Exclusive);
    for (int r = 1; r <= kRecords; ++r) {
      ASSERT_TRUE(t->append().ok());
      ASSERT_TRUE(t->putString("NOME", std::to_string(r)).ok());
      if (gone(r)) {
        ASSERT_TRUE(t->deleteRecord().ok());
      }
    }
    ASSERT_TRUE(t->commit().ok());
  }
  struct Case {
    OpenMode mode;
    bool showDeleted, filtered;
  };
  for (const Case &c : {Case{OpenMode::Shared, false, false}, Case{OpenMode::SharedReadOnly, false, true},
                        Case{OpenMode::Shared, true, false}, Case{OpenMode::Exclusive, false, true}}) {
    SCOPED_TRACE(std::to_string(int(c.mode)) + (c.showDeleted ? " shown" : "") + (c.filtered ? " filtered" : ""));
    auto t = mustOpen(path, c.mode);
    t->setShowDeleted(c.showDeleted);
    auto odd = [](const Table &x) { return std::stoi(RTrim(x.getString("NOME"))) % 2 == 1; };
    if (c.filtered)
      t->setFilter(odd);
    std::vector<int> want, got;
    for (int r = 1; r <= kRecords; ++r)
      if ((c.showDeleted || !gone(r)) && (!c.filtered || r % 2 == 1))
        want.push_back(r);
    for (t->goTop(); !t->eof(); t->skip())
      got.push_back(int(t->recNo()));
    EXPECT_EQ(got, want);
  }
}

TEST_F(TableFile, ZapAndPackNeedTheTableAlone) {
  auto t = mustOpen(path);
  EXPECT_FALSE(t->zap().ok());
  EXPECT_FALSE(t->pack().ok());
}

TEST_F(TableFile, AnInstalledHeaderVariantIsKept) {
  std::string raw = readBytes(path);
  raw[0] = static_cast<char>(0xF5);  // another writer's version byte
  raw[28] = 0x01;                    // its table flags
  raw[29] = static_cast<char>(0x57); // and language byte
  writeBytes(path, raw);
  auto t = mustOpen(path);
  EXPECT_EQ(t->versionByte(), 0xF5);
  EXPECT_EQ(t->languageByte(), 0x57);
  ASSERT_TRUE(t->append().ok());
  ASSERT_TRUE(t->putString("NOME", "X").ok());
  ASSERT_TRUE(t->commit().ok());
  t.reset();
  raw = readBytes(path);
  EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0xF5);
  EXPECT_EQ(static_cast<unsigned char>(raw[28]), 0x01);
  EXPECT_EQ(static_cast<unsigned char>(raw[29]), 0x57);
  EXPECT_EQ(raw[4], 1); // one record counted
}

TEST_F(TableFile, FieldsAreBoundByNameWhateverTheirPosition) {
  std::string other = dir.path("altro.qmx");
  ASSERT_TRUE(createTable(other, {{"INANT", 'L', 1, 0}, {"DATA", 'D', 8, 0}, {"NOME", 'C', 20, 0}}).ok());
  auto t = mustOpen(other);
  EXPECT_EQ(t->fieldIndex("nome"), 2);
  EXPECT_EQ(t->field(2).width, 20);
  EXPECT_EQ(t->fieldIndex("ORE"), -1);
  ASSERT_TRUE(t->append().ok());
  EXPECT_TRUE(t->putString("NOME", std::string(20, 'x')).ok()); // the file's width, not another table's
}

TEST_F(TableFile, TheIndependentReaderReadsWhatWeWrite) {
  auto t = mustOpen(path);
  struct Row {
    const char *nome;
    double ore;
    int paus;
    Date data;
    bool inant;
  } rows[] = {{"Bianchi", 7.5, 30, Date::fromYmd(2023, 12, 31), true},
              {"Verdi", 0, 0, Date(), false},
              {"Neri", -1.25, 999, Date::fromYmd(2000, 1, 1), false}};
  for (auto &r : rows) {
    ASSERT_TRUE(t->append().ok());
    ASSERT_TRUE(t->putString("NOME", r.nome).ok());
    ASSERT_TRUE(t->putNumber("ORE", r.ore).ok());
    ASSERT_TRUE(t->putNumber("PAUS", r.paus).ok());
    ASSERT_TRUE(t->putDate("DATA", r.data).ok());
    ASSERT_TRUE(t->putLogic("INANT", r.inant).ok());
  }
  ASSERT_TRUE(t->goTo(2));
  ASSERT_TRUE(t->deleteRecord().ok());
  ASSERT_TRUE(t->commit().ok());
  // The reader leaves the deleted row out and reads numbers as numbers.
  EXPECT_EQ(runCommand("dbf_dump --fs '|' '" + path + "'"),
            "Bianchi|7.5|30|20231231|1\n"
            "Neri|-1.25|999|20000101|0\n");
  std::string info = runCommand("dbf_dump --info '" + path + "'");
  EXPECT_NE(info.find("Num of records:\t3\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Version:\t0x03"), std::string::npos) << info;
}

TEST_F(TableFile, AnotherOpeningSeesAppendsAndChanges) {
  auto a = mustOpen(path);
  auto b = mustOpen(path);
  EXPECT_EQ(b->recCount(), 0u);
  ASSERT_TRUE(a->append().ok());
  ASSERT_TRUE(a->putString("NOME", "Nuovo").ok());
  ASSERT_TRUE(a->commit().ok());
  EXPECT_EQ(b->recCount(), 1u);
  b->goTop();
  ASSERT_FALSE(b->eof());
  EXPECT_EQ(RTrim(b->getString("NOME")), "Nuovo");
  ASSERT_TRUE(b->putString("NOME", "Cambiato").ok());
  ASSERT_TRUE(b->commit().ok());
  a->goTop();
  EXPECT_EQ(RTrim(a->getString("NOME")), "Cambiato");
}

TEST_F(TableFile, CreateRefusesBadDefinitions) {
  struct Case {
    FieldDef f;
  } cases[] = {{{"", 'C', 5, 0}},       {{"TROPPOLUNGO", 'C', 5, 0}}, {{"X", 'C', 0, 0}},
               {{"X", 'C', 255, 0}},    {{"X", 'D', 6, 0}},           {{"X", 'L', 2, 0}},
               {{"X", 'N', 21, 0}},     {{"X", 'N', 3, 2}},           {{"X", 'M', 10, 0}},
               {{"1X", 'C', 5, 0}}};
  for (auto &c : cases)
    EXPECT_FALSE(createTable(dir.path("bad.qmx"), {c.f}).ok()) << c.f.name << " " << c.f.type << c.f.width;
  EXPECT_FALSE(createTable(dir.path("bad.qmx"), {{"A", 'C', 1, 0}, {"a", 'C', 1, 0}}).ok());
  // An existing table is never overwritten.
  auto t = mustOpen(path);
  ASSERT_TRUE(t->append().ok());
  ASSERT_TRUE(t->commit().ok());
  t.reset();
  EXPECT_FALSE(createTable(path, kFields).ok());
  EXPECT_EQ(mustOpen(path)->recCount(), 1u);
}

} // namespace
