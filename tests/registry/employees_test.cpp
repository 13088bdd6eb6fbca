// The employee rules without windows: the save's checks and stored forms,
// the photo paths, the deletion under its lock and the badge selection.
#include "registry/Badges.h"
#include "registry/EmployeeForm.h"
#include "registry/EmployeePhotos.h"
#include "registry/Employees.h"

#include "platform/dbf/file.h"
#include "platform/fsutil.h"
#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "support/data_folder.h"
#include "support/dbf_files.h"
#include "support/message_recorder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <strings.h>

using namespace vdz;
namespace vt = vdz::testing;
using Kind = outside::MessageRecorder::Kind;

namespace {

class Employees : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(folder.create(true), "");
    vt::actAs("TESTER", "PC1");
    G().LIVOPER = "Z";
  }
  void TearDown() override { dbf::setFaultHook({}); }

  // NOME|COD|MATR|QUALIF|REPARTO|FOTO|OPERATORE of every live employee, in name order.
  std::vector<std::string> rows() {
    tables::MACCOP t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    EXPECT_TRUE(t.selectOrder("NOME"));
    std::vector<std::string> out;
    for (t.goTop(); !t.eof(); t.skip(1))
      out.push_back(RTrim(t.get("NOME")) + "|" + RTrim(t.get("COD")) + "|" + t.get("MATR") + "|" +
                    RTrim(t.get("QUALIF")) + "|" + RTrim(t.get("REPARTO")) + "|" + RTrim(t.get("FOTO")) + "|" +
                    RTrim(t.get("OPERATORE")));
    return out;
  }
  static EmployeeEntries typed(std::string cognome, std::string nome, std::string cod = {}) {
    EmployeeEntries e;
    e.cognome = std::move(cognome);
    e.nome = std::move(nome);
    e.cod = std::move(cod);
    e.codco = " 1";
    return e;
  }
  // The server standing on the employee of that name.
  static void standOn(tables::MACCOP &m, const std::string &name) {
    ASSERT_TRUE(m.selectOrder("NOME"));
    ASSERT_TRUE(m.seek(name)) << name;
  }

  vt::ScratchDataFolder folder;
  outside::ScopedRecorder messages;
};

TEST_F(Employees, SaveChecksInOrderAndStoredForms) {
  tables::MACCOP m(tableFolders());
  standOn(m, "FERRARI GIULIA");
  struct Case {
    const char *what;
    EmployeeEntries e;
    EmployeeSaveResult::Kind kind;
    std::string error; // "" none
  };
  EmployeeEntries noContract = typed("VERDI", "ANNA");
  noContract.codco.clear();
  EmployeeEntries sameCode = typed("NERI", "ELSA", "1004"); // the current employee's code, new row
  EmployeeEntries takenOperator = typed("NERI", "ELSA", "2001");
  takenOperator.oper = "BIANCHI";
  using K = EmployeeSaveResult::Kind;
  const Case cases[] = {
      {"no surname", typed("  ", "ANNA"), K::Nothing, ""},
      {"no first name", typed("VERDI", ""), K::Nothing, ""},
      {"no contract", noContract, K::Nothing, ""},
      {"same name", typed(" ROSSI ", " MARIO"), K::Refused, "Nominativo già inserito !"},
      {"code of the current row", sameCode, K::Refused, "Il codice è già assegnato ad un altro addetto !"},
      {"operator linked elsewhere", takenOperator, K::Refused,
       "L'operatore 'BIANCHI' è già stato abbinato \rad un altro addetto !"},
  };
  const std::vector<std::string> before = rows();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    const EmployeeSaveResult r = saveEmployee(nullptr, m, c.e);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.focusOperator, std::string(c.what) == "operator linked elsewhere");
    EXPECT_EQ(messages.texts(Kind::Error), c.error.empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{c.error});
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(RTrim(m.get("NOME")), "FERRARI GIULIA"); // the list did not move
  }

  // A name that only begins like a stored one is another name; blanks go,
  // MATR right-aligned in 9, QUALIF kept.
  EmployeeEntries e = typed("  ROSSI ", " MARIONE ", " 123");
  e.matr = " 123 ";
  e.qualif = " Operaio";
  e.reparto = PadR("PRODUZIONE", 25);
  e.foto = "2016\\x.jpg";
  e.linked = true;
  e.oper = "ROSSI";
  const EmployeeSaveResult saved = saveEmployee(nullptr, m, e);
  ASSERT_TRUE(saved.saved()) << (messages.entries().empty() ? "" : messages.entries().back().text);
  ASSERT_TRUE(m.goTo(saved.recno));
  EXPECT_EQ(m.get("NOME"), PadR("ROSSI MARIONE", 35));
  EXPECT_EQ(m.get("COGNO"), PadR("ROSSI", 20));
  EXPECT_EQ(m.get("ENOME"), PadR("MARIONE", 20));
  EXPECT_EQ(m.get("MATR"), "      123");
  EXPECT_EQ(m.get("QUALIF"), PadR("Operaio", 20));
  EXPECT_EQ(RTrim(m.get("OPERATORE")), "ROSSI");
  // The lock the save took on the new row is given back.
  vt::actAs("ALTRO", "PC2");
  EXPECT_EQ(outside::BRec(*m.engine(), saved.recno, 5, "test"), "");
  EXPECT_TRUE(outside::URec(*m.engine(), saved.recno));
  vt::actAs("TESTER", "PC1");

  // Names are compared whole: one that a stored name merely begins with is
  // another employee.
  ASSERT_TRUE(saveEmployee(nullptr, m, typed("ROSSI", "MARI")).saved());

  // The independent reader sees what was written.
  if (dbf::testing::runCommand("command -v dbf_dump").empty())
    GTEST_SKIP() << "dbf_dump not installed";
  const std::string dump = dbf::testing::runCommand("dbf_dump --fs '|' '" + fsutil::resolve(m.CDBFPATH(), "maccop.qmx") + "' 2>&1");
  EXPECT_NE(dump.find("|      123|"), std::string::npos) << dump;
  EXPECT_NE(dump.find("2016\\x.jpg"), std::string::npos) << dump;
}

