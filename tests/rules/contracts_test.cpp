// The contract save, the list's delete and print, and the ladder changes,
// on a scratch data folder.
#include "contracts_fixture.h"

#include "platform/dbf/table.h"
#include "platform/outside/locks.h"
#include "shell/lookups/FileHandoff.h"
#include "shell/services/Globals.h"

#include <filesystem>
#include <fstream>

using namespace vdz;
namespace vt = vdz::testing;
using Kind = outside::MessageRecorder::Kind;

namespace {

// Day d (1 = Sunday) as six typed controls.
ContractDayInput day(const char *in1, const char *out1 = "", const char *in2 = "", const char *out2 = "",
                     const char *pause = "", const char *total = "") {
  // Blank strings stand for controls left untyped; the six values go into ContractDayInput in the
  // order entry, exit, afternoon entry, afternoon exit, break, day total.
  return {in1, out1, in2, out2, pause, total};
}

// Days are given by number, 1 = Sunday, and stored at index d - 1, so d must be 1 to 7. The cases
// name Monday as day 2. Days not listed stay default-constructed.
ContractInput contract(int type, const char *weekly, std::initializer_list<std::pair<int, ContractDayInput>> days,
                       const char *desc = "Prova") {
  ContractInput in;
  in.type = type;
  in.weekly = weekly;
  in.description = desc;
  for (const auto &[d, v] : days)
    in.days[size_t(d - 1)] = v;
  return in;
}

// The day errors' box with its lines.
std::string dayErrors(const char *lines) { return std::string("Verificare l'orario del giorno:\r\r") + lines; }

// Each test gets its own ContractFolder, so codes and descriptions start from an empty CONTR
// table.
class ContractSaveTest : public vt::ContractFolder {
protected:
  // Opens CONTR for writing and saves with no parent window. When the save reports that it took
  // the record lock, the helper releases it and expects the release to succeed. That way no save
  // leaves a lock behind for the next case or for another operator.
  ContractSave save(const ContractInput &in) {
    tables::CONTR c(tableFolders());
    ContractSave r = CONTRAFORM_SALVA(nullptr, c, in);
    if (r.lockTaken) {
      EXPECT_TRUE(outside::URec(*c.engine(), r.record));
    }
    return r;
  }
};

// Each case either names the one warning the save must give, or lists stored fields to check. For
// example, "two bands" runs 08:00–12:00 plus 14:00–18:00, giving TOTG2 08:00, while the untouched
// Sunday gets TOTG1 00:00. With a 60-minute break the same bands give 07:00. "shifts across and up
// to midnight" counts 22:00 to 06:00 as 8 hours and blanks the middle pair. A typed day total of
// 40:00 appears as '24:00' in the sum. Five 24:00 days show in full as '120:00'.
TEST_F(ContractSaveTest, ChecksAndWritesByScheduleType) {
  struct Case {
    const char *name;
    ContractInput in;
    std::string refusal; // "" when saved
    std::map<std::string, std::string> fields;
  };
  const Case cases[] = {
      {"two bands", contract(2, "08:00", {{2, day("08:00", "12:00", "14:00", "18:00", "0")}}), "",
       {{"TOTG2", "08:00"}, {"MIN2", "08:00"}, {"POUT2", "18:00"}, {"TOTG1", "00:00"}, {"ORESET", "8.00"}}},
      {"two bands with a break", contract(2, "7:00", {{2, day("08:00", "12:00", "14:00", "18:00", "60")}}), "",
       {{"TOTG2", "07:00"}, {"PAUS2", "60"}}},
      {"morning entry alone", contract(2, "8:00", {{2, day("08:00")}}), dayErrors("Lunedì, Uscita mancante\r"), {}},
      {"errors of two days, Sunday first", contract(2, "8:00", {{7, day("08:00")}, {1, day("10:00", "09:00")}}),
       dayErrors("Domenica, Uscita antecedente l'ingresso\rSabato, Uscita mancante\r"), {}},
      {"entry to the afternoon exit", contract(2, "9:00", {{2, day("08:00", "  :  ", "13:00", "17:00")}}), "",
       {{"TOTG2", "09:00"}, {"MOUT2", ""}, {"PIN2", ""}, {"POUT2", "17:00"}}},
      {"exit before entry", contract(2, "8:00", {{3, day("09:00", "08:00")}}),
       dayErrors("Martedì, Uscita antecedente l'ingresso\r"), {}},
      {"blank day and a lone afternoon entry",
       contract(2, "8:00", {{2, day("08:00", "16:00")}, {4, day("", "", "14:00")}}), "",
       {{"TOTG4", "00:00"}, {"PIN4", "14:00"}}},
      {"afternoon before the morning exit", contract(2, "8:00", {{5, day("08:00", "12:00", "11:00", "15:00")}}),
       dayErrors("Giovedì, Ingresso pomeriggio antecedente l'uscita della mattina\r"), {}},
      {"break longer than the bands", contract(2, "1:00", {{6, day("08:00", "09:00", "", "", "90")}}),
       dayErrors("Venerdì, Pausa superiore all'orario\r"), {}},
      {"break on a day without bands", contract(2, "8:00", {{2, day("08:00", "16:00")}, {7, day("", "", "", "", "30")}}),
       "", {{"TOTG7", "00:00"}, {"PAUS7", "30"}}},
      {"shifts across and up to midnight",
       contract(4, "24:00",
                {{2, day("22:00", "23:00", "01:00", "06:00")}, {3, day("06:00", "", "", "14:00")},
                 {4, day("16:00", "", "", "00:00")}}),
       "", {{"TOTG2", "08:00"}, {"MOUT2", ""}, {"PIN2", ""}, {"TOTG3", "08:00"}, {"TOTG4", "08:00"}}},
      {"flexible", contract(1, "40:00", {{2, day("08:00", "12:00", "", "", "", "8:00")}, {3, day("", "", "", "", "", "8:00")},
                                         {4, day("", "", "", "", "", "8:00")}, {5, day("", "", "", "", "", "8:00")},
                                         {6, day("", "", "", "", "", "08:00")}}),
       "", {{"TOTG2", "08:00"}, {"MIN2", ""}, {"MOUT2", ""}, {"TOTG1", ""}, {"ROUNDIN", "0"}, {"INANT", "F"}}},
      {"flexible sum differs", contract(3, "38:00", {{2, day("", "", "", "", "", "40:00")}}),
       "La somma delle ore giornaliere: '24:00'\rnon corrisponde alle ore settimanali !", {}},
      {"weekly sum of a hundred hours and more",
       contract(1, "99:00", {{1, day("", "", "", "", "", "24:00")}, {2, day("", "", "", "", "", "24:00")},
                             {3, day("", "", "", "", "", "24:00")}, {4, day("", "", "", "", "", "24:00")},
                             {5, day("", "", "", "", "", "24:00")}}),
       "La somma delle ore giornaliere: '120:00'\rnon corrisponde alle ore settimanali !", {}},
      {"on call", contract(5, "80:00", {{2, day("08:00", "12:00", "", "", "30", "4:00")}}), "",
       {{"ORESET", "80.00"}, {"TOTG2", ""}, {"MIN2", ""}, {"PAUS2", "30"}, {"TSTRA", "0"}, {"TOR", "5"}}},
      {"weekly hours blank", contract(5, "  :  ", {}), "La somma delle ore settimanali deve essere maggiore di 0 !", {}},
      {"no description", contract(5, "10:00", {}, "   "), "Inserire la descrizione !", {}},
  };
  // The cases share one folder, so each successful save is deleted again at the end of its
  // iteration.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    // Overtime 20, early entry and rounding 15 go into every case. The flexible and on-call cases
    // show which schedule types drop them: ROUNDIN 0, INANT F, TSTRA 0.
    ContractInput in = c.in;
    in.overtime = "20";
    in.earlyEntry = true;
    in.entryRounding = 15;
    const ContractSave r = save(in);
    if (!c.refusal.empty()) {
      EXPECT_FALSE(r.written);
      EXPECT_EQ(messages_.texts(Kind::Warning), std::vector<std::string>{c.refusal});
      // Only the missing-description refusal asks the form to put focus on the description.
      EXPECT_EQ(r.focusDescription, c.refusal == "Inserire la descrizione !");
      continue;
    }
    // A save that writes must stay silent: no warning, error or confirmation is recorded.
    ASSERT_TRUE(r.written) << r.message;
    EXPECT_TRUE(messages_.entries().empty());
    auto fields = stored(r.code);
    EXPECT_EQ(fields["DESCO"], "Prova");
    for (const auto &[name, value] : c.fields)
      EXPECT_EQ(fields[name], value) << name;
    // No case marks a holiday, so every FEST1..FEST7 must be stored false.
    for (int d = 1; d <= 7; ++d)
      EXPECT_EQ(fields["FEST" + std::to_string(d)], "F");
    // Each case saves a new contract under the same description: the next
    // one must not meet this one.
    tables::CONTR t(tableFolders());
    // The code returned by the save is already in stored form, so it seeks directly under the
    // CODCON order.
    ASSERT_TRUE(t.selectOrder("CODCON") && t.seek(r.code));
    ASSERT_TRUE(t.deleteRecord().ok() && t.commit().ok());
  }
}

