#pragma once
// vudadoze-tool subcommands of the attendance views.
#include <string>
#include <vector>

namespace vdz::tool {

// presform [--answers YN...] P|M DD/MM/YYYY [record=N] [nome=NAME] [ore=HH]
//   [min=MM] [comm=NPROT] [sede=TEXT] [giust=CODE] [nogiust] [dal=dd/mm/yy]
//   [al=dd/mm/yy]
// Loads the attendance record form as the daily list opens it (modify: on
// ROVU record N), applies each choice as its control does, presses Salva.
// --answers answers the questions in order; the rest as --yes/--no say.
// Exit status 0 when the form would close, 1 when it stays open or Salva is
// disabled, 2 on wrong use.
int presform(const std::vector<std::string> &args);

} // namespace vdz::tool
