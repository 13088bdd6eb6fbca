#include "tables/TableDecls.h"
#include "tables/TableList.h"

#include <gtest/gtest.h>

using namespace vdz::tables;

namespace {

struct Expect {
  const char *name;
  const char *file;
  Folder folder;
  size_t fieldCount;
  int recordLength;
  const char *openOrder; // "" for tables without orders
  size_t orderCount;
};

// File, folder, layout size, record length and opening order of every table.
const Expect kTables[] = {
    {"COMMESSE", "COMMESSE.QMX", Folder::Archive, 9, 1 + 10 + 8 + 60 + 15 + 30 + 30 + 8 + 1 + 150, "PROT", 4},
    {"DITT", "DITT.qmx", Folder::Archive, 1, 36, "DITTA", 1},
    {"CANT", "CANT.QMX", Folder::Archive, 1, 26, "CANT", 1},
    {"LINPRO", "LINPRO.QMX", Folder::Archive, 1, 26, "LINEA", 1},
    {"REP", "rep.qmx", Folder::Archive, 2, 61, "REP", 1},
    {"CONTR", "CONTR.QMX", Folder::Archive, 59, 1 + 2 + 25 + 6 + 7 * (1 + 5 * 5 + 3) + 2 + 1 + 2 + 2 + 2 + 1 + 1, "CODCON", 3},
    {"RIT", "RIT.QMX", Folder::Archive, 3, 9, "CODCON", 1},
    {"MACCOP", "MACCOP.QMX", Folder::Archive, 21,
     1 + 10 + 35 + 20 + 20 + 35 + 20 + 7 + 6 + 12 + 100 + 40 + 2 + 30 + 12 + 4 + 64 + 2 + 9 + 35 + 15 + 25, "NOME", 7},
    {"OPER", "OPER.QMX", Folder::Archive, 4, 43, "", 0},
    {"ROVU", "ROVU.QMX", Folder::Archive, 19,
     1 + 10 + 35 + 12 + 60 + 30 + 30 + 35 + 15 + 8 + 5 + 5 + 4 + 2 + 35 + 8 + 8 + 35 + 5 + 25, "COD", 10},
    {"MOPERS", "MOPERS.QMX", Folder::Archive, 10, 1 + 10 + 35 + 10 + 4 + 8 + 8 + 2 + 4 + 1 + 25, "DATA", 6},
    {"REPIN", "REPIN.QMX", Folder::Archive, 7, 1 + 8 + 8 + 1 + 1 + 25 + 10 + 50, "", 0},
    {"CAAS", "CAAS.QMX", Folder::Archive, 10, 1 + 4 + 35 + 10 + 1 + 2 + 1 + 5 + 5 + 5 + 2, "CODAS", 4},
    {"APART", "APART.QMX", Folder::Archive, 3, 41, "COD", 2},
    {"FESTE", "FESTE.QMX", Folder::Archive, 2, 36, "DATA", 3},
    {"GUSES", "guses.qmx", Folder::Main, 5, 1 + 15 + 15 + 15 + 8 + 8, "", 0},
    {"LOCK", "lock.qmx", Folder::Archive, 7, 1 + 8 + 10 + 15 + 1 + 10 + 8 + 5, "FNEL", 1},
};

} // namespace

TEST(TableDecls, EveryTableHasItsFileFolderLayoutAndOpeningOrder) {
  ASSERT_EQ(allTables().size(), std::size(kTables));
  for (const auto &e : kTables) {
    const TableDecl *t = findTable(e.name);
    ASSERT_NE(t, nullptr) << e.name;
    EXPECT_EQ(t->fileName, e.file) << e.name;
    EXPECT_EQ(t->folder, e.folder) << e.name;
    EXPECT_EQ(t->fields.size(), e.fieldCount) << e.name;
    EXPECT_EQ(t->recordLength(), e.recordLength) << e.name;
    EXPECT_EQ(t->orders.size(), e.orderCount) << e.name;
    EXPECT_EQ(t->hasIndex() ? t->orders.front().tag : std::string(), e.openOrder) << e.name;
  }
}

TEST(TableDecls, OnlyTheCaasTipcoOrderDescends) {
  for (const auto &t : allTables())
    for (const auto &o : t.orders)
      EXPECT_EQ(o.ascending, !(t.name == "CAAS" && o.tag == "TIPCO")) << t.name << " " << o.tag;
}

TEST(TableDecls, FieldSpecsAndCaseBlindLookups) {
  const TableDecl *caas = findTable("caas");
  ASSERT_NE(caas, nullptr);
  const FieldSpec s = fieldSpec(*caas, *caas->field("intore1"));
  EXPECT_EQ(s.className, "CAAS_INTORE1");
  EXPECT_EQ(s.caption, "Intore1");
  EXPECT_EQ(s.helpContext, "CAAS_INTORE1");
  EXPECT_EQ(fieldSpec(*findTable("REP"), *findTable("REP")->field("CAPO")).helpContext, "rep_CAPO");
  EXPECT_EQ(fieldSpec(*findTable("LOCK"), *findTable("LOCK")->field("F")).helpContext, "lock_F");
  EXPECT_EQ(fieldSpec(*findTable("GUSES"), *findTable("GUSES")->field("OP")).helpContext, "GUSES_OP");
  EXPECT_EQ(findTable("GUSES")->label, "guses");
  EXPECT_NE(findTable("CONTR")->order("codcon"), nullptr);
  EXPECT_EQ(findTable("MOPERS")->order("nosuch"), nullptr);
}

TEST(TableList, SixteenRowsInOrderWithoutTheSessionTable) {
  const auto list = FILEAPP();
  const char *names[] = {"lock", "oper", "repin", "maccop", "commesse", "rovu", "mopers", "cant",
                         "ditt", "linpro", "contr", "rit", "caas", "apart", "feste", "rep"};
  ASSERT_EQ(list.size(), std::size(names));
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].name, names[i]);
    EXPECT_EQ(list[i].hasIndex, list[i].name != "oper" && list[i].name != "repin");
    EXPECT_FALSE(list[i].hasMemo);
    EXPECT_TRUE(list[i].folder.empty());
    // Every row names a declared table whose bag matches the flag.
    ASSERT_NE(findTable(list[i].name), nullptr);
    EXPECT_EQ(findTable(list[i].name)->hasIndex(), list[i].hasIndex);
  }
  auto changed = FILEAPP();
  changed[0].name = "x";
  EXPECT_EQ(FILEAPP()[0].name, "lock");
}
