#include "lookups_fixture.h"

#include "platform/xbase.h"
#include "shell/lookups/Lookups.h"

#include <filesystem>

using namespace vdz;
using namespace vdz::tables;

namespace {

std::string name35(const char *n) { return PadR(n, 35); }

// Beside the demo staff: operators whose names begin like each other, a
// department whose name begins like another, employees linked to operators.
class Lookups : public DemoDataFolder {
protected:
  void SetUp() override {
    DemoDataFolder::SetUp();
    OPER o(tableFolders());
    add(o, {{"OPERATORE", "ANNAMARIA"}, {"COD", " 1"}, {"RT", "C"}});
    add(o, {{"OPERATORE", "ANNA"}, {"COD", " 2"}, {"RT", "M"}});
    add(o, {{"OPERATORE", "LUCA"}, {"COD", " 3"}, {"RT", "C"}});
    add(o, {{"OPERATORE", "STRANO"}, {"COD", " 4"}, {"RT", "X"}});
    MACCOP m(tableFolders());
    add(m, {{"NOME", "VERDI ANNA"}, {"COD", "100"}, {"REPARTO", "PROD"}, {"OPERATORE", "ANNA"}});
    add(m, {{"NOME", "NERI LUCA"}, {"COD", "2001"}, {"REPARTO", "PRODUZIONE"}, {"OPERATORE", "LUCA"},
            {"DITTA", "EDILIZIA ALPINA SRL"}, {"CODCO", " 2"}});
    add(m, {{"NOME", "BLU MARIA"}, {"REPARTO", "MAGAZZINO"}, {"OPERATORE", "ANNAMARIA"}});
    add(o, {{"OPERATORE", "SENZAREP"}, {"COD", " 5"}, {"RT", "C"}});
    add(m, {{"NOME", "GRIGI PIO"}, {"OPERATORE", "SENZAREP"}});
  }
};

TEST_F(Lookups, EmployeeListsBySelector) {
  struct Case {
    const char *level;
    const char *selector;
    std::vector<const char *> names; // without padding; "T" = the Tutti entry
  };
  const Case cases[] = {
      {"M", "", {"T", "BIANCHI LUCIA", "BLU MARIA", "COLOMBO ANDREA", "ESPOSITO NICOLÒ", "FERRARI GIULIA",
                 "GRIGI PIO", "NERI LUCA", "ROSSI MARIO", "VERDI ANNA"}},
      {"Z", "PRODUZIONE", {"T", "ESPOSITO NICOLÒ", "NERI LUCA", "ROSSI MARIO"}},
      // a department whose name begins another's lists only its own staff
      {"M", "PROD", {"T", "VERDI ANNA"}},
      {"C", "MAGAZZINO", {"T", "BLU MARIA", "COLOMBO ANDREA", "FERRARI GIULIA"}},
      {"M", "NESSUNO", {"T"}},
      // department heads: by operator name, ANNA is a manager although
      // ANNAMARIA, whose name begins with hers, is a head
      // (BIANCHI LUCIA is the demonstration's own department head)
      {"M", "C", {"BLU MARIA", "BIANCHI LUCIA", "NERI LUCA", "GRIGI PIO"}},
      // a department head without a department sees nobody
      {"C", "", {}},
      {"C", "                         ", {}},
  };
  for (const auto &c : cases) {
    G().LIVOPER = c.level;
    std::vector<std::string> want;
    for (const char *n : c.names)
      want.push_back(std::string(n) == "T" ? std::string(kTuttiEntry) : name35(n));
    EXPECT_EQ(BOXADD(c.selector), want) << c.level << " '" << c.selector << "'";
  }
  EXPECT_EQ(std::string(kTuttiEntry).size(), 17u);
}

TEST_F(Lookups, EmployeeListsOfAnEmptyTable) {
  {
    MACCOP m(tableFolders());
    for (m.goTop(); !m.eof(); m.goTop())
      ASSERT_TRUE(m.deleteRecord().ok());
  }
  EXPECT_EQ(BOXADD(""), std::vector<std::string>{kTuttiEntry});
  EXPECT_EQ(BOXADD("PRODUZIONE"), std::vector<std::string>{kTuttiEntry});
  EXPECT_TRUE(BOXADD("C").empty());
  EXPECT_TRUE(REPADD("PRODUZIONE").empty());
}

TEST_F(Lookups, RightsOfAnOperatorByItsWholeName) {
  struct Case {
    const char *name;
    const char *description;
    const char *letter;
  };
  const Case cases[] = {
      {"ANNA", "Manager", "M"},          {"ANNAMARIA", "Caporeparto", "C"},
      {"LUCA           ", "Caporeparto", "C"}, // as stored in MACCOP.OPERATORE
      {"STRANO", "", "X"},               {"ANN", "", ""},
      {"", "", ""},                      {"NESSUNO", "", ""},
  };
  for (const auto &c : cases) {
    const Rights r = FGRANT(c.name);
    EXPECT_EQ(r.description, c.description) << c.name;
    EXPECT_EQ(r.letter, c.letter) << c.name;
  }
}

TEST_F(Lookups, EmployeeByBadgeCodeOrName) {
  struct Case {
    const char *code;
    const char *name;
    const char *found; // NOME, or nullptr for none
  };
  const Case cases[] = {
      {"1001", "", "ROSSI MARIO"},
      {"1001      ", "BIANCHI LUCIA", "ROSSI MARIO"}, // a code wins over the name
      {"", "BIANCHI LUCIA", "BIANCHI LUCIA"},
      {"   ", "NERI LUCA", "NERI LUCA"},
      {"10", "", nullptr},      // would reach "100" by prefix
      {"", "ROSSI", nullptr},   // the beginning of a name is no name
      {"", "", nullptr},        // nor is an empty one the first employee
      {"9999", "ROSSI MARIO", nullptr},
  };
  for (const auto &c : cases) {
    const EmployeeInfo e = INFOP(c.code, c.name);
    if (!c.found) {
      EXPECT_EQ(e.cod + e.nome + e.ditta + e.codco + e.reparto, std::string(10 + 35 + 35 + 2 + 25, ' '))
          << c.code << "/" << c.name;
      EXPECT_EQ(e.codco, "  ");
      continue;
    }
    EXPECT_EQ(e.nome, name35(c.found)) << c.code << "/" << c.name;
  }
  const EmployeeInfo luca = INFOP("2001", "");
  EXPECT_EQ(luca.cod, PadR("2001", 10));
  EXPECT_EQ(luca.ditta, PadR("EDILIZIA ALPINA SRL", 35));
  EXPECT_EQ(luca.codco, " 2");
  EXPECT_EQ(luca.reparto, PadR("PRODUZIONE", 25));
}

TEST_F(Lookups, DepartmentsAndLinkedEmployees) {
  EXPECT_EQ(ADDREP("FERRARI GIULIA"), PadR("MAGAZZINO", 25));
  EXPECT_EQ(ADDREP("FERRARI"), "");
  EXPECT_EQ(ADDREP(""), "");

  struct Case {
    const char *oper;
    std::string dept, name;
  };
  const Case cases[] = {
      {"LUCA", PadR("PRODUZIONE", 25), name35("NERI LUCA")},
      {"ANNAMARIA", PadR("MAGAZZINO", 25), name35("BLU MARIA")},
      {"ANNA", PadR("PROD", 25), name35("VERDI ANNA")},
      {"ANN", "", ""},
      // a head whose employee has no department gets no department at all
      {"SENZAREP", "", name35("GRIGI PIO")},
      {"amministratore", "", ""},
      // no operator name must not match the staff that have no operator
      {"", "", ""},
  };
  for (const auto &c : cases) {
    G().NOMEOPER = c.oper;
    EXPECT_EQ(CAPO2REP(), c.dept) << c.oper;
    EXPECT_EQ(OPER2ADD(), c.name) << c.oper;
  }

  EXPECT_EQ(REPADD("MAGAZZINO"),
            (std::vector<std::string>{name35("BLU MARIA"), name35("COLOMBO ANDREA"), name35("FERRARI GIULIA")}));
  EXPECT_EQ(REPADD("PROD"), std::vector<std::string>{name35("VERDI ANNA")});
  EXPECT_TRUE(REPADD("NESSUNO").empty());
}

TEST_F(Lookups, SpecialExitsAndJustifications) {
  APART a(tableFolders());
  add(a, {{"CODU", "0007"}, {"DESU", "Banca"}, {"RETR", true}});
  add(a, {{"CODU", "0003"}, {"DESU", "Posta"}});
  const auto exits = ACCPA();
  ASSERT_EQ(exits.size(), 3u);
  EXPECT_EQ(exits[0].codu, "0001");
  EXPECT_EQ(exits[0].desu, PadR("Visita Medica", 35));
  EXPECT_EQ(exits[1].codu, "0003");
  EXPECT_EQ(exits[2].codu, "0007");
  EXPECT_TRUE(exits[2].retr);
  EXPECT_FALSE(exits[1].retr);

  const std::pair<const char *, bool> auto_[] = {
      {"   1", true}, {"1", true}, {"   2", true}, {"   3", false}, {"   5", false}, {"99", false}, {"", false}};
  for (const auto &[code, fromContract] : auto_)
    EXPECT_EQ(AUTOGIUST(code), fromContract) << "'" << code << "'";

  CAAS caas(tableFolders());
  ASSERT_TRUE(caas.selectOrder("CODAS"));
  const std::pair<const char *, std::string> exp[] = {
      {"   2", PadR("MA", 10)}, {"   4", PadR("FS", 10)}, {"  77", "  77"}, {"", ""}};
  for (const auto &[code, want] : exp)
    EXPECT_EQ(EXPGIU(caas, code), want) << "'" << code << "'";
  // The server stays where the last seek put it.
  EXPECT_TRUE(caas.eof());
}

TEST_F(Lookups, DuplicateKeysOnTheCallersTable) {
  MACCOP m(tableFolders());
  ASSERT_TRUE(m.seek(name35("ROSSI MARIO")));
  const uint32_t rossi = m.recNo();
  ASSERT_TRUE(m.seek(name35("FERRARI GIULIA")));
  const uint32_t ferrari = m.recNo();
  ASSERT_TRUE(m.seek(name35("ROSSI MARIO")));

  struct Case {
    const char *value;
    bool anyRecord;
    uint32_t clash;
  };
  const Case cases[] = {
      {"ROSSI MARIO", false, 0},        // the record being edited keeps its own key
      {"ROSSI MARIO", true, rossi},     // a new record may not take it
      {"FERRARI GIULIA", false, ferrari},
      {"ROSSI", true, 0},               // the beginning of a key is no clash
      {"ROSSI MARIO ANTONIO", true, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CHECKDUPSTRING(&m, "NOME", c.value, c.anyRecord), c.clash) << c.value << " " << c.anyRecord;
  EXPECT_EQ(CHECKDUPSTRING(nullptr, "NOME", "ROSSI MARIO", true), 0u);
  EXPECT_EQ(CHECKDUPSTRING(&m, "NOSUCH", "ROSSI MARIO", true), 0u);

  // A row that already shares the key of the record being edited, later
  // in the order, is reported too.
  const uint32_t twin = add<MACCOP>({{"NOME", "ROSSI MARIO"}, {"COD", "1099"}});
  ASSERT_TRUE(m.goTo(rossi));
  EXPECT_EQ(CHECKDUPSTRING(&m, "NOME", "ROSSI MARIO", false), twin);
  // Badge codes through their own order.
  EXPECT_EQ(CHECKDUPSTRING(&m, "Cod", "1004", false), ferrari);
  EXPECT_EQ(CHECKDUPSTRING(&m, "Cod", "10", true), 0u); // "100" only begins with it
  MACCOP byCode(tableFolders());
  ASSERT_TRUE(byCode.selectOrder("COD") && byCode.seek(PadR("100", 10)));
  EXPECT_EQ(CHECKDUPSTRING(&m, "Cod", "100", true), byCode.recNo());
}

TEST_F(Lookups, DuplicateCheckLeavesTheCallersServerAsItWas) {
  MACCOP m(tableFolders());
  ASSERT_TRUE(m.selectOrder("Rep"));
  const std::string dept = PadR("MAGAZZINO", 25);
  m.setScope(dept, dept);
  m.setFilter([](const dbf::Table &row) { return row.getString("NOME").rfind("F", 0) != 0; });
  m.goTop();
  const uint32_t here = m.recNo();
  EXPECT_NE(CHECKDUPSTRING(&m, "NOME", "ROSSI MARIO", true), 0u);
  EXPECT_EQ(m.recNo(), here);
  EXPECT_EQ(m.currentOrder(), "REP");
  std::vector<std::string> seen;
  for (m.goTop(); !m.eof(); m.skip(1))
    seen.push_back(RTrim(m.get("NOME")));
  // Scope (MAGAZZINO) and filter (no names starting with F) still apply.
  EXPECT_EQ(seen, (std::vector<std::string>{"BLU MARIA", "COLOMBO ANDREA"}));
}

} // namespace
