#pragma once
// The hour computation: turns the punches of a period into attendance rows,
// under the exclusive-operation token "6", with a progress window.
//
// Phase 1 marks the period's punches unprocessed (each locked for the run),
// phase 2 locks the attendance rows of the period that the computation owns
// (worked hours and automatic supplements), phase 3 walks every employee
// with a contract day by day through the unprocessed punches: pairing,
// deductions, supplements, rows. Each employee's old rows are deleted in the
// same change as its new rows and marks are written. Entries still without
// an exit are returned to unprocessed at the end.
//
// When another operator holds a punch or a row the run needs, or a write
// fails, each punch not yet written with its hours gets back the processed
// mark it had and keeps its rows, the locks taken are released, the pending
// computation date stays, and one message names the holder or the failure
// at the end. The pending date is cleared only by a complete run for every
// employee over a period that holds it.
#include "platform/date.h"
#include "shell/services/FileIni.h"

#include <optional>
#include <string>
#include <string_view>

namespace vdz {

// Every computation raises "Directories"/"CalcAvv" of the shared rovu.ini
// as it starts (in the same locked update that reads the pending date) and
// sets "Directories"/"CalcFin" to the same value when it ends, whatever the
// outcome. An import that reads these before and after storing its punches
// knows whether a computation ran beside it, and so may have passed its
// punches by; a computation killed midway reads as running until the next
// one ends.
struct CalcRuns {
  std::string started; // "CalcAvv" trimmed
  std::string ended;   // "CalcFin" trimmed
  bool running() const { return started != ended; }
  // Whether a computation ran at any moment from `before` to this reading.
  bool overlaps(const CalcRuns &before) const {
    return before.running() || running() || before.started != started;
  }
};
// nullopt when the shared rovu.ini cannot be read.
[[nodiscard]] std::optional<CalcRuns> READCALCRUNS();

// `last` empty means today; an empty `name` means every employee.
// TRUE when the run was complete; what stopped it has been told the operator.
bool CALCORE(const Date &first, const Date &last, std::string_view name);

} // namespace vdz
