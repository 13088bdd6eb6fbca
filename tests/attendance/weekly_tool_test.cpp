// The weekly check's rows, the punch viewer's rows and the corrections of
// a department head, through vudadoze-tool as a separate process.
#include "attendance/weekly_fixture.h"

#include "platform/xbase.h"

#include <gmock/gmock.h>

using namespace weeklytest;
using ::testing::ElementsAreArray;

namespace {

class WeekRows : public WeeklyToolTest {
protected:
  void SetUp() override {
    WeeklyToolTest::SetUp();
    // The week of 07/12/2026 (Monday) to 13/12/2026.
    put({"ROVU", "NOME=ROSSI MARIO", "REPARTO=PRODUZIONE", "DATA=07/12/2026", "ORE= 8:00", "OREC= 8:00", "ORER= 7:30"});
    // Two ordinary rows on one day: the later record comes first in job-order order.
    put({"ROVU", "NOME=ROSSI MARIO", "REPARTO=PRODUZIONE", "DATA=08/12/2026", "COMM=B", "ORE= 4:30", "ORER= 5:00"});
    put({"ROVU", "NOME=ROSSI MARIO", "REPARTO=PRODUZIONE", "DATA=08/12/2026", "COMM=A", "ORE= 4:00", "ORER= 3:00"});
    put({"ROVU", "NOME=ROSSI MARIO", "REPARTO=PRODUZIONE", "DATA=14/12/2026", "ORE= 9:00"});
    put({"ROVU", "NOME=ESPOSITO NICOLÒ", "REPARTO=PRODUZIONE", "DATA=09/12/2026", "GASS=   1", "OREC= 8:00"});
    put({"ROVU", "NOME=FERRARI GIULIA", "REPARTO=MAGAZZINO", "DATA=07/12/2026", "ORE= 6:00"});
    put({"ROVU", "NOME=FERRARI GIULIA", "REPARTO=PRODUZIONE", "DATA=08/12/2026", "ORE= 2:00"});
    put({"ROVU", "NOME=VERDI PAOLO", "REPARTO=AMMINISTRAZIONE", "DATA=10/12/2026", "ORE= 7:00"});
    put({"ROVU", "NOME=BIANCHI LUCIA", "REPARTO=AMMINISTRAZIONE", "DATA=11/12/2026", "ORE= 8:00", "OREC= 8:00"});
    put({"ROVU", "NOME=COLOMBO ANDREA", "DATA=12/12/2026", "ORE= 3:00"});
    put({"ROVU", "NOME=ROSSI MARIO", "REPARTO=PRODUZIONE", "DATA=06/12/2026", "ORE= 1:00"});
    // A department head linked to no employee.
    put({"OPER", "OPERATORE=NERI", "RT=C"});
  }
};

TEST_F(WeekRows, EachLevelSeesItsRows) {
  const std::string head = "Settimana dal 07/12/26 al 13/12/26";
  const std::vector<std::string> everybody = {
      head,
      weekLine("COLOMBO ANDREA", {{5, " 3:00"}}),
      weekLine("BIANCHI LUCIA [AMMINISTRAZIONE]", {{4, " 8:00"}}),
      weekLine("VERDI PAOLO [AMMINISTRAZIONE]", {{3, " 7:00"}}),
      // Records under a second department add to the first row; the second stays empty.
      weekLine("FERRARI GIULIA [MAGAZZINO]", {{0, " 6:00"}, {1, " 2:00"}}),
      weekLine("ESPOSITO NICOLÒ [PRODUZIONE]", {}),
      weekLine("FERRARI GIULIA [PRODUZIONE]", {}),
      weekLine("ROSSI MARIO [PRODUZIONE]", {{0, " 8:00"}, {1, "8:30"}}, {{0, " 7:30"}, {1, " 3:00"}}),
  };
  struct Case {
    const char *oper;
    const char *day;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"amministratore", "09/12/2026", everybody},
      {"ROSSI", "13/12/2026", everybody},
      // The department's employees in name order, then those whose records
      // carry the department but who are not listed under it.
      {"BIANCHI", "07/12/2026",
       {head, weekLine("BIANCHI LUCIA", {{4, " 8:00"}}), weekLine("VERDI PAOLO [AMMINISTRAZIONE]", {{3, " 7:00"}})}},
      {"NERI", "07/12/2026", {head}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.oper);
    const ToolRun r = tool(c.oper, {"week", c.day});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.lines(), ElementsAreArray(c.lines));
  }
}

