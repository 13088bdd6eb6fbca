#include "shell/ui/Help.h"

#include "platform/fsutil.h"
#include "platform/outside/messages.h"
#include "shell/services/Globals.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <filesystem>

namespace vdz {

std::string helpTopicPath(std::string_view topic) {
  if (G().DIRPROG.empty() || !fsutil::isSafeName(topic))
    return {};
  const std::string folder = fsutil::resolve(G().DIRPROG, "help");
  const std::string page = fsutil::resolve(fsutil::asFolder(folder), std::string(topic) + ".html");
  std::error_code ec;
  return std::filesystem::is_regular_file(page, ec) ? page : std::string();
}

bool showHelpTopic(QWidget *owner, std::string_view topic) {
  const std::string page = helpTopicPath(topic);
  if (page.empty()) {
    outside::Warning(owner, "La guida in linea non è installata.");
    return false;
  }
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page)))) {
    outside::Warning(owner, "Impossibile aprire la guida in linea:\r" + page);
    return false;
  }
  return true;
}

} // namespace vdz
