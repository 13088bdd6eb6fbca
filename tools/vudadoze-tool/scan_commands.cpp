#include "tools/vudadoze-tool/scan_commands.h"

#include "acquisition/AcquisitionRun.h"
#include "shell/session/Token.h"

#include <iostream>
#include <memory>

namespace vdz::tool {
namespace {

void printLine(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
    } else {
      out += text[i];
    }
  }
  std::cout << out << '\n' << std::flush;
}

} // namespace

int scan(const std::vector<std::string> &args) {
  if (args.size() > 1 || (args.size() == 1 && args[0] != "M" && args[0] != "A" && args[0] != "P"))
    return 2;
  // Refused: TOTLO has printed who holds it.
  if (!TOTLO(totlo::kAcquisition))
    return 1;
  auto ftpOwner = std::make_shared<QlFtpOwner>();
  ftpOwner->FTPADDINFO = [](const std::string &text) { printLine("[FTP] " + text); };
  ScanHooks hooks;
  hooks.mode = args.empty() ? "M" : args[0];
  hooks.ADDINFO = printLine;
  hooks.ftpOwner = ftpOwner;
  const ScanResult r = GETFILE(hooks);
  // The run has released it; this one only covers a run that could not.
  if (!TOTLO(totlo::kRelease))
    return 1;
  return r.succeeded() ? 0 : 1;
}

} // namespace vdz::tool