TEST_F(Employees, ChangeKeepsOwnCodeUnlinksAndRefusesAnothersCode) {
  tables::MACCOP m(tableFolders());
  standOn(m, "BIANCHI LUCIA");
  EmployeeEntries e = loadEmployee(m);
  EXPECT_EQ(e.oper, "BIANCHI");
  EXPECT_TRUE(e.linked);
  e.cod = "1003"; // ESPOSITO's
  EXPECT_EQ(saveEmployee(nullptr, m, e).kind, EmployeeSaveResult::Kind::Refused);
  EXPECT_EQ(messages.texts(Kind::Error),
            std::vector<std::string>{"Il codice è già assegnato ad un altro addetto !"});
  e = loadEmployee(m);
  e.linked = false; // the combo keeps its text; the link goes
  e.foto.clear();   // an empty photo edit keeps the stored photo
  {
    ASSERT_TRUE(m.put("FOTO", "a.jpg").ok());
    ASSERT_TRUE(m.commit().ok());
  }
  ASSERT_TRUE(saveEmployee(nullptr, m, e).saved());
  EXPECT_EQ(rows()[0], "BIANCHI LUCIA|1002|      102||AMMINISTRAZIONE|a.jpg|");
}

TEST_F(Employees, FailedWriteLeavesTableAsBefore) {
  tables::MACCOP m(tableFolders());
  standOn(m, "COLOMBO ANDREA");
  const std::vector<std::string> before = rows();
  // Every write of the employee table's files fails in turn, from the first
  // on, until the save gets through whole.
  bool savedAtLast = false;
  for (int failAt = 1; failAt < 60 && !savedAtLast; ++failAt) {
    SCOPED_TRACE(failAt);
    messages.clear();
    int writes = 0;
    dbf::setFaultHook([&](dbf::IoKind kind, const std::string &path) {
      const bool mine = path.find("maccop") != std::string::npos || path.find("MACCOP") != std::string::npos;
      return mine && kind != dbf::IoKind::Read && ++writes == failAt ? ENOSPC : 0;
    });
    const EmployeeSaveResult r = saveEmployee(nullptr, m, typed("VERDI", "ANNA", "3001"));
    dbf::setFaultHook({});
    if (r.saved()) {
      savedAtLast = true;
      EXPECT_EQ(rows().size(), before.size() + 1);
      break;
    }
    EXPECT_EQ(r.kind, EmployeeSaveResult::Kind::Failed);
    ASSERT_EQ(messages.texts(Kind::Error).size(), 1u);
    EXPECT_EQ(messages.texts(Kind::Error)[0].rfind("Impossibile salvare l'addetto: ", 0), 0u);
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(RTrim(m.get("NOME")), "COLOMBO ANDREA");
  }
  EXPECT_TRUE(savedAtLast);
}

