#include "acquisition/PunchImportUi.h"
#include "acquisition/RecalcDialog.h"
#include "platform/outside/locks.h"
#include "shell/ErrorHandler.h"
#include "shell/FileHandoffUi.h"
#include "shell/Globals.h"
#include "shell/Log.h"
#include "shell/LoginDialog.h"
#include "shell/MainWindow.h"
#include "shell/Password.h"
#include "shell/ProgressWindow.h"
#include "shell/QlHelpersUi.h"
#include "shell/QtMessages.h"
#include "shell/Session.h"
#include "shell/Startup.h"
#include "shell/StartupChecks.h"

#include <QApplication>
#include <QLocale>

#include <cstdio>

namespace {

// Plugs the services built so far into the shell; the ones not listed here
// are skipped by the start-up with a log line.
void plugServices(vdz::ShellFace &face) {
  vdz::ShellHooks &hooks = vdz::shellHooks();
  hooks.readInstallation = [] {
    auto settings = vdz::readInstallSettings(vdz::G().DIRPROG);
    if (!settings) // no window yet, and the data folder is not known
      std::fprintf(stderr, "Impostazioni di installazione mancanti: %s\n",
                   vdz::installSettingsPath(vdz::G().DIRPROG).c_str());
    return settings;
  };
  hooks.PASSWORD = [](const vdz::InstallSettings &settings) { return vdz::runLogin(settings); };
  // Message boxes take their owner as a QWidget.
  const auto mainWindow = [&face] { return static_cast<const QWidget *>(face.window()); };
  hooks.TESTDBF = [mainWindow] { vdz::TESTDBF(mainWindow()); };
  hooks.TESTFONT = [mainWindow] { vdz::TESTFONT(mainWindow()); };
  // The upload of error reports is not part of this installation.
  hooks.TESTERROR = [mainWindow] { vdz::TESTERROR(mainWindow()); };
  hooks.InitStd = [] {
    vdz::outside::InitStd(vdz::STDSETTINGS());
    return true; // the library is part of the program: it is always there
  };
  hooks.GEGUSE = [](bool lOpen, bool anotherCopyHere) { return vdz::session::GEGUSE(lOpen, anotherCopyHere); };
  hooks.OKGUSE = [] { return vdz::session::OKGUSE(); };
  hooks.netName = [] { return vdz::WorkstationName(); };
  hooks.ACLock = [](std::string_view oper, std::string_view routine) {
    if (!vdz::outside::ACLock(oper, routine))
      vdz::LOGG("e", "Impossibile rilasciare i blocchi di " + std::string(oper));
  };
}

} // namespace

int main(int argc, char *argv[]) {
  vdz::installErrorHandler(vdz::executableFolder());
  QApplication app(argc, argv);
  QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
  vdz::ui::installQtMessages();
  vdz::ui::installQlHelpers();
  vdz::installProgressWindows();
  vdz::installDesktopPdfLauncher();
  vdz::registerRecalcWindows();
  vdz::ui::registerImportWindows();
  vdz::ShellFace face;
  plugServices(face);
  return vdz::START(face);
}
