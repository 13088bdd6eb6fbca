// The one-field code tables (companies, sites, production lines): entries
// as stored, whole-value duplicates, deletes under the row's lock, failed
// writes that leave nothing.
#include "registry/CodeTables.h"

#include "rules/codes_checks.h"

#include <gtest/gtest.h>

using namespace vdz;
namespace vt = vdz::testing;
using Kind = outside::MessageRecorder::Kind;

namespace {

class CodeTables : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(data.create(), ""); }
  vt::CodesData data;
};

} // namespace

TEST_F(CodeTables, Entries) {
  for (const CodeTableMember *m : {&kDitte, &kCantieri, &kLinee}) {
    auto t = openCodeTable(*m);
    ASSERT_TRUE(t->isOpen()) << m->table;
    struct Case {
      const char *typed;
      bool added;
    };
    for (const Case &c : {Case{" acme", true}, Case{"ACME", false}, Case{"AC", true}, Case{"ACMEX", true},
                          Case{"   ", false}, Case{"", false}}) {
      data.messages.clear();
      EXPECT_EQ(CODETABLE_SALVA(nullptr, *t, *m, c.typed), c.added) << m->table << " " << c.typed;
      const bool refused = !c.added && !AllTrim(c.typed).empty();
      const std::vector<std::string> want = refused ? std::vector<std::string>{m->present} : std::vector<std::string>{};
      EXPECT_EQ(data.messages.texts(Kind::Error), want) << m->table << " " << c.typed;
      if (refused) {
        EXPECT_EQ(RTrim(t->get(m->field)), "ACME") << "the table stands on the entry found";
      }
    }
    EXPECT_EQ(vt::tableRows(m->table, m->field, {m->field}), (std::vector<std::string>{"AC", "ACME", "ACMEX"}));
  }
  // Only the first 25 characters are an entry, also in the wider DITTA.
  auto t = openCodeTable(kDitte);
  EXPECT_TRUE(CODETABLE_SALVA(nullptr, *t, kDitte, std::string(30, 'z')));
  EXPECT_EQ(vt::tableRows("DITT", "DITTA", {"DITTA"}).back(), std::string(25, 'Z'));
}

TEST_F(CodeTables, DeletesUnderTheRowLock) {
  const vt::DeleteCase cases[] = {
      {"DITT", "DITTA", {{{"DITTA", "ACME"}}, {{"DITTA", "BETA"}}},
       [](tables::TableServer &t) { return CODETABLE_ELIMINA(nullptr, t, kDitte); },
       "Questa Ditta sarà cancellata,\r\rconfermi?", {"ACME"}, "ACME"},
      {"CANT", "CANT", {{{"CANT", "PISA"}}, {{"CANT", "ROMA"}}},
       [](tables::TableServer &t) { return CODETABLE_ELIMINA(nullptr, t, kCantieri); },
       "Questa sede sarà cancellata,\r\rconfermi?", {"PISA"}, "PISA"},
      {"LINPRO", "LINEA", {{{"LINEA", "L1"}}, {{"LINEA", "L2"}}},
       [](tables::TableServer &t) { return CODETABLE_ELIMINA(nullptr, t, kLinee); },
       "Questa Linea di produzione sarà cancellata,\r\rconfermi?", {"L1"}, "L1"},
  };
  for (const vt::DeleteCase &c : cases)
    vt::checkDelete(data, c);
}

TEST_F(CodeTables, FailedWritesLeaveNothing) {
  {
    tables::DITT d(tableFolders());
    ASSERT_EQ(vt::addTextRow(d, {{"DITTA", "ACME"}}), "");
  }
  vt::checkFailedWrite(data, "DITT", "ditt", "DITTA",
                       [](tables::TableServer &t) { EXPECT_FALSE(CODETABLE_SALVA(nullptr, t, kDitte, "beta")); });
  vt::checkFailedWrite(data, "DITT", "ditt", "DITTA",
                       [](tables::TableServer &t) { EXPECT_FALSE(CODETABLE_ELIMINA(nullptr, t, kDitte)); });
}