TEST_F(Employees, DeleteAsksTakesTheLockAndNamesTheHolder) {
  tables::MACCOP m(tableFolders());
  standOn(m, "ESPOSITO NICOLÒ");
  const uint32_t held = m.recNo();
  // Another operator on another workstation has the employee open.
  vt::actAs("ALTRO", "PC2");
  ASSERT_EQ(outside::BRec(*m.engine(), held, 5, "MAOPFORM:POSTINIT"), "");
  vt::actAs("TESTER", "PC1");
  messages.answer(true);
  EXPECT_FALSE(deleteEmployee(nullptr, m));
  EXPECT_EQ(messages.texts(Kind::Warning),
            std::vector<std::string>{"L'addetto ESPOSITO NICOLÒ è occupato dall'utente ALTRO."});
  EXPECT_EQ(rows().size(), 5u);
  vt::actAs("ALTRO", "PC2");
  ASSERT_TRUE(outside::URec(*m.engine(), held));
  vt::actAs("TESTER", "PC1");

  // No: nothing happens. Yes: gone, the list on its first row, no lock left.
  messages.clear();
  messages.answer(false);
  EXPECT_FALSE(deleteEmployee(nullptr, m));
  EXPECT_EQ(messages.texts(Kind::Conferma), std::vector<std::string>{"Questo addetto sarà cancellato,\rconfermi?"});
  messages.answer(true);
  EXPECT_TRUE(deleteEmployee(nullptr, m));
  EXPECT_EQ(rows().size(), 4u);
  EXPECT_EQ(RTrim(m.get("NOME")), "BIANCHI LUCIA");
  vt::actAs("ALTRO", "PC2");
  EXPECT_EQ(outside::BRec(*m.engine(), held, 5, "test"), "");
  EXPECT_TRUE(outside::URec(*m.engine(), held));
}

TEST_F(Employees, FailedDeleteLeavesTheEmployee) {
  tables::MACCOP m(tableFolders());
  standOn(m, "FERRARI GIULIA");
  const std::vector<std::string> before = rows();
  bool deletedAtLast = false;
  for (int failAt = 1; failAt < 40 && !deletedAtLast; ++failAt) {
    SCOPED_TRACE(failAt);
    messages.clear();
    messages.answer(true);
    int writes = 0;
    dbf::setFaultHook([&](dbf::IoKind kind, const std::string &path) {
      const bool mine = path.find("maccop") != std::string::npos || path.find("MACCOP") != std::string::npos;
      return mine && kind != dbf::IoKind::Read && ++writes == failAt ? ENOSPC : 0;
    });
    const bool deleted = deleteEmployee(nullptr, m);
    dbf::setFaultHook({});
    if (deleted) {
      deletedAtLast = true;
      EXPECT_EQ(rows().size(), before.size() - 1);
      break;
    }
    ASSERT_EQ(messages.texts(Kind::Error).size(), 1u);
    EXPECT_EQ(messages.texts(Kind::Error)[0].rfind("Impossibile cancellare l'addetto: ", 0), 0u);
    EXPECT_EQ(rows(), before);
    standOn(m, "FERRARI GIULIA");
  }
  EXPECT_TRUE(deletedAtLast);
  // No lock of the failed runs is left behind.
  vt::actAs("ALTRO", "PC2");
  for (m.goTop(); !m.eof(); m.skip(1)) {
    EXPECT_EQ(outside::BRec(*m.engine(), m.recNo(), 5, "test"), "");
    EXPECT_TRUE(outside::URec(*m.engine(), m.recNo()));
  }
}

