#include "acquisition/AcquisitionWindow.h"
#include "acquisition/PunchImportUi.h"
#include "acquisition/RecalcDialog.h"
#include "acquisition/Terminals.h"
#include "attendance/MonthlyPage.h"
#include "attendance/PresenWindow.h"
#include "attendance/IngressiWindow.h"
#include "maintenance/TmpCalcWindow.h"
#include "maintenance/FixUps.h"
#include "maintenance/MaintenanceWindows.h"
#include "platform/dbf/table.h"
#include "platform/outside/locks.h"
#include "registry/OrganisationWindows.h"
#include "platform/outside/messages.h"
#include "reports/ui/Stampante.h"
#include "reports/ui/IngrestaWindow.h"
#include "rules/ContractsWindow.h"
#include "reports/ui/ExtraSta.h"
#include "reports/ui/PreferenzeWindow.h"
#include "registry/CodeTableWindow.h"
#include "rules/CassenWindow.h"
#include "registry/EmployeesWindow.h"
#include "registry/OrganisationWindows.h"
#include "reports/ui/IngrestaWindow.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "shell/session/Password.h"
#include "shell/session/Session.h"
#include "shell/startup/ErrorHandler.h"
#include "shell/startup/Startup.h"
#include "shell/startup/StartupChecks.h"
#include "shell/ui/FileHandoffUi.h"
#include "shell/ui/LoginDialog.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/ProgressWindow.h"
#include "shell/ui/QlHelpersUi.h"
#include "shell/ui/QtMessages.h"
#include "shell/ui/ShellApplication.h"
#include "tables/TableServer.h"
#include "updater/Updates.h"
#include "widgets/Pictures.h"
#include "widgets/QtTranslations.h"
#include "widgets/WindowBase.h"

#include <QApplication>
#include <QLocale>

#include <csignal>
#include <cstdio>

namespace {

// The services of this program, plugged into the start-up.
vdz::ShellHooks programHooks(vdz::ShellFace &face) {
  // Message boxes take their owner as a QWidget.
  const auto mainWindow = [&face] { return static_cast<const QWidget *>(face.window()); };
  return vdz::ShellHooks{
      .readInstallation =
          [] {
            auto settings = vdz::readInstallSettings(vdz::G().DIRPROG);
            if (!settings) // no window yet to tell it in
              std::fprintf(stderr, "Impostazioni di installazione mancanti: %s\n",
                           vdz::installSettingsPath(vdz::G().DIRPROG).c_str());
            return settings;
          },
      .PASSWORD = [](const vdz::InstallSettings &settings) { return vdz::runLogin(settings); },
      .OKGUSE = [] { return vdz::session::OKGUSE(); },
      .GEGUSE = [](bool lOpen, bool anotherCopyHere) { return vdz::session::GEGUSE(lOpen, anotherCopyHere); },
      .netName = [] { return vdz::WorkstationName(); },
      .ACLock =
          [](std::string_view oper, std::string_view routine) {
            if (!vdz::outside::ACLock(oper, routine))
              vdz::LOGG("e", "Impossibile rilasciare i blocchi di " + std::string(oper));
          },
      .InitStd =
          [] {
            vdz::outside::InitStd(vdz::STDSETTINGS());
            return true; // the library is part of the program: it is always there
          },
      .UPGD =
          [] {
            return vdz::update::UPGD({
                .confirm = [](const std::string &text) { return vdz::outside::Conferma(nullptr, text); },
                .endSession = [] {
                  if (!vdz::session::GEGUSE(false))
                    vdz::LOGG("e", "Impossibile chiudere la sessione prima dell'aggiornamento");
                },
                .processEvents = [] { QApplication::processEvents(); },
                .download = {},
                .failed = {}, // logged: the start goes on without a word
            });
          },
      .TESTDBF = [mainWindow] { vdz::TESTDBF(mainWindow()); },
      .TESTFONT = [mainWindow] { vdz::TESTFONT(mainWindow()); },
      .TESTERROR = [mainWindow] { vdz::TESTERROR(mainWindow(), [] { return vdz::update::UPLZEV(); }); },
      .UNATANT =
          [] {
            // Whatever it could not do, it has told in its own boxes.
            [[maybe_unused]] const vdz::FixUpOutcome done = vdz::UNATANT();
          },
      .hasTerminals = [] { return !vdz::GTERM().empty(); },
  };
}

} // namespace

int main(int argc, char *argv[]) {
  // Past a file-size limit a write fails with EFBIG and is reported and
  // cleaned up like a full disk, instead of the signal killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  vdz::installErrorHandler(vdz::executableFolder());
  vdz::ui::ShellApplication app(argc, argv);
  QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
  // Without them Qt's own texts stay English; the program still runs.
  [[maybe_unused]] const bool italian = vdz::loadQtTranslations(app);
  vdz::installProgramIcon();
  vdz::keepWindowsOnScreen();
  vdz::ui::installQtMessages();
  vdz::ui::installQlHelpers();
  vdz::installProgressWindows();
  vdz::installDesktopPdfLauncher();
  vdz::registerRecalcWindows();
  vdz::ui::registerImportWindows();
  vdz::registerAttendanceWindows();
  vdz::registerScanWindows();
  vdz::registerAttendanceCheckWindows();
  vdz::registerPunchReportWindows();
  vdz::registerMonthlyPage();
  vdz::registerPrinterWindow();
  vdz::registerTimeCalculatorWindow();
  vdz::registerOrganisationWindows();
  vdz::registerContractWindows();
  vdz::reports::registerPreferenzeWindow();
  vdz::setAttendanceReportOpener(vdz::reports::openExtraSta);
  vdz::registerCodeWindows();
  vdz::registerCodeTableWindows();
  vdz::registerMaintenanceWindows();
  vdz::registerEmployeeWindows();
  vdz::ShellFace face;
  vdz::shellHooks() = programHooks(face);
  try {
    return vdz::START(face);
  } catch (const vdz::dbf::IndexDamaged &damage) {
    // Met by the start-up before any window's event: the program cannot go on.
    vdz::tables::tellIndexDamaged(damage);
    return 1;
  }
}
