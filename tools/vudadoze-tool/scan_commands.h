#pragma once
// vudadoze-tool subcommand of the acquisition from the clock terminals.
#include <string>
#include <vector>

namespace vdz::tool {

// scan [M|A|P]: takes the token "5", runs the acquisition without windows,
// prints every line of the message list in the order added (boxes are
// printed by the tool, as are the files of stopped runs it imported first),
// releases the token. 0 when the run ended well and the import had nothing
// to report, else 1 (also when a stopped run's file could not be imported).
int scan(const std::vector<std::string> &args);

} // namespace vdz::tool
