#include "tools/vudadoze-tool/update_commands.h"

#include "platform/outside/messages.h"
#include "shell/services/Globals.h"
#include "shell/session/Password.h"
#include "updater/Updates.h"

#include <algorithm>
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

// Passes every box on to the sink in use and notes the warnings: in the
// update check, a warning is an error it reports ("ATTENZIONE !!!").
class NotingWarnings : public outside::MessageSink {
public:
  NotingWarnings() : inner_(outside::messages()) { outside::setMessages(this); }
  ~NotingWarnings() override { outside::setMessages(&inner_); }
  NotingWarnings(const NotingWarnings &) = delete;
  NotingWarnings &operator=(const NotingWarnings &) = delete;

  void Warning(outside::Owner owner, std::string_view text) override {
    warned_ = true;
    inner_.Warning(owner, text);
  }
  void Error(outside::Owner owner, std::string_view text) override { inner_.Error(owner, text); }
  bool Conferma(outside::Owner owner, std::string_view text) override { return inner_.Conferma(owner, text); }
  bool warned() const { return warned_; }

private:
  outside::MessageSink &inner_;
  bool warned_ = false;
};

} // namespace

int updateCheck(const std::vector<std::string> &args) {
  if (!args.empty())
    return 2;
  ownerFromInstallation();
  const NotingWarnings notes;
  bool failed = false;
  // The tool registers no session of its own: there is none to end.
  const bool goOn = update::UPGD({
      .confirm = [](const std::string &text) { return outside::Conferma(nullptr, text); },
      .endSession = [] {},
      .processEvents = {},
      .download = {},
      // What the check at start only logs, the tool also says.
      .failed =
          [&failed](std::string why) {
            failed = true;
            std::replace(why.begin(), why.end(), '\r', '\n');
            std::cout << why << '\n';
          },
  });
  if (!goOn)
    std::cout << "AVVIATO\n";
  // Errors shown as boxes make the exit status 1 on their own.
  return failed || notes.warned() ? 1 : 0;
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