// An empty or blank code asks for an automatic one. A typed "7" is padded to " 7", so the later "
// 7" counts as a duplicate.
TEST_F(ContractSaveTest, CodesAndDescriptions) {
  const auto fixedDay = [](const char *desc, const char *code) {
    ContractInput in = contract(2, "8:00", {{2, day("08:00", "16:00")}}, desc);
    in.code = code;
    return in;
  };
  // Automatic codes are right-aligned in two characters: " 1", then " 2".
  EXPECT_EQ(save(fixedDay("Uno", "")).code, " 1");
  EXPECT_EQ(save(fixedDay("Due", " ")).code, " 2");
  EXPECT_EQ(save(fixedDay("Sette", "7")).code, " 7");
  EXPECT_TRUE(messages_.entries().empty());

  messages_.clear();
  // Both refusals come from the duplicate checks. They run before anything is written, so codes()
  // still lacks them.
  EXPECT_FALSE(save(fixedDay("Altro sette", " 7")).written);
  EXPECT_FALSE(save(fixedDay("Uno", "")).written);
  // A text that only begins like a stored description is another one.
  EXPECT_TRUE(save(fixedDay("Un", "")).written);
  EXPECT_EQ(messages_.texts(Kind::Warning),
            (std::vector<std::string>{"Codice già inserito !", "Descrizione già utilizzata per altri contratti !"}));
  // "07" is not padded, so it is stored next to " 7" as a distinct code.
  EXPECT_EQ(save(fixedDay("Zero sette", "07")).code, "07");
  // The next automatic code follows the largest number among the codes,
  // wherever the code order puts it.
  EXPECT_EQ(save(fixedDay("Nove", "0")).code, " 9");
  // The space sorts before '0', so "07" comes last in the CODCON order.
  EXPECT_EQ(codes(), (std::vector<std::string>{" 1", " 2", " 7", " 8", " 9", "07"}));
  {
    // A list by description keeps its order; the server stands on the new row.
    tables::CONTR c(tableFolders());
    ASSERT_TRUE(c.selectOrder("DESCON"));
    // This save bypasses the helper, so the lock it takes is released by hand below.
    const ContractSave r = CONTRAFORM_SALVA(nullptr, c, fixedDay("Dieci", ""));
    EXPECT_EQ(r.code, "10");
    EXPECT_EQ(Upper(c.currentOrder()), "DESCON");
    EXPECT_EQ(c.get("CODCO"), "10");
    EXPECT_TRUE(outside::URec(*c.engine(), r.record));
  }

  // A modified contract keeps its own description and code.
  {
    tables::CONTR c(tableFolders());
    ASSERT_TRUE(c.selectOrder("CODCON") && c.seek(" 2"));
    // In modify mode the record number comes from the server's current row. The typed code "55" is
    // ignored: the result keeps " 2". The save takes no lock of its own, so lockTaken stays false.
    ContractInput in = fixedDay("Due", "55");
    in.mode = "M";
    in.record = c.recNo();
    in.weekly = "9:00";
    // Index 1 is Monday. 08:00 to 17:00 is 9 hours, matching the new weekly 9:00, which TOTG2
    // shows below.
    in.days[1] = day("08:00", "17:00");
    const ContractSave r = CONTRAFORM_SALVA(nullptr, c, in);
    EXPECT_TRUE(r.written);
    EXPECT_FALSE(r.lockTaken);
    EXPECT_EQ(r.code, " 2");
    // Another contract's description is refused to it.
    in.description = "Sette";
    messages_.clear();
    EXPECT_FALSE(CONTRAFORM_SALVA(nullptr, c, in).written);
    EXPECT_EQ(messages_.texts(Kind::Warning),
              std::vector<std::string>{"Descrizione già utilizzata per altri contratti !"});
    // A form whose lock was refused writes nothing and says nothing.
    in.description = "Due bis";
    in.lockRefused = true;
    messages_.clear();
    // lockRefused stops the save before any check, so even a valid description gives no message.
    EXPECT_FALSE(CONTRAFORM_SALVA(nullptr, c, in).written);
    EXPECT_TRUE(messages_.entries().empty());
  }
  EXPECT_EQ(stored(" 2")["DESCO"], "Due");
  EXPECT_EQ(stored(" 2")["TOTG2"], "09:00");

  // No number left for an automatic code.
  EXPECT_EQ(save(fixedDay("Ultimo", "99")).code, "99");
  messages_.clear();
  EXPECT_FALSE(save(fixedDay("Oltre", "")).written);
  EXPECT_EQ(messages_.texts(Kind::Warning), std::vector<std::string>{"Nessun codice libero: inserire il codice !"});
}

