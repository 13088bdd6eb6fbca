#pragma once
// vudadoze-tool subcommands of program updates.
#include <string>
#include <vector>

namespace vdz::tool {

// update-check: the check at start (download, offer answered by --yes/--no,
//   start of the updater); prints "AVVIATO" when the updater was started.
int updateCheck(const std::vector<std::string> &args);
// upload-logs: sends the logs and settings; prints "INVIATO" or
//   "NON INVIATO" (exit 1).
int uploadLogs(const std::vector<std::string> &args);

} // namespace vdz::tool