TEST_F(Employees, ChosenPhotosCheckedInOrder) {
  const std::string foto = G().DIRMAIN + "foto/";
  std::filesystem::create_directories(foto + "2016");
  std::filesystem::create_directories(foto + "a.b");
  const auto write = [](const std::string &path, size_t bytes) { std::ofstream(path) << std::string(bytes, 'x'); };
  write(foto + "x.jpg", 65000);
  write(foto + "big.jpg", 65001);
  write(foto + "X2.JPG", 10);
  write(foto + "x.jpeg", 10);
  write(foto + "a.b.jpg", 10);
  write(foto + "a.b/y.jpg", 10);
  write(foto + "2016/x.jpg", 10);
  write(G().DIRMAIN + "fuori.jpg", 10);
  std::filesystem::create_symlink(G().DIRMAIN + "fuori.jpg", foto + "link.jpg");
  const std::string tooBig = "Il file selezionato è più grande di 64 Kb.\rDeve essere ridotto prima di utilizzarlo.";
  struct Case {
    std::string path, stored;
    Kind kind;
    std::string text; // "" no message
  };
  const Case cases[] = {
      {"", "", Kind::Error, ""},
      {foto + "manca.jpg", "", Kind::Error, ""},
      {foto + "x.jpg", "x.jpg", Kind::Error, ""},
      {foto + "big.jpg", "", Kind::Warning, tooBig},
      {Upper(G().DIRMAIN) + "FOTO/X2.JPG", "X2.JPG", Kind::Error, ""}, // written in capitals
      {foto + "2016/x.jpg", "2016\\x.jpg", Kind::Error, ""},
      {foto + "2016/../x.jpg", "x.jpg", Kind::Error, ""},
      {G().DIRMAIN + "fuori.jpg", "", Kind::Error, "Errata collocazione della foto !"},
      {foto + "../fuori.jpg", "", Kind::Error, "Errata collocazione della foto !"},
      {foto + "link.jpg", "", Kind::Error, "Errata collocazione della foto !"},
      {foto + "x.jpeg", "", Kind::Error, "Formato della fotografia non valido !"},
      {foto + "a.b.jpg", "", Kind::Error, "Formato della fotografia non valido !"},
      {foto + "a.b/y.jpg", "", Kind::Error, "Formato della fotografia non valido !"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    messages.clear();
    EXPECT_EQ(checkChosenPhoto(nullptr, c.path), c.stored);
    if (c.text.empty())
      EXPECT_TRUE(messages.entries().empty());
    else
      EXPECT_EQ(messages.texts(c.kind), std::vector<std::string>{c.text});
  }

  // Stored names: either separator, any case; nothing outside the folder.
  EXPECT_EQ(photoPath("2016\\X.JPG"), std::filesystem::canonical(foto + "2016/x.jpg").string());
  EXPECT_EQ(photoPath("2016/x.jpg  "), std::filesystem::canonical(foto + "2016/x.jpg").string());
  for (const char *bad : {"", "manca.jpg", "..\\fuori.jpg", "link.jpg", "2016"})
    EXPECT_EQ(photoPath(bad), "") << bad;
}

TEST_F(Employees, ListScopeRightsAndBadgeRows) {
  // A head linked to an employee of AMMINISTRAZIONE; one linked to nobody.
  G().NOMEOPER = "BIANCHI";
  G().LIVOPER = "C";
  EmployeeScope s = employeeScope();
  EXPECT_EQ(s.department, PadR("AMMINISTRAZIONE", 25));
  EXPECT_EQ(nameSeek(s, "BIA").key, PadR("AMMINISTRAZIONE", 25) + "BIA");
  G().NOMEOPER = "ROSSI";
  EXPECT_TRUE(employeeScope().seesNothing());
  G().LIVOPER = "M";
  EXPECT_FALSE(employeeScope().head);

  OperatorRights rights;
  rights.load();
  EXPECT_EQ(rights.text("BIANCHI        "), "Caporeparto");
  EXPECT_EQ(rights.text("ROSSI"), "Manager");
  EXPECT_EQ(rights.text(""), "");
  EXPECT_EQ(rights.text("NESSUNO"), "");

  // The badge rows of a department, in list order; the server goes back.
  tables::MACCOP m(tableFolders());
  ASSERT_TRUE(m.selectOrder("REP"));
  m.setScope(PadR("PRODUZIONE", 25), PadR("PRODUZIONE", 25));
  m.goBottom();
  const uint32_t noted = m.recNo();
  const std::vector<reports::RIGATESS> src = badgeRows(m);
  ASSERT_EQ(src.size(), 2u);
  EXPECT_EQ(src[0].nome, PadR("ESPOSITO NICOLÒ", 35));
  EXPECT_EQ(src[1].cod, PadR("1001", 10));
  EXPECT_EQ(src[1].matr, "      101");
  EXPECT_FALSE(src[0].selected || src[1].selected);
  EXPECT_EQ(m.recNo(), noted);
}

TEST(BadgeSelection, MovesNamesAndMarksRows) {
  std::vector<reports::RIGATESS> rows;
  for (const char *n : {"C", "A", "B"})
    rows.push_back({n, "", "", "", "", false});
  BadgeSelection s(rows);
  s.SELTES(true, false, ""); // nothing highlighted
  EXPECT_TRUE(s.selectedNames().empty());
  s.SELTES(true, false, "B");
  s.SELTES(true, false, "C");
  EXPECT_EQ(s.selected(), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(s.unselectedNames(), std::vector<std::string>{"A"});
  s.SELTES(false, false, "B"); // back again: its mark goes
  EXPECT_EQ(s.selected(), (std::vector<bool>{true, false, false}));
  s.SELTES(true, true, "");
  EXPECT_EQ(s.selected(), (std::vector<bool>{true, true, true}));
  s.SELTES(true, true, ""); // all already chosen
  EXPECT_EQ(s.selectedNames().size(), 3u);
  s.SELTES(false, true, "");
  EXPECT_EQ(s.unselectedNames().size(), 3u);
  EXPECT_EQ(s.selected(), (std::vector<bool>{false, false, false}));

  EXPECT_EQ(labelText(12), "Etichetta selezionata: n° 12 (riga 6, colonna 2)");
  EXPECT_EQ(labelText(5), "Etichetta selezionata: n° 5 (riga 3, colonna 1)");
}

} // namespace
