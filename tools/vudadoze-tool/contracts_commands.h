#pragma once
// vudadoze-tool subcommands of the work contracts.
#include <string>
#include <vector>

namespace vdz::tool {

// contract-save [--modify CODE | --code CODE] --desc TEXT --type N --weekly HH:MM
//   [--inant] [--roundin M] [--roundor M] [--tgore M] [--tstra M] [--tutstra]
//   [D=IN1,OUT1,IN2,OUT2,BREAK,TOTAL]...
// The contract form's save (D 1..7, 1 = Sunday; an empty item is a blank
// edit). Prints "CODCO=" and the stored code; a refusal prints its text and
// ends with 1.
int contractSave(const std::vector<std::string> &args);

} // namespace vdz::tool