// An installed table whose ORESET holds two digits without decimals.
TEST_F(ContractSaveTest, RefusedFieldLeavesNothingHalfWritten) {
  // The table and its index bag are rebuilt from CONTR's declared fields and orders, except that
  // ORESET gets width 2 with no decimals. Weekly 8:00 then fits as "8", while 38:30 (38.5) cannot
  // be stored.
  const std::string path = G().DIRARC + "contr.qmx";
  const std::string bag = G().DIRARC + "contr.cdx";
  ASSERT_TRUE(std::filesystem::remove(path) && std::filesystem::remove(bag));
  std::vector<dbf::FieldDef> fields;
  for (const tables::FieldDecl &f : tables::findTable("CONTR")->fields)
    fields.push_back({f.name, f.type, f.name == "ORESET" ? 2 : f.width, f.name == "ORESET" ? 0 : f.decimals});
  ASSERT_TRUE(dbf::createTable(path, fields).ok());
  {
    auto opened = dbf::Table::open(path, dbf::OpenMode::Exclusive);
    ASSERT_TRUE(opened.ok()) << opened.error;
    ASSERT_TRUE(opened.table->createBag(bag).ok());
    for (const tables::OrderDecl &o : tables::findTable("CONTR")->orders)
      ASSERT_TRUE(opened.table->createOrder({o.tag, o.ascending, o.key, ""}).ok());
    ASSERT_TRUE(opened.table->close().ok());
  }
  const ContractSave whole = save(contract(2, "8:00", {{2, day("08:00", "16:00")}}, "Intero"));
  ASSERT_TRUE(whole.written) << whole.message;
  EXPECT_EQ(stored(whole.code)["ORESET"], "8");

  messages_.clear();
  // The days add up to 4 × 8:00 + 6:30 = 38:30, so every check passes and only the ORESET write
  // fails. The failure is reported as one error naming the field.
  const ContractSave r = save(contract(2, "38:30", {{2, day("08:00", "16:00", "", "", "", "")},
                                                    {3, day("08:00", "16:00")}, {4, day("08:00", "16:00")},
                                                    {5, day("08:00", "16:00")}, {6, day("08:00", "14:30")}},
                                       "Frazione"));
  EXPECT_FALSE(r.written);
  ASSERT_EQ(messages_.texts(Kind::Error).size(), 1u);
  EXPECT_NE(messages_.texts(Kind::Error)[0].find("ORESET"), std::string::npos) << messages_.texts(Kind::Error)[0];
  // The failed row, record 2, is gone from the table, so only " 1" is listed.
  EXPECT_EQ(codes(), std::vector<std::string>{" 1"});
  // The appended row's lock went with it: a second operator can lock row 2.
  tables::CONTR c(tableFolders());
  // BRec returns an empty text when the lock is granted. Locking as a second operator proves the
  // failed save released record 2.
  vt::actAs("ALTRO", "PC2");
  EXPECT_EQ(outside::BRec("CONTR", 2, 5, "test"), "");
  EXPECT_TRUE(outside::URec("CONTR", 2));
  vt::actAs("TESTER", "PC1");

  // A modify that fails leaves the contract as it was.
  ASSERT_TRUE(c.selectOrder("CODCON") && c.seek(" 1"));
  // Weekly 7:30 is 7.5, which cannot fit ORESET either. The modify must fail without touching
  // DESCO or TOR, which still holds the schedule type 2 of the first save.
  ContractInput in = contract(1, "7:30", {{2, day("", "", "", "", "", "7:30")}}, "Cambiato");
  in.mode = "M";
  in.record = c.recNo();
  EXPECT_FALSE(CONTRAFORM_SALVA(nullptr, c, in).written);
  EXPECT_EQ(stored(" 1")["DESCO"], "Intero");
  EXPECT_EQ(stored(" 1")["TOR"], "2");
}

