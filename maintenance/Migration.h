#pragma once
// The data-version migration: older table layouts brought forward step by
// step from the new, empty table files an update placed in the data folder,
// the old rows appended by field name; and, when the data are newer than
// this program, the start of the outside program updater.
#include "tables/TableList.h"

#include <string>
#include <vector>

namespace vdz {

struct MigrationStep {
  int number; // the data version after it
  std::vector<tables::DEFARCHIVIO> tables;
};
const std::vector<MigrationStep> &migrationSteps();

// TRUE when the program may go on; FALSE when the updater was started (or
// could not be), the operator declined, the token was refused or a step
// failed.
[[nodiscard]] bool UPG();

// One step: the new files' bags built where they lie, each table's old rows
// appended into its new file. Answers the error lines ("step table", at
// most one: the step stops at its first failure).
[[nodiscard]] std::vector<std::string> APPEF(const std::string &step, const std::vector<tables::DEFARCHIVIO> &list);

} // namespace vdz
