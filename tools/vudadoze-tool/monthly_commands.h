#pragma once
// vudadoze-tool subcommands of the monthly grid.
#include <string>
#include <vector>

namespace vdz::tool {

// month NAME MM/YYYY: the grid of the employee's month, one line a day
//   "n<TAB>weekday<TAB>R|N<TAB>ordinary<TAB>justification<TAB>E|R|D" (colour
//   red or black, empty past the month's end; cell editable, read-only or
//   disabled), then the three totals.
int month(const std::vector<std::string> &args);
// month-set NAME DD/MM/YYYY TEXT: TEXT left in that day's ordinary cell;
//   the messages, then the three totals. Exit 1 when refused or the cell
//   cannot be edited.
int monthSet(const std::vector<std::string> &args);
// month-delete NAME DD/MM/YYYY: Elimina on that day. Exit 1 when refused.
int monthDelete(const std::vector<std::string> &args);
// month-fill NAME|--all MM/YYYY: the contract's paid hours on the month's
//   days without rows, for the employee or for all.
int monthFill(const std::vector<std::string> &args);

} // namespace vdz::tool
