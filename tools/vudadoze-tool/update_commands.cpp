#include "tools/vudadoze-tool/update_commands.h"

#include "platform/outside/messages.h"
#include "shell/services/Globals.h"
#include "shell/session/Password.h"
#include "updater/Updates.h"

#include <iostream>

namespace vdz::tool {
namespace {

// The installation owner names the uploads and the updater's user.
void ownerFromInstallation() {
  if (!G().NOMEINST.empty())
    return;
  if (const auto settings = readInstallSettings(G().DIRPROG))
    G().NOMEINST = settings->owner;
}

} // namespace

int updateCheck(const std::vector<std::string> &args) {
  if (!args.empty())
    return 2;
  ownerFromInstallation();
  // The tool registers no session of its own: there is none to end.
  const bool goOn = update::UPGD({
      .confirm = [](const std::string &text) { return outside::Conferma(nullptr, text); },
      .endSession = [] {},
      .processEvents = {},
      .download = {},
  });
  if (!goOn)
    std::cout << "AVVIATO\n";
  return 0;
}

int uploadLogs(const std::vector<std::string> &args) {
  if (!args.empty())
    return 2;
  ownerFromInstallation();
  const bool sent = update::UPLZEV();
  std::cout << (sent ? "INVIATO" : "NON INVIATO") << '\n';
  return sent ? 0 : 1;
}

} // namespace vdz::tool
