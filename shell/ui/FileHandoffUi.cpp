#include "shell/ui/FileHandoffUi.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace vdz {

bool DesktopPdfLauncher::open(const std::string &path) {
  // A file URL, never a command line: the name cannot be read as options.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void installDesktopPdfLauncher() {
  static DesktopPdfLauncher launcher;
  setPdfLauncher(&launcher);
}

} // namespace vdz
