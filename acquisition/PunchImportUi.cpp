#include "acquisition/PunchImportUi.h"

#include "acquisition/PunchImport.h"
#include "platform/outside/messages.h"
#include "shell/services/Globals.h"
#include "shell/ui/MainWindow.h"
#include "widgets/FileDialogs.h"

namespace vdz::ui {
namespace {

std::function<std::string()> &chooser() {
  static std::function<std::string()> c;
  return c;
}

} // namespace

std::string choosePunchFile() {
  if (chooser())
    return chooser()();
  // Punch files are brought into the data folder: the choice starts there.
  return chooseExistingFile(nullptr, QStringLiteral("Apri"), QString::fromStdString(G().DIRMAIN), QStringLiteral("*.txt"))
      .toStdString();
}

void setPunchFileChooser(std::function<std::string()> c) { chooser() = std::move(c); }

void importPunchFileCommand() {
  const std::string text = IMPOTIMB(choosePunchFile());
  if (!text.empty())
    outside::Warning(nullptr, text);
}

void registerImportWindows() {
  MAINWINDOW::registerWindowClass("IMPOTIMB",
                                  [](MAINWINDOW &, std::string_view) { importPunchFileCommand(); });
}

} // namespace vdz::ui
