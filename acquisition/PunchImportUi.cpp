#include "acquisition/PunchImportUi.h"

#include "acquisition/PunchImport.h"
#include "platform/outside/messages.h"
#include "shell/ui/MainWindow.h"

#include <QDir>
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
  QFileDialog dialog(nullptr, QStringLiteral("Apri"), QDir::currentPath(), QStringLiteral("*.txt"));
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
