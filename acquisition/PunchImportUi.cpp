#include "acquisition/PunchImportUi.h"

#include "acquisition/PunchImport.h"
#include "platform/outside/messages.h"
#include "shell/services/Globals.h"
#include "shell/ui/MainWindow.h"

#include <QFileDialog>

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
  QFileDialog dialog(nullptr, QStringLiteral("Apri"), QString::fromStdString(G().DIRMAIN), QStringLiteral("*.txt"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return {};
  return dialog.selectedFiles().front().toStdString();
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
