/*
 * Loads, checks and saves the preferences. PREFLOAD takes the export folder and scan flag from the
 * globals, and the company code, summer period and weeks from the shared data ini. PREFCHECK
 * validates the edited values and names the field to refuse. PREFSAVE writes the shared ini first,
 * then the local settings through GESTGLOBINI, and returns the path of the ini it could not write,
 * or an empty string when both were written.
 */
#include "reports/Preferenze.h"

#include "platform/date.h"
#include "platform/fsutil.h"
#include "platform/xbase.h"
#include "shell/lookups/FileHandoff.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/startup/Startup.h"
#include "tables/TableServer.h"

namespace vdz::reports {
namespace {

Date summerDate(const std::string &dayMonth, int year) {
  return Date::fromText(dayMonth + "/" + std::to_string(year));
}

// A dd/mm field left blank holds only its separator.
bool blankDay(const std::string &text) { return AllTrim(text) == "/" || AllTrim(text).empty(); }

} // namespace

std::vector<std::string> contractDescriptions() {
  std::vector<std::string> out;
  tables::CONTR contr(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  for (contr.goTop(); !contr.eof(); contr.skip())
    out.push_back(RTrim(contr.get("DESCO")));
  return out;
}

// Returns 1 when the start day is not a valid date in the year, 2 when the end day is not one or
// comes before the start, and 0 otherwise; for example, 15/06 to 01/06 gives 2.
int SUMMERCHECK(const std::string &fromDay, const std::string &toDay, int year) {
  const Date from = summerDate(fromDay, year);
  if (from.empty())
    return 1;
  const Date to = summerDate(toDay, year);
  if (to.empty() || to < from)
    return 2;
  return 0;
}

PREFVALUES PREFLOAD() {
  const Globals &g = G();
  PREFVALUES v;
  v.path = g.DIREXP;
  v.autoScan = g.SCANAVVIO;
  const FILEINI shared(g.INIDATI);
  v.companyCode = AllTrim(shared.GETSTRING(ini::kCoDit));
  const std::string period = AllTrim(shared.GETSTRING(ini::kOrEstD));
  if (!period.empty()) {
    // The stored period is "dd/mm-dd/mm", so characters 1–5 hold the start and 7–11 the end. A
    // period that fails the check is ignored, which leaves the days and the contract empty.
    const std::string from = SubStr(period, 1, 5);
    const std::string to = SubStr(period, 7, 5);
    if (SUMMERCHECK(from, to, g.ANNOLAV) == 0) {
      v.fromDay = from;
      v.toDay = to;
      v.contract = shared.GETSTRING(ini::kOrEstC);
    }
  }
  v.weeks = AllTrim(shared.GETSTRING(ini::kVSett));
  return v;
}

std::optional<PrefRefusal> PREFCHECK(const PREFVALUES &values) {
  // When both days are blank there is no summer period, and neither the dates nor the contract are
  // checked.
  if (!(blankDay(values.fromDay) && blankDay(values.toDay))) {
    switch (SUMMERCHECK(values.fromDay, values.toDay, G().ANNOLAV)) {
    case 1:
      return PrefRefusal{PrefField::CFROMDATA, "Data non corretta"};
    case 2:
      return PrefRefusal{PrefField::CTODATA, "Data non corretta"};
    default:
      break;
    }
    if (AllTrim(values.contract).empty())
      return PrefRefusal{PrefField::CBCONTR, "Orario estivo mancante"};
  }
  // The code heads the names of the export files.
  const std::string code = AllTrim(values.companyCode);
  if (!code.empty() && !fsutil::isSafeName(code))
    return PrefRefusal{PrefField::CCODIT, "Codice ditta non valido"};
  return std::nullopt;
}

std::string PREFSAVE(const PREFVALUES &values) {
  Globals &g = G();
  const std::string folder = RTrim(values.path);
  std::string exportFolder = g.DIREXP;
  // The typed folder replaces the export folder only when EXPFILE accepts it, and it gets a
  // trailing slash.
  if (EXPFILE(false, folder, {}, {}))
    exportFolder = folder.ends_with('/') ? folder : folder + "/";

  const bool summer = !(blankDay(values.fromDay) && blankDay(values.toDay));
  const FILEINI shared(g.INIDATI);
  // The && chain stops at the first failed write, so the keys after it keep their old values.
  const bool sharedOk = shared.WRITESTRING(ini::kCoDit, AllTrim(values.companyCode)) &&
                        shared.WRITESTRING(ini::kVSett, values.weeks) &&
                        shared.WRITESTRING(ini::kOrEstD, summer ? values.fromDay + "-" + values.toDay : "") &&
                        shared.WRITESTRING(ini::kOrEstC, summer ? values.contract : "");
  if (!sharedOk)
    return g.INIDATI;

  const std::string oldFolder = g.DIREXP;
  const bool oldScan = g.SCANAVVIO;
  g.DIREXP = exportFolder;
  g.SCANAVVIO = values.autoScan;
  if (!GESTGLOBINI(false)) {
    // The running program keeps what its own rovu.ini still says.
    g.DIREXP = oldFolder;
    g.SCANAVVIO = oldScan;
    return g.INILOC;
  }
  return {};
}

std::string prefSaveFailure(const std::string &file) { return "Impossibile salvare le preferenze in " + file; }

} // namespace vdz::reports
