/*
 * Builds the staff-present PDF. staffPresent opens its own read-only handle on the punch table in
 * order DNOME, scopes it to today's date and moves to the top. PRPRES::STPDF then walks the
 * records, skips those whose OK field holds any text or whose REPARTO the limit rejects, and
 * prints the name and time of each with a grey rule under it.
 */
#include "reports/PrPres.h"

#include "platform/clock.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"

namespace vdz::reports {

PRPRES::PRPRES(std::string fontDir) : REPORTFRAME("P", std::move(fontDir), portraitFrame(10, 7, 8)) {}

std::vector<std::string> PRPRES::TITLES() {
  // Each page carries the time it was started.
  return {"Personale presente il " + clock::today().text() + " ore " + clock::timeText()};
}

void PRPRES::COLUMNHEADINGS() {
  SETFONT("Arial", "B", 10);
  CELL(160, 5, "Addetto", 1, 0, "C");
  CELL(30, 5, "Ingresso", 1, 1, "C");
  SETFONT("Times", "", 10);
}

ReportOutcome PRPRES::STPDF(const std::string &file, tables::TableServer &punches, const HEADLIMIT &limit) {
  return makeReport(*this, file, [&] {
    OPEN();
    ADDPAGE();
    for (; !punches.eof(); punches.skip(1)) {
      if (!AllTrim(punches.get("OK")).empty() || !limit.allows(punches.get("REPARTO")))
        continue;
      FITCELL(160, 4, RTrim(punches.get("NOME")), 0, 0, "");
      CELL(30, 4, RTrim(punches.get("ORA")), 0, 1, "R");
      // The rule is a zero-height framed cell drawn in grey; the colour is set back to 0 so the
      // frames drawn next are not grey.
      SETDRAWCOLOR(180);
      CELL(190, 0, "", 1, 1, "");
      SETDRAWCOLOR(0);
    }
  });
}

ReportOutcome staffPresent(const tables::TableFolders &folders, const HEADLIMIT &limit) {
  tables::MOPERS punches(folders, tables::TableServer::Mode::SharedReadOnly);
  // A missing DNOME order is only logged; the report is still produced.
  if (!punches.selectOrder("DNOME"))
    LOGG("e", "Ordine DNOME mancante nell'archivio delle timbrature");
  const std::string today = clock::today().dtos();
  punches.setScope(today, today);
  punches.goTop();
  PRPRES report(G().DIRPROG);
  ReportOutcome done = report.STPDF(G().DIRPROG + "PrRovu.pdf", punches, limit);
  // DESTROY runs whatever the outcome, which is returned unchanged.
  report.DESTROY();
  return done;
}

} // namespace vdz::reports
