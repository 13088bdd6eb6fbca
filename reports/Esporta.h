#pragma once
// The payroll export file: one fixed-width record of 2570 characters per
// employee (Windows-1252, no line ends) with the paid hours of every day of
// the month split into ordinary hours and up to six slots, one per payroll
// code of the day's items.
#include "platform/outside/messages.h"
#include "reports/MonthlyData.h"
#include "tables/TableServer.h"

#include <string>
#include <vector>

namespace vdz::reports {

inline constexpr size_t kExportRecordSize = 2570;

// What a record leaves to be told once the file is complete.
struct EXPORTNOTES {
  bool missingCode = false; // an item's justification is not in CAAS
  // One line per day that held more payroll codes than its six slots,
  // naming the employee, the day and the codes and hours left out.
  std::vector<std::string> leftOut;
  // A minute or more of those hours, to the nearest minute, did not fit in
  // their day's ordinary hours either: it is in no field of the file.
  bool notExported = false;
};

// One employee's record, in UTF-8 (one character per byte once written).
// `maccop` is on order NOME, `caas` on order CODAS. The items of a day that
// share a payroll code share one slot, their minutes added before they
// become hundredths; slots go in the order their codes first come. Codes
// past the sixth are not written and their hours stay among the ordinary
// hours, as far as the day has ordinary hours left; `notes` says which.
std::string exportRecord(const RIGAMESE &row, const std::vector<const RIGAGIUST *> &items, tables::MACCOP &maccop,
                         tables::CAAS &caas, int year, int month, int n, EXPORTNOTES &notes);

// How an export ended.
struct [[nodiscard]] EXPORTED {
  bool written = false; // the file was written whole
  // Some day held more payroll codes than its slots: the file is whole all
  // the same, and its warning names what was left out.
  bool itemsLeftOut = false;
  // Some item's justification is not in CAAS: its own code was written, and
  // its warning says so.
  bool missingCode = false;
  // What the warnings are to tell; given by tellExported.
  EXPORTNOTES notes;

  explicit operator bool() const { return written; }
};

// Writes the file at `path`, replacing one of that name in one step (a
// temporary file in the same folder renamed over it). Written when it was
// written whole; otherwise an Error has said why, a file already at `path`
// is left as it was and no partial file remains.
// The warnings the file calls for are not given here: a box waits for the
// operator, and the caller first puts in place whatever goes with the file.
EXPORTED ESPORTA(const std::vector<RIGAMESE> &rows, const std::vector<RIGAGIUST> &items, const std::string &path,
                 int year, int month, int n, outside::Owner owner);

// The warnings of a written export: one of justifications without a payroll
// code, then one of the codes left out of full days, each in rovu.log before
// its box. Nothing for an export that needs none.
void tellExported(const EXPORTED &exported);

} // namespace vdz::reports
