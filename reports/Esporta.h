#pragma once
// The payroll export file: one fixed-width record of 2570 characters per
// employee (Windows-1252, no line ends) with the paid hours of every day of
// the month split into ordinary hours and up to six items, each under the
// payroll office's code of its justification.
#include "platform/outside/messages.h"
#include "reports/MonthlyData.h"
#include "tables/TableServer.h"

#include <string>
#include <vector>

namespace vdz::reports {

inline constexpr size_t kExportRecordSize = 2570;

// One employee's record, in UTF-8 (one character per byte once written).
// `maccop` is on order NOME, `caas` on order CODAS; `missingCode` is set
// when an item's justification is not in `caas`.
std::string exportRecord(const RIGAMESE &row, const std::vector<const RIGAGIUST *> &items, tables::MACCOP &maccop,
                         tables::CAAS &caas, int year, int month, int n, bool &missingCode);

// Writes the file at `path`, replacing one of that name in one step (a
// temporary file in the same folder renamed over it). TRUE when it was
// written whole; otherwise an Error has said why, a file already at `path`
// is left as it was and no partial file remains.
// Justifications without a payroll code are told in one warning after the
// file is complete.
[[nodiscard]] bool ESPORTA(const std::vector<RIGAMESE> &rows, const std::vector<RIGAGIUST> &items,
                           const std::string &path, int year, int month, int n, outside::Owner owner);

} // namespace vdz::reports