// Contracts " 1" to " 4" are described as "Contratto 1" to "Contratto 4". Ladder rows: one for "
// 1" and two for " 2". One employee uses " 1", which blocks deleting " 1".
class ContractListTest : public vt::ContractFolder {
protected:
  void SetUp() override {
    vt::ContractFolder::SetUp();
    tables::CONTR c(tableFolders());
    for (const char *code : {" 1", " 2", " 3", " 4"}) {
      ASSERT_TRUE(c.append().ok() && c.put("CODCO", std::string_view(code)).ok() &&
                  c.put("DESCO", "Contratto" + std::string(code)).ok() && c.commit().ok());
    }
    tables::RIT r(tableFolders());
    for (const char *code : {" 1", " 2", " 2"})
      ASSERT_TRUE(r.append().ok() && r.put("CODCO", std::string_view(code)).ok() && r.put("RIT", 5).ok() &&
                  r.commit().ok());
    tables::MACCOP m(tableFolders());
    ASSERT_TRUE(m.append().ok() && m.put("NOME", "ROSSI MARIO").ok() && m.put("CODCO", " 1").ok() &&
                m.commit().ok());
  }
  // Walks RIT without selecting an order and lists each row's contract code.
  static std::vector<std::string> ladderCodes() {
    tables::RIT r(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    std::vector<std::string> out;
    for (r.goTop(); !r.eof(); r.skip())
      out.push_back(r.get("CODCO"));
    return out;
  }
};

// Each delete attempt asks for confirmation first, hence three confirmations. The first attempt is
// declined by the recorder's default answer. Record 2 holds " 2", the second contract appended, so
// ALTRO's lock on it blocks the third attempt.
TEST_F(ContractListTest, DeleteRefusalsAndLadderRows) {
  tables::CONTR c(tableFolders());
  ASSERT_TRUE(c.selectOrder("CODCON"));
  // Declined, in use, held by another operator: nothing goes.
  ASSERT_TRUE(c.seek(" 2"));
  EXPECT_FALSE(CONTRA_ELIMINA(nullptr, c));
  ASSERT_TRUE(c.seek(" 1"));
  messages_.defaultAnswer = true;
  EXPECT_FALSE(CONTRA_ELIMINA(nullptr, c));
  vt::actAs("ALTRO", "PC2");
  ASSERT_EQ(outside::BRec("CONTR", 2, 5, "CONTRAFORM:POSTINIT"), "");
  vt::actAs("TESTER", "PC1");
  ASSERT_TRUE(c.seek(" 2"));
  EXPECT_FALSE(CONTRA_ELIMINA(nullptr, c));
  EXPECT_EQ(messages_.texts(Kind::Warning),
            (std::vector<std::string>{"Il contratto è già stato assegnato ad alcuni addetti !\re non può essere eliminato !",
                                      "Il contratto è occupato dall'utente ALTRO.\rRiprovare più tardi"}));
  EXPECT_EQ(messages_.texts(Kind::Conferma).size(), 3u);
  EXPECT_EQ(codes(), (std::vector<std::string>{" 1", " 2", " 3", " 4"}));

  // Free: the contract and its ladder go, and the lock taken goes back.
  vt::actAs("ALTRO", "PC2");
  ASSERT_TRUE(outside::URec("CONTR", 2));
  vt::actAs("TESTER", "PC1");
  ASSERT_TRUE(c.seek(" 2"));
  // Deleting " 2" also removes both of its ladder rows and keeps the " 1" row. Afterwards the
  // server stands on the first contract of the CODCON order.
  EXPECT_TRUE(CONTRA_ELIMINA(nullptr, c));
  EXPECT_EQ(codes(), (std::vector<std::string>{" 1", " 3", " 4"}));
  EXPECT_EQ(ladderCodes(), std::vector<std::string>{" 1"});
  EXPECT_EQ(c.get("CODCO"), " 1"); // the first of the order
  vt::actAs("ALTRO", "PC2");
  EXPECT_EQ(outside::BRec("CONTR", 2, 5, "test"), "");
  EXPECT_TRUE(outside::URec("CONTR", 2));
  vt::actAs("TESTER", "PC1");
}

// Records each job's file and copies, and always reports success.
struct RecordingPrinter : PrintBackend {
  std::vector<std::pair<std::string, int>> jobs;
  PrintResult print(const std::string &path, int copies) override {
    jobs.emplace_back(path, copies);
    return {true, ""};
  }
};

// The printout starts from the current contract: seeking "Contratto 3" under DESCON makes the
// writer see " 3" and " 4". The writer walks the same server it is given, so CONTRA_STAMPA must
// restore the record afterwards.
TEST_F(ContractListTest, PrintFromTheCurrentContract) {
  RecordingPrinter printer;
  setPrintBackend(&printer);
  const std::string file = G().DIRPROG + kContractPrintFile;
  tables::CONTR c(tableFolders());
  ASSERT_TRUE(c.selectOrder("DESCON") && c.seek("Contratto 3"));
  const uint32_t at = c.recNo();
  std::vector<std::string> printed;
  const ContractPrinter writer = [&](const std::string &path, tables::CONTR &s) {
    EXPECT_FALSE(std::filesystem::exists(path)); // the old copy went first
    for (; !s.eof(); s.skip())
      printed.push_back(s.get("CODCO"));
    std::ofstream(path) << "%PDF";
    return true;
  };
  // A stale file is left in place to check that it is removed before the writer runs.
  std::ofstream(file) << "old";
  EXPECT_TRUE(CONTRA_STAMPA(c, writer));
  EXPECT_EQ(printed, (std::vector<std::string>{" 3", " 4"}));
  EXPECT_EQ(c.recNo(), at);
  EXPECT_EQ(printer.jobs, (std::vector<std::pair<std::string, int>>{{file, 1}}));

  // A writer that fails half-way: its partial file goes, nothing is printed.
  const ContractPrinter failing = [](const std::string &path, tables::CONTR &) {
    std::ofstream(path) << "%PD";
    return false;
  };
  // A failed writer removes its partial file, sends no new job, and still restores the current
  // record.
  EXPECT_FALSE(CONTRA_STAMPA(c, failing));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(printer.jobs.size(), 1u);
  EXPECT_EQ(c.recNo(), at);
  // Clears the backend so that no global keeps pointing at this local printer.
  setPrintBackend(nullptr);
}

// Contract " 3" starts with no ladder rows. The results show that the first field false means
// Abbandona, action 1 adds a row, 0 changes the selected row and 2 deletes it. Rows are kept in
// delay order: adding 10/15, then 5/10, lists 5 before 10.
TEST_F(ContractListTest, LadderChanges) {
  tables::RIT r(tableFolders());
  ASSERT_TRUE(r.selectOrder("CODCON"));
  r.setScope(" 3", " 3");
  r.goTop();
  // Lists the scoped rows and then returns to the current row, so the next ladderApply still sees
  // the same selection.
  const auto rows = [&] {
    std::vector<std::pair<int, int>> out;
    const uint32_t at = r.recNo();
    for (r.goTop(); !r.eof(); r.skip())
      out.emplace_back(int(r.num("RIT")), int(r.num("PEN")));
    r.goTo(at);
    return out;
  };
  using Rows = std::vector<std::pair<int, int>>;
  EXPECT_TRUE(ladderApply(nullptr, r, " 3", {true, 1, "10", "15"}));
  EXPECT_EQ(r.num("RIT"), 10); // it stands on the last row
  EXPECT_TRUE(ladderApply(nullptr, r, " 3", {true, 1, "5", "10"}));
  EXPECT_EQ(rows(), (Rows{{5, 10}, {10, 15}}));
  // A new row with a delay the contract has changes that row.
  EXPECT_TRUE(ladderApply(nullptr, r, " 3", {true, 1, "10", "20"}));
  EXPECT_EQ(rows(), (Rows{{5, 10}, {10, 20}}));
  // The selected row changed; it may not take another row's delay.
  r.goTop();
  // After goTop the selected row is delay 5, which is changed to 20/30.
  EXPECT_TRUE(ladderApply(nullptr, r, " 3", {true, 0, "20", "30"}));
  EXPECT_EQ(rows(), (Rows{{10, 20}, {20, 30}}));
  r.goTop();
  // The selected row, delay 10, may not take delay 20, which the other row already has.
  EXPECT_FALSE(ladderApply(nullptr, r, " 3", {true, 0, "20", "5"}));
  EXPECT_EQ(messages_.texts(Kind::Warning), std::vector<std::string>{"Ritardo già inserito !"});
  EXPECT_EQ(rows(), (Rows{{10, 20}, {20, 30}}));
  // Penalty 0 asks; No leaves the ladder, Yes stores it.
  EXPECT_FALSE(ladderApply(nullptr, r, " 3", {true, 1, "40", ""}));
  messages_.answer(true);
  EXPECT_TRUE(ladderApply(nullptr, r, " 3", {true, 1, "40", ""}));
  EXPECT_EQ(messages_.texts(Kind::Conferma),
            std::vector<std::string>(2, "Il ritardo non comporta alcuna penalità !\rConfermi ?"));
  // Abbandona, a blank delay, more than three digits: nothing changes.
  EXPECT_FALSE(ladderApply(nullptr, r, " 3", {false, 1, "50", "5"}));
  EXPECT_FALSE(ladderApply(nullptr, r, " 3", {true, 1, "", "5"}));
  EXPECT_FALSE(ladderApply(nullptr, r, " 3", {true, 1, "1000", "5"}));
  // The other contracts' ladder rows are untouched throughout, as the final ladderCodes check
  // confirms.
  EXPECT_EQ(rows(), (Rows{{10, 20}, {20, 30}, {40, 0}}));
  // Elimina deletes the selected row; with none selected nothing.
  r.goTop();
  EXPECT_TRUE(ladderApply(nullptr, r, " 3", {true, 2, "10", "20"}));
  EXPECT_EQ(rows(), (Rows{{20, 30}, {40, 0}}));
  EXPECT_EQ(ladderCodes(), (std::vector<std::string>{" 1", " 2", " 2", " 3", " 3"}));
}

// The fraction of an hour becomes minutes, so 38.5 becomes 38:30 and 7.25 becomes 7:15. Hours are
// not padded, so 0 gives "0:00".
TEST(ContractTexts, WeeklyHours) {
  for (const auto &[hours, text] : std::vector<std::pair<double, const char *>>{
           {38.5, "38:30"}, {40, "40:00"}, {7.25, "7:15"}, {0, "0:00"}, {80, "80:00"}})
    EXPECT_EQ(weeklyHoursText(hours), text) << hours;
}

} // namespace
