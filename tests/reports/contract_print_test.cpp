// The contract print on a demonstration folder: the block's texts as drawn,
// the ladder of the fixed schedules, the rule lines, the employees, where a
// block starts a new page, and what a failed write leaves.
#include "punches_fixture.h"

#include "platform/xbase.h"
#include "reports/PrContr.h"

#include <fstream>

using namespace punchtest;
using vdz::reports::PRCONTR;
namespace tables = vdz::tables;

namespace {

class ContractPrint : public ReportFolder {
protected:
  // Prints the contracts of `codes` (the server scoped to each in turn is
  // what a caller standing on that contract at the end of its list passes).
  std::string print(tables::CONTR &contracts, const std::string &code, PRCONTR &report) {
    const std::string pdf = prog_ + "PrContr.pdf";
    if (!code.empty()) {
      contracts.setScope(code, code);
      contracts.goTop();
    }
    const auto done = report.STPDF(pdf, contracts);
    EXPECT_TRUE(done.written) << done.reason;
    EXPECT_TRUE(contracts.eof());
    EXPECT_TRUE(qpdfCheck(pdf));
    return vdz::testing::readAll(pdf);
  }
};

// A header one millimetre taller: the first block of a page starts at 36.
class TallerHeader : public PRCONTR {
public:
  using PRCONTR::PRCONTR;

protected:
  void COLUMNHEADINGS() override { LN(1); }
};

TEST_F(ContractPrint, EachKindOfBlockPrintsItsOwnTexts) {
  tables::CONTR contracts(vdz::tableFolders());
  ASSERT_TRUE(contracts.selectOrder("CODCON"));
  add(contracts, {{"CODCO", " 3"}, {"DESCO", "Fisso senza ladder"}, {"TOR", "2"}, {"ORESET", "38"}, {"TGORE", "10"}});
  add(contracts, {{"CODCO", " 4"}, {"DESCO", "A chiamata"}, {"TOR", "5"}, {"ORESET", "20"}, {"TSTRA", "30"}});
  add(contracts, {{"CODCO", " 5"}, {"DESCO", "Turni"}, {"TOR", "4"}, {"ORESET", "40"}, {"TSTRA", "30"},
                  {"TUTSTRA", "T"}, {"INANT", "T"}, {"ROUNDIN", "5"}, {"ROUNDOR", "15"}});
  add(contracts, {{"CODCO", " 6"}, {"DESCO", "Tipo ignoto"}, {"TOR", "9"}, {"ORESET", "30"}});
  tables::RIT ladder(vdz::tableFolders());
  add(ladder, {{"CODCO", " 5"}, {"RIT", "10"}, {"PEN", "20"}});
  // A ladder on a flexible contract is never printed.
  add(ladder, {{"CODCO", " 2"}, {"RIT", "7"}, {"PEN", "70"}});

  struct Case {
    std::string code;
    std::vector<std::string> shown;  // drawn as these exact texts
    std::vector<std::string> absent; // never drawn
  };
  const Case cases[] = {
      {" 1",
       {" 1", "Fisso 40 ore", "Fisso", "Ore settimanali: 40:00", "Orario settimanale", "Lunedì", "Domenica",
        "08:00", "12:00", "Ritardo", "Penalità", "5", "15", "16", "30",
        "Arrotondamento ingresso / uscita:  15  minuti", "Addetti",
        "ROSSI MARIO  -  ESPOSITO NICOLÒ  -  FERRARI GIULIA"},
       {"Ingresso in Anticipo", "Totale ore giornaliere :"}},
      {" 2",
       {"Flessibile", "Ore settimanali: 36:00", "07:12", "Addetti", "BIANCHI LUCIA  -  COLOMBO ANDREA"},
       {"Ritardo", "7", "70", "Arrotondamento ingresso / uscita:  0  minuti"}},
      {" 3",
       {"Fisso", "Ore settimanali: 38:00", "Ritardo", "Penalità", "Totale ore giornaliere :    Decurtazione 10 minuti"},
       {"Addetti", "Straordinario retribuito oltre 0 minuti"}},
      {" 4",
       {"A Chiamata", "Max. ore mensili: 20:00", "Straordinario retribuito oltre 30 minuti"},
       {"Ritardo", "Addetti", "Straordinario retribuito INTERAMENTE oltre 30 minuti"}},
      {" 5",
       {"Turno fisso", "Ingresso in Anticipo", "Arrotondamento ingresso / uscita:  5  minuti",
        "Totale ore giornaliere :    Arrotondamento 15 minuti",
        "Straordinario retribuito INTERAMENTE oltre 30 minuti", "10", "20"},
       {}},
      {" 6", {"Tipo 9", "Ore settimanali: 30:00"}, {"Ritardo"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("contract '" + c.code + "'");
    PRCONTR report(prog_);
    const std::string pdf = print(contracts, c.code, report);
    const auto shown = allShownTexts(pdf);
    for (const std::string &t : c.shown)
      EXPECT_TRUE(contains(shown, t)) << t;
    for (const std::string &t : c.absent)
      EXPECT_FALSE(contains(shown, t)) << t;
    // The frame: title, empty subtitle, footer.
    EXPECT_TRUE(contains(shown, "Contratti di lavoro"));
    EXPECT_TRUE(contains(shown, "Pagina 1"));
  }
}

TEST_F(ContractPrint, FixedContractWithoutLadderRowsShowsOneEmptyRow) {
  tables::CONTR contracts(vdz::tableFolders());
  ASSERT_TRUE(contracts.selectOrder("CODCON"));
  add(contracts, {{"CODCO", " 3"}, {"DESCO", "Fisso senza ladder"}, {"TOR", "2"}, {"ORESET", "38"}});
  PRCONTR report(prog_);
  const std::string pdf = print(contracts, " 3", report);
  // The heading pair at v + 10 = 45, then one framed pair at 50, nothing below.
  const auto lines = pageLines(pdf, 1);
  auto rectAt = [&](const std::string &r) {
    for (const auto &l : lines)
      if (l.rfind(r, 0) == 0)
        return true;
    return false;
  };
  EXPECT_TRUE(rectAt("160 -45 20 -5 re S"));
  EXPECT_TRUE(rectAt("160 -50 20 -5 re S"));
  EXPECT_TRUE(rectAt("180 -50 20 -5 re S"));
  EXPECT_FALSE(rectAt("160 -55 20 -5 re S"));
  // No rule set and nobody assigned: the separator lies at v + 60.
  EXPECT_TRUE(rectAt("10 -95 m 200 -95 l S"));
}

TEST_F(ContractPrint, ListFromLaterContractAndListAtItsEnd) {
  tables::CONTR contracts(vdz::tableFolders());
  ASSERT_TRUE(contracts.selectOrder("CODCON"));
  ASSERT_TRUE(contracts.seek(" 2"));
  PRCONTR later(prog_);
  std::string pdf = print(contracts, "", later);
  EXPECT_TRUE(has(text(prog_ + "PrContr.pdf"), "Flessibile 36 ore"));
  EXPECT_FALSE(has(text(prog_ + "PrContr.pdf"), "Fisso 40 ore"));

  // At the end nothing is selected: the title block and the footer only.
  PRCONTR none(prog_);
  pdf = print(contracts, "", none);
  const auto shown = allShownTexts(pdf);
  EXPECT_EQ(shown, (std::vector<std::string>{"Demo", "Contratti di lavoro",
                                             "Rilevazione presenze ZEV Murro   -   vudadoze", "Demo", "Pagina 1"}));
  EXPECT_EQ(pages(prog_ + "PrContr.pdf"), 1);
}

TEST_F(ContractPrint, BlockStartingBelow235MovesToNextPage) {
  // Two blocks of 100 (two rule lines, one employee line): the third block
  // starts 200 below the first.
  tables::CONTR contracts(vdz::tableFolders());
  ASSERT_TRUE(contracts.selectOrder("CODCON"));
  tables::MACCOP employees(vdz::tableFolders());
  for (const char *code : {"A1", "A2"}) {
    add(contracts, {{"CODCO", code}, {"DESCO", std::string("Blocco ") + code}, {"TOR", "1"}, {"ORESET", "40"},
                    {"TGORE", "5"}, {"TSTRA", "20"}});
    add(employees, {{"NOME", std::string("ADDETTO ") + code}, {"CODCO", code}});
  }
  add(contracts, {{"CODCO", "A3"}, {"DESCO", "Blocco terzo"}, {"TOR", "1"}, {"ORESET", "40"}});

  struct Case {
    bool tallerHeader;
    bool thirdOnFirstPage;
  };
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(c.tallerHeader ? "third block at 236" : "third block at 235");
    contracts.clearScope();
    ASSERT_TRUE(contracts.seek("A1"));
    std::unique_ptr<PRCONTR> report = c.tallerHeader ? std::make_unique<TallerHeader>(prog_)
                                                     : std::make_unique<PRCONTR>(prog_);
    const std::string pdf = print(contracts, "", *report);
    const auto first = shownTexts(pdf, 1);
    EXPECT_TRUE(contains(first, "Blocco A2"));
    EXPECT_EQ(contains(first, "Blocco terzo"), c.thirdOnFirstPage);
    EXPECT_TRUE(contains(allShownTexts(pdf), "Blocco terzo"));
    // A block that overruns the page goes on under a new title block.
    EXPECT_EQ(pages(prog_ + "PrContr.pdf"), 2);
    EXPECT_TRUE(contains(shownTexts(pdf, 2), "Contratti di lavoro"));
  }
}

TEST_F(ContractPrint, FailedWriteLeavesNoFileAndSaysWhy) {
  const std::string pdf = prog_ + "PrContr.pdf";
  std::ofstream(pdf) << "copia vecchia";
  // Without the bold Times widths the writer stops at the first heading.
  std::filesystem::remove(prog_ + "timesb.ftb");
  tables::CONTR contracts(vdz::tableFolders());
  PRCONTR report(prog_);
  const auto done = report.STPDF(pdf, contracts);
  EXPECT_FALSE(done.written);
  EXPECT_FALSE(done.reason.empty());
  EXPECT_FALSE(std::filesystem::exists(pdf));
  EXPECT_EQ(boxes_.texts(vdz::outside::MessageRecorder::Kind::Error).size(), 1u);
}

} // namespace
