/*
 * Prints the contract list, one block for each contract from the server's current record to its
 * end. A block holds the heading line, the weekly timetable with Monday first, the lateness ladder
 * for fixed schedules, the rules in words and the employees on that contract. The ladder and
 * employee tables are opened read-only beside the contract table and are scoped to each contract's
 * code in turn. PRINTCONTR writes the file and sends it to print only when writing succeeded.
 */
#include "reports/PrContr.h"

#include "platform/xbase.h"
#include "shell/lookups/FileHandoff.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"

#include <cmath>
#include <cstdio>

namespace vdz::reports {
namespace {

constexpr double kLine = 5;
// A block that would start lower than this begins on a new page.
constexpr double kLastBlockStart = 235;
constexpr double kFooterRule = 285;

// Monday first; the numbers are the contract's field suffixes (1 = Sunday).
struct Weekday {
  const char *name;
  int field;
};
// Sunday is field 1 but printed last, so the rows read fields 2 to 7 and then 1; Mercoledì, for
// example, reads MIN4, MOUT4, PIN4 and POUT4.
constexpr Weekday kWeek[7] = {{"Lunedì", 2}, {"Martedì", 3}, {"Mercoledì", 4}, {"Giovedì", 5},
                              {"Venerdì", 6}, {"Sabato", 7},  {"Domenica", 1}};

std::string plain(double n) { return RAZEV::FMTREAL(n, 0); }

// Rounds a numeric field to the nearest int, so 14.6 becomes 15.
int whole(const tables::TableServer &t, const char *field) { return static_cast<int>(std::lround(t.num(field))); }

} // namespace

// TOR 1 to 5 index the table, so 3 gives "Turno flessibile"; 0 or 6 fall through to "Tipo 0" or
// "Tipo 6".
std::string contractTypeName(int tor) {
  static const char *const names[] = {"Flessibile", "Fisso", "Turno flessibile", "Turno fisso", "A Chiamata"};
  if (tor >= 1 && tor <= 5)
    return names[tor - 1];
  return "Tipo " + std::to_string(tor);
}

// ORESET holds decimal hours: 38.5 splits into 38 whole hours and lround(0.5 * 60) = 30 minutes,
// giving "Ore settimanali: 38:30".
std::string contractHoursText(int tor, double oreset) {
  const double hours = std::floor(oreset);
  const long minutes = std::lround((oreset - hours) * 60);
  char mm[8];
  std::snprintf(mm, sizeof mm, "%02ld", minutes);
  return std::string(tor == 5 ? "Max. ore mensili: " : "Ore settimanali: ") + plain(hours) + ":" + mm;
}

PRCONTR::PRCONTR(std::string fontDir) : REPORTFRAME("P", std::move(fontDir), portraitFrame(15, 8, 0)) {}

std::vector<std::string> PRCONTR::TITLES() { return {"Contratti di lavoro", ""}; }

void PRCONTR::block(tables::TableServer &c, tables::TableServer &ladder, tables::TableServer &employees) {
  // The block's top is kept in v because the ladder and the rules below are placed relative to it,
  // not to where the timetable ended.
  double v = GETY();
  if (v > kLastBlockStart) {
    ADDPAGE();
    v = GETY();
  }
  const int tor = whole(c, "TOR");
  // Padded to the stored width of 2, so the scope key matches the stored codes of the ladder and
  // the employees.
  const std::string codco = PadR(c.get("CODCO"), 2);

  SETFONT("Times", "B", 10);
  CELL(10, kLine, RTrim(c.get("CODCO")), 1, 0, "R");
  FITCELL(65, kLine, RTrim(c.get("DESCO")), 1, 0, "");
  SETFONT("Times", "", 10);
  CELL(50, kLine, RTrim(contractTypeName(tor)), 0, 0, "R");
  CELL(60, kLine, contractHoursText(tor, c.num("ORESET")), 0, 1, "R");
  LN(kLine);
  SETFONT("Arial", "", 10);

  CELL(130, kLine, "Orario settimanale", 1, 1, "C");
  CELL(30, kLine, "", 1, 0, "");
  for (const char *h : {"Entrata", "Uscita", "Entrata", "Uscita", "Pausa"})
    CELL(15, kLine, h, 1, 0, "C");
  CELL(25, kLine, "Ore Giornaliere", 1, 1, "C");
  for (const Weekday &d : kWeek) {
    const std::string n = std::to_string(d.field);
    CELL(30, kLine, d.name, 1, 0, "");
    for (const char *f : {"MIN", "MOUT", "PIN", "POUT"})
      CELL(15, kLine, c.get(f + n), 1, 0, "C");
    CELL(15, kLine, plain(c.num("PAUS" + n)), 1, 0, "C");
    CELL(25, kLine, c.get("TOTG" + n), 1, 1, "C");
  }

  // Only the fixed schedules are penalised for lateness.
  if (tor == 2 || tor == 4) {
    // The ladder is scoped to this contract's code only.
    ladder.setScope(codco, codco);
    ladder.goTop();
    // The ladder sits at x 160, 10 mm below the block's top, beside the timetable rather than
    // under it.
    SETXY(160, v + 10);
    CELL(20, kLine, "Ritardo", 1, 0, "C");
    CELL(20, kLine, "Penalità", 1, 1, "C");
    // An empty ladder still gets one blank row, so the box never shows only its headings.
    if (ladder.eof()) {
      SETX(160);
      CELL(20, kLine, "", 1, 0, "");
      CELL(20, kLine, "", 1, 1, "");
    }
    for (; !ladder.eof(); ladder.skip(1)) {
      SETX(160);
      CELL(20, kLine, plain(ladder.num("RIT")), 1, 0, "R");
      CELL(20, kLine, plain(ladder.num("PEN")), 1, 1, "R");
    }
  }

  // The rules start 60 mm below the block's top: the heading line, gap, two header rows and seven
  // day rows take 5 + 5 + 10 + 35 = 55 mm.
  SETY(v + 60);
  const bool early = c.logic("INANT");
  const int roundIn = whole(c, "ROUNDIN");
  const int roundTotal = whole(c, "ROUNDOR");
  const int deduction = whole(c, "TGORE");
  const int overtime = whole(c, "TSTRA");
  if (early)
    CELL(40, kLine, "Ingresso in Anticipo", 0, 0, "");
  if (roundIn > 0)
    CELL(70, kLine, "Arrotondamento ingresso / uscita:  " + plain(roundIn) + "  minuti", 0, 0, "");
  if (early || roundIn > 0) {
    LN(kLine);
    SETX(10);
  }
  if (roundTotal > 0 || deduction > 0) {
    std::string text = "Totale ore giornaliere :";
    if (roundTotal > 0)
      text += "    Arrotondamento " + plain(roundTotal) + " minuti";
    if (deduction > 0)
      text += "    Decurtazione " + plain(deduction) + " minuti";
    CELL(100, kLine, text, 0, 1, "");
  }
  if (overtime > 0)
    CELL(70, kLine,
         std::string("Straordinario retribuito ") + (c.logic("TUTSTRA") ? "INTERAMENTE " : "") + "oltre " +
             plain(overtime) + " minuti",
         0, 1, "");
  // The gap is added only when some rule line moved the cursor past v + 60.
  if (GETY() > v + 60)
    LN(kLine);

  // The employees stand on order CODCO, so this scope lists only this contract's staff, joined
  // with "  -  " and wrapped in a 190 mm cell.
  employees.setScope(codco, codco);
  employees.goTop();
  std::string names;
  for (; !employees.eof(); employees.skip(1))
    names += (names.empty() ? "" : "  -  ") + RTrim(employees.get("NOME"));
  if (!names.empty()) {
    CELL(20, kLine, "Addetti", 1, 1, "C");
    MULTICELL(190, kLine, names, 0, "", 0);
    LN(kLine);
  }

  // No separator over the footer rule.
  if (GETY() < kFooterRule) {
    // A rule is drawn across the page, followed by a 10 mm gap before the next contract's block.
    LINE(10, GETY(), 200, GETY());
    LN(10);
  }
}

// Block scopes the employees by contract code, so they need order CODCO; when that order is
// missing the failure is only logged and the run goes on.
ReportOutcome PRCONTR::STPDF(const std::string &file, tables::TableServer &contracts) {
  tables::RIT ladder(contracts.folders(), tables::TableServer::Mode::SharedReadOnly);
  tables::MACCOP employees(contracts.folders(), tables::TableServer::Mode::SharedReadOnly);
  if (!employees.selectOrder("CODCO"))
    LOGG("e", "Ordine CODCO mancante nell'archivio degli addetti");
  // One page is opened before the first block so that block's page test has a position to measure.
  return makeReport(*this, file, [&] {
    OPEN();
    ADDPAGE();
    for (; !contracts.eof(); contracts.skip(1))
      block(contracts, ladder, employees);
  });
}

ReportOutcome PRINTCONTR(tables::TableServer &contracts) {
  const std::string file = G().DIRPROG + "PrContr.pdf";
  PRCONTR report(G().DIRPROG);
  ReportOutcome done = report.STPDF(file, contracts);
  report.DESTROY();
  // Only a written file is sent to the printer as one copy; otherwise the outcome's reason is
  // logged.
  if (done)
    PROPFILE(std::vector<std::string>{file}, 1);
  else
    LOGG("e", "Stampa dei contratti non riuscita: " + done.reason);
  return done;
}

} // namespace vdz::reports
