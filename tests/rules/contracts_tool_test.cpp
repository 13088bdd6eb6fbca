// The contract save through vudadoze-tool as a separate process: the same
// checks and writes as the form, read back by the tool, by the independent
// reader, and by the hour computation.
#include "contracts_fixture.h"

#include "shell/lookups/Contract.h"
#include "support/dbf_files.h"
#include "support/program_run.h"

#include <fstream>

using namespace vdz;
namespace vt = vdz::testing;

namespace {

class ContractTool : public vt::ContractFolder {
protected:
  // Every run writes its output to the same file under the folder root, and the tool works on the
  // fixture's program folder.
  vt::ProgramRun tool(std::vector<std::string> args) {
    return vt::runTool(VDZ_TOOL, folder_.prog(), std::move(args), folder_.root() + "out.txt");
  }
  // One field of the tool's dump line of a contract, as stored.
  std::string dumped(const std::string &line, const std::string &field) {
    // Returns "?" when the field is missing. Otherwise the value runs up to the next tab, or to
    // the end of the line for the last field, with the stored padding kept.
    const size_t at = line.find(field + "=");
    if (at == std::string::npos)
      return "?";
    const size_t from = at + field.size() + 1;
    return line.substr(from, line.find('\t', from) - from);
  }
};

// Monday to Friday, 08:00–12:00 and 14:00–18:00, in the tool's day=entry,exit,entry,exit,break
// form. Only Monday gives the break, as 0.
const std::vector<std::string> kOffice = {"2=08:00,12:00,14:00,18:00,0", "3=08:00,12:00,14:00,18:00",
                                          "4=08:00,12:00,14:00,18:00", "5=08:00,12:00,14:00,18:00",
                                          "6=08:00,12:00,14:00,18:00"};

std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string> &days) {
  head.insert(head.end(), days.begin(), days.end());
  return head;
}

// The cases run in order on one folder and depend on each other. "Uffici" takes " 1" and "Notte"
// takes " 2". "7" is refused as the " 7" already saved. The last case modifies record 2, "Notte".
// Refusals exit with status 1 and print the form's message with \n in place of \r.
TEST_F(ContractTool, SavesAndRefusesAsTheForm) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {with({"contract-save", "--desc", "Uffici", "--type", "2", "--weekly", "40:00", "--roundin", "15", "--inant",
             "--tstra", "20"},
            kOffice),
       0, "CODCO= 1\n"},
      {{"contract-save", "--desc", "Notte", "--type", "4", "--weekly", "16:00", "2=22:00,23:00,01:00,06:00",
        "3=16:00,,,00:00", "--tutstra"},
       0, "CODCO= 2\n"},
      {{"contract-save", "--code", " 7", "--desc", "Chiamata", "--type", "5", "--weekly", "80:00", "2=08:00,12:00",
        "--tstra", "30"},
       0, "CODCO= 7\n"},
      {{"contract-save", "--code", "7", "--desc", "Altro", "--type", "5", "--weekly", "8:00"}, 1,
       "Codice già inserito !\n"},
      {{"contract-save", "--desc", "Uffici", "--type", "5", "--weekly", "8:00"}, 1,
       "Descrizione già utilizzata per altri contratti !\n"},
      {{"contract-save", "--desc", "Errori", "--type", "2", "--weekly", "8:00", "1=10:00,09:00", "7=08:00"}, 1,
       "Verificare l'orario del giorno:\n\nDomenica, Uscita antecedente l'ingresso\nSabato, Uscita mancante\n\n"},
      {{"contract-save", "--desc", "Flessibile", "--type", "1", "--weekly", "38:00", "2=,,,,,40:00"}, 1,
       "La somma delle ore giornaliere: '24:00'\nnon corrisponde alle ore settimanali !\n"},
      {{"contract-save", "--modify", "2", "--desc", "Notte corta", "--type", "4", "--weekly", "8:00",
        "2=22:00,,,06:00"},
       0, "CODCO= 2\n"},
  };
  for (const Case &c : cases) {
    const vt::ProgramRun r = tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[2];
    EXPECT_EQ(r.out, c.out) << c.args[2];
  }
  // Three contracts remain, listed by CODCON: " 1", " 2", " 7".
  const auto lines = tool({"dump", "CONTR", "CODCON"}).lines();
  ASSERT_EQ(lines.size(), 3u);
  const auto &uffici = lines[0], &notte = lines[1], &chiamata = lines[2];
  // The dump shows values as stored, padded to field width: DESCO to its width, ORESET as "
  // 40.00".
  EXPECT_EQ(dumped(uffici, "DESCO"), "Uffici                   ");
  EXPECT_EQ(dumped(uffici, "ORESET"), " 40.00");
  EXPECT_EQ(dumped(uffici, "TOTG2"), "08:00");
  EXPECT_EQ(dumped(uffici, "TOTG1"), "00:00");
  EXPECT_EQ(dumped(uffici, "ROUNDIN"), "15");
  EXPECT_EQ(dumped(uffici, "INANT"), "T");
  EXPECT_EQ(dumped(uffici, "TSTRA"), "20");
  EXPECT_EQ(dumped(notte, "DESCO"), "Notte corta              ");
  // "Notte corta" runs 22:00 to 06:00, which is 8 hours. Leaving out --tutstra on the modify
  // stores it as false.
  EXPECT_EQ(dumped(notte, "TOTG2"), "08:00");
  EXPECT_EQ(dumped(notte, "TOTG3"), "00:00"); // the modify wrote the whole week again
  EXPECT_EQ(dumped(notte, "MOUT2"), "     ");
  EXPECT_EQ(dumped(notte, "TUTSTRA"), "F");
  EXPECT_EQ(dumped(chiamata, "CODCO"), " 7");
  EXPECT_EQ(dumped(chiamata, "MIN2"), "     ");
  // On call (type 5) keeps no day total and drops --tstra 30 to 0, as the form does.
  EXPECT_EQ(dumped(chiamata, "TOTG2"), "     ");
  EXPECT_EQ(dumped(chiamata, "TSTRA"), " 0");
}