TEST_F(WeekRows, PunchViewerRowsByLevel) {
  put({"APART", "CODU=0001", "DESU=Visita Medica"}); // a second, to show the first wins
  const struct {
    const char *cod, *nome, *reparto, *ora, *ter, *comm, *tmov;
  } punches[] = {
      {"1001", "ROSSI MARIO", "PRODUZIONE", "08:00", "T001", "123", ""},
      {"1002", "BIANCHI LUCIA", "AMMINISTRAZIONE", "07:55", "T002", "", ""},
      {"1002", "BIANCHI LUCIA", "AMMINISTRAZIONE", "12:00:00", "T002", "", "0001"},
      {"1004", "FERRARI GIULIA", "MAGAZZINO", "09:00", "T001", "", "0012"},
      {"9999", "VERDI PAOLO", "AMMINISTRAZIONE", "08:30", "T003", "", ""},
  };
  for (const auto &p : punches)
    put({"MOPERS", std::string("COD=") + p.cod, std::string("NOME=") + p.nome, std::string("REPARTO=") + p.reparto,
         "DATA=03/12/2026", std::string("ORA=") + p.ora, std::string("TER=") + p.ter,
         // Job orders are stored right-aligned in 10.
         std::string("COMM=") + (*p.comm ? "       " + std::string(p.comm) : ""), std::string("TMOV=") + p.tmov});
  put({"MOPERS", "COD=1001", "NOME=ROSSI MARIO", "REPARTO=PRODUZIONE", "DATA=04/12/2026", "ORA=08:00"});

  const std::string bianchi1 = "T002\t1002\tBIANCHI LUCIA\t\t03/12/26\t07:55";
  const std::string bianchi2 = "T002\t1002\tBIANCHI LUCIA\tVisita Medica\t03/12/26\t12:00:00";
  const std::string rossi = "T001\t1001\tROSSI MARIO\tCommessa 123\t03/12/26\t08:00";
  const std::string verdi = "T003\t9999\tVERDI PAOLO\t\t03/12/26\t08:30";
  const std::string ferrari = "T001\t1004\tFERRARI GIULIA\tErrore 0012\t03/12/26\t09:00";
  struct Case {
    const char *oper;
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"amministratore", {"03/12/2026"}, {"Ingressi e Uscite", bianchi1, rossi, verdi, ferrari, bianchi2}},
      {"ROSSI", {"03/12/2026", "BIANCHI LUCIA"}, {"Ingressi e Uscite", bianchi1, bianchi2}},
      {"amministratore", {"05/12/2026"}, {"Ingressi e Uscite"}},
      // A head: the department only, by name and then time.
      {"BIANCHI", {"03/12/2026"}, {"Ingressi e Uscite reparto AMMINISTRAZIONE", bianchi1, bianchi2, verdi}},
      {"BIANCHI", {"03/12/2026", "VERDI PAOLO"}, {"Ingressi e Uscite reparto AMMINISTRAZIONE", verdi}},
      {"BIANCHI", {"03/12/2026", "ROSSI MARIO"}, {"Ingressi e Uscite reparto AMMINISTRAZIONE"}},
      // A name is sought whole: "ROSSI" is not "ROSSI MARIO".
      {"amministratore", {"03/12/2026", "ROSSI"}, {"Ingressi e Uscite"}},
      // A head linked to no employee sees nobody's punches.
      {"NERI", {"03/12/2026"}, {"Ingressi e Uscite reparto "}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.oper) + " " + c.args.back());
    std::vector<std::string> args{"punches"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = tool(c.oper, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.lines(), ElementsAreArray(c.lines));
  }
}

class Corrections : public WeeklyToolTest {};

