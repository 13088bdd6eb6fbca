#pragma once
// vudadoze-tool subcommands of the clock terminals.
#include <string>
#include <vector>

namespace vdz::tool {

// terminals: one line per terminal of term.ini, its number and six fields,
// the login masked. Exit status as the tool's other commands.
int terminals(const std::vector<std::string> &args);

// read-terminal N FILE: reads socket terminal N into FILE (appended).
int readTerminal(const std::vector<std::string> &args);

} // namespace vdz::tool