TEST_F(ContractTool, IndependentReaderReadsContractsAndLadder) {
  // The external readers are optional, so their absence skips the test rather than failing it.
  if (dbf::testing::runCommand("command -v index_dump").empty() ||
      dbf::testing::runCommand("command -v dbf_dump").empty())
    GTEST_SKIP() << "index_dump/dbf_dump not installed";
  ASSERT_EQ(tool(with({"contract-save", "--desc", "Uffici", "--type", "2", "--weekly", "40:00"}, kOffice)).status, 0);
  ASSERT_EQ(tool({"contract-save", "--desc", "Notte", "--type", "4", "--weekly", "8:00", "2=22:00,,,06:00"}).status, 0);
  {
    tables::RIT rit(tableFolders());
    ASSERT_TRUE(rit.selectOrder("CODCON"));
    // Rows are appended in this order, so record numbers follow it. The CODCON index sorts them by
    // code and then by the delay, right-aligned in three characters: " 1  5" comes before " 1 15".
    for (const auto &[code, delay] : std::vector<std::pair<const char *, const char *>>{
             {" 2", "10"}, {" 1", "30"}, {" 1", "5"}, {" 1", "15"}}) {
      rit.setScope(std::string(code), std::string(code));
      ASSERT_TRUE(ladderApply(nullptr, rit, code, {true, 1, delay, "20"}));
    }
  }
  const std::string rows =
      dbf::testing::runCommand("dbf_dump --fs '|' '" + G().DIRARC + "contr.qmx' 2>&1");
  const auto lines = dbf::testing::splitLines(rows);
  ASSERT_EQ(lines.size(), 2u) << rows;
  EXPECT_EQ(lines[0].rfind(" 1|Uffici|40|", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("|08:00|12:00|14:00|18:00|0|08:00|"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind(" 2|Notte|8|", 0), 0u) << lines[1];

  const auto keys = [](const std::string &bag, const char *tag) {
    std::vector<std::string> out;
    for (const auto &[key, rec] : dbf::testing::indexDump(G().DIRARC + bag, tag))
      out.push_back(key + "#" + std::to_string(rec));
    return out;
  };
  EXPECT_EQ(keys("contr.cdx", "CODCON"), (std::vector<std::string>{" 1#1", " 2#2"}));
  EXPECT_EQ(keys("contr.cdx", "DESCON"), (std::vector<std::string>{"Notte#2", "Uffici#1"}));
  EXPECT_EQ(keys("rit.cdx", "CODCON"), (std::vector<std::string>{" 1  5#3", " 1 15#4", " 1 30#2", " 2 10#1"}));
  const auto ritRows = dbf::testing::splitLines(
      dbf::testing::runCommand("dbf_dump --fs '|' '" + G().DIRARC + "rit.qmx' 2>&1"));
  // Delays and penalties appear here as plain numbers, in record order, not in key order.
  EXPECT_EQ(ritRows, (std::vector<std::string>{" 2|10|20", " 1|30|20", " 1|5|20", " 1|15|20"}));
}

// The computation reads a contract saved by the tool exactly as the same
// contract written field by field.
TEST_F(ContractTool, ComputationReadsTheSavedContractAsAWrittenOne) {
  // The same office week as kOffice, with every rounding and threshold option set. Contract " 2"
  // below writes the same values field by field: TOR 2 for type 2, and 08:00 totals on days 2 to 6
  // with 00:00 on the others.
  ASSERT_EQ(tool(with({"contract-save", "--desc", "Uffici", "--type", "2", "--weekly", "40:00", "--roundin", "15",
                       "--roundor", "30", "--tgore", "10", "--tstra", "20"},
                      kOffice))
                .status,
            0);
  std::vector<std::string> put = {"put", "CONTR", "CODCO= 2", "DESCO=Uffici scritto", "ORESET=40", "TOR=2",
                                  "ROUNDIN=15", "ROUNDOR=30", "TGORE=10", "TSTRA=20"};
  for (int d = 1; d <= 7; ++d) {
    const std::string n = std::to_string(d);
    const bool work = d >= 2 && d <= 6;
    put.push_back("FEST" + n + "=F");
    put.push_back("MIN" + n + "=" + (work ? "08:00" : ""));
    put.push_back("MOUT" + n + "=" + (work ? "12:00" : ""));
    put.push_back("PIN" + n + "=" + (work ? "14:00" : ""));
    put.push_back("POUT" + n + "=" + (work ? "18:00" : ""));
    put.push_back("PAUS" + n + "=0");
    put.push_back("TOTG" + n + "=" + (work ? "08:00" : "00:00"));
  }
  ASSERT_EQ(tool(put).status, 0);

  // DETTCO must read both contracts the same way in every field the hour computation uses.
  const DETTCONTR saved = DETTCO(" 1"), written = DETTCO(" 2");
  EXPECT_EQ(saved.week, written.week);
  EXPECT_EQ(saved.scheduleType, written.scheduleType);
  EXPECT_EQ(saved.weeklyHours, written.weeklyHours);
  EXPECT_EQ(saved.entryExitRounding, written.entryExitRounding);
  EXPECT_EQ(saved.dailyTotalRounding, written.dailyTotalRounding);
  EXPECT_EQ(saved.dailyDeduction, written.dailyDeduction);
  EXPECT_EQ(saved.overtimeThreshold, written.overtimeThreshold);

  ASSERT_EQ(tool({"put", "MACCOP", "COD=1001", "NOME=ROSSI MARIO", "CODCO= 1"}).status, 0);
  ASSERT_EQ(tool({"put", "MACCOP", "COD=1002", "NOME=VERDI LUCA", "CODCO= 2"}).status, 0);
  const std::string file = folder_.root() + "day.txt";
  {
    std::ofstream out(file, std::ios::binary);
    // Both badges get the same four punches on the same day. Equal contracts must then give ROSSI
    // and VERDI equal hours.
    for (const char *badge : {"X1001", "X1002"})
      for (const auto &[dir, time] : std::vector<std::pair<const char *, const char *>>{
               {"01", "08:07"}, {"02", "12:01"}, {"01", "13:52"}, {"02", "18:20"}})
        out << dir << "\t02/03/26\t" << time << "\t" << badge << "\t0\tT001\r\n";
  }
  ASSERT_EQ(tool({"import", file}).status, 0);
  const vt::ProgramRun run = tool({"calcore", "02/03/2026", "02/03/2026"});
  ASSERT_EQ(run.status, 0) << run.out;
  std::map<std::string, std::string> hours;
  for (const std::string &row : tool({"dump", "ROVU", "DNOME"}).lines())
    hours[dumped(row, "NOME").substr(0, 5)] += dumped(row, "ORE") + "/" + dumped(row, "OREC") + " ";
  ASSERT_EQ(hours.size(), 2u);
  EXPECT_FALSE(hours["ROSSI"].empty());
  EXPECT_EQ(hours["ROSSI"], hours["VERDI"]);
}

} // namespace