TEST_F(Corrections, DayValuesAreWrittenAppendedAndCleared) {
  put({"ROVU", "COD=1002", "NOME=BIANCHI LUCIA", "REPARTO=AMMINISTRAZIONE", "DATA=14/12/2026", "ORE= 8:00",
       "OREC= 8:00"});
  put({"ROVU", "COD=1002", "NOME=BIANCHI LUCIA", "REPARTO=AMMINISTRAZIONE", "DATA=15/12/2026", "ORER= 2:00"});
  put({"ROVU", "COD=1002", "NOME=BIANCHI LUCIA", "REPARTO=AMMINISTRAZIONE", "DATA=17/12/2026", "ORE= 3:00",
       "ORER= 3:00"});

  struct Case {
    const char *day, *typed;
    const char *dtos;
    const char *orer; // nullptr: the day has no row any more
  };
  const Case cases[] = {
      {"14/12/2026", "08:00", "20261214", " 8:00"},
      {"14/12/2026", "25:10", "20261214", "24:00"},
      {"14/12/2026", "07:75", "20261214", " 7:00"},
      // Paid hours keep the row.
      {"14/12/2026", "", "20261214", " 0:00"},
      // A row that held only the correction goes.
      {"15/12/2026", "  :  ", "20261215", nullptr},
      // Recorded hours keep the row too.
      {"17/12/2026", "", "20261217", " 0:00"},
      {"16/12/2026", "08:30", "20261216", " 8:30"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.day) + " [" + c.typed + "]");
    const ToolRun r = tool("BIANCHI", {"week-set", c.day, "BIANCHI LUCIA", c.typed});
    EXPECT_EQ(r.status, 0) << r.out;
    int found = 0;
    for (const auto &row : dump("ROVU", "DNOME"))
      if (row.at("DATA") == c.dtos) {
        ++found;
        if (c.orer) {
          EXPECT_EQ(row.at("ORER"), c.orer);
        }
      }
    EXPECT_EQ(found, c.orer ? 1 : 0);
  }

  // The appended row carries the employee's code and company and the head's department.
  const auto rows = dump("ROVU", "DNOME");
  ASSERT_EQ(rows.size(), 3u);
  const auto &added = rows[1];
  EXPECT_EQ(added.at("DATA"), "20261216");
  EXPECT_EQ(added.at("COD"), "1002      ");
  EXPECT_EQ(vdz::AllTrim(added.at("DITTA")), "EDILIZIA ALPINA SRL");
  EXPECT_EQ(vdz::AllTrim(added.at("REPARTO")), "AMMINISTRAZIONE");
  EXPECT_EQ(vdz::AllTrim(added.at("ORE")), "");

  // An independent reader sees the same rows.
  const ToolRun independent = runProgram({"dbf_dump", "--fs", "|", folder_.data() + "dati/rovu.qmx"}, root_ + "dbf.txt");
  if (independent.status != 0)
    GTEST_SKIP() << "dbf_dump not usable";
  const std::string text = independent.out;
  EXPECT_NE(text.find("|20261214| 8:00| 8:00||||||| 0:00|"), std::string::npos) << text;
  EXPECT_NE(text.find("|20261216||||||||| 8:30|AMMINISTRAZIONE"), std::string::npos) << text;
  EXPECT_NE(text.find("|20261217| 3:00|||||||| 0:00|"), std::string::npos) << text;
}

TEST_F(Corrections, OnlyADepartmentHeadMayCorrect) {
  put({"ROVU", "NOME=BIANCHI LUCIA", "REPARTO=AMMINISTRAZIONE", "DATA=14/12/2026", "ORE= 8:00"});
  for (const char *oper : {"ROSSI", "amministratore"}) {
    const ToolRun r = tool(oper, {"week-set", "14/12/2026", "BIANCHI LUCIA", "09:00"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Funzione non consentita per il livello di accesso dell'operatore.\n");
  }
  EXPECT_EQ(vdz::AllTrim(dump("ROVU", "DNOME").at(0).at("ORER")), "");
}

} // namespace
