#include "shell/startup/Startup.h"

#include "platform/clock.h"
#include "platform/dbf/table.h"
#include "platform/fsutil.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "shell/startup/Menu.h"
#include "shell/startup/SingleInstance.h"

#include <unistd.h>

#include <climits>

namespace vdz {
namespace {

ShellHooks refusingHooks() {
  return ShellHooks{
      .readInstallation = [] { return std::optional<InstallSettings>(); },
      .PASSWORD = [](const InstallSettings &) { return false; },
      .OKGUSE = [] { return false; },
      .GEGUSE = [](bool, bool) { return false; },
      .netName = [] { return std::string(); },
      .ACLock = [](std::string_view, std::string_view) {},
      .InitStd = [] { return false; },
      .UPGD = [] { return false; },
      .TESTDBF = [] {},
      .TESTFONT = [] {},
      .TESTERROR = [] {},
      .UNATANT = [] {},
      .hasTerminals = [] { return false; },
  };
}

} // namespace

ShellHooks &shellHooks() {
  static ShellHooks hooks = refusingHooks();
  return hooks;
}

void logSkippedStep(std::string_view step) {
  LOGG("e", "Avvio: " + std::string(step) + " non disponibile, passo saltato");
}

bool StartupFace::ALREADYEXISTS() { return vdz::ALREADYEXISTS(); }

std::string StartupFace::programFolder() { return executableFolder(); }

std::string executableFolder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0)
    return {};
  const std::string exe(buf, size_t(n));
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

std::string NetName() { return shellHooks().netName(); }

bool GESTGLOBINI(bool lRead) {
  Globals &g = G();
  g.INILOC = g.DIRPROG + std::string(ini::kRovuIni);
  const FILEINI local(g.INILOC);
  // Linux paths are case-sensitive: the folder keeps the case the installation
  // wrote; file names inside it are matched without regard to case.
  setDataFolder(g, AllTrim(local.GETSTRING(ini::kDati)));
  if (lRead) {
    g.ANNOLAV = clock::today().year();
    g.DIREXP = AllTrim(local.GETSTRING(ini::kExpDat));
    g.SCANAVVIO = AllTrim(local.GETSTRING(ini::kScan)) == "S";
    // A diagnostic for a workstation suspected of damaging index bags.
    dbf::setCheckBagsAfterWrite(AllTrim(local.GETSTRING(ini::kControlloIndici)) == "S");
    return true;
  }
  const bool expOk = local.WRITESTRING(ini::kExpDat, g.DIREXP);
  const bool scanOk = local.WRITESTRING(ini::kScan, g.SCANAVVIO ? "S" : "N");
  return expOk && scanOk;
}

std::optional<InstallSettings> INITIALIZE(std::string_view dirprog) {
  Globals &g = G();
  setProgramFolder(g, std::string(dirprog));
  // The data folder first: what the reading of the settings logs goes there.
  GESTGLOBINI(true);
  std::optional<InstallSettings> settings = shellHooks().readInstallation();
  if (settings)
    g.NOMEINST = settings->owner;
  return settings;
}

std::string TESTCUST() {
  std::string result;
  if (!shellHooks().InitStd())
    result = "dizudov";
  LOGG("a", NetName() + " : login");
  if (!result.empty())
    outside::Error(nullptr, "Impossibile caricare la DLL '" + result + "' !" + "\r" +
                                "Rivolgersi al centro di assistenza.");
  return result;
}

int START(StartupFace &face) {
  Globals &g = G();
  const ShellHooks &hooks = shellHooks();
  const std::string dirprog = face.programFolder();

  // One copy per workstation, unless the local rovu.ini allows more.
  const bool anotherCopy = face.ALREADYEXISTS();
  if (anotherCopy) {
    const auto mst = RWVALINI2(dirprog + std::string(ini::kRovuIni), false, {IniEntry(ini::kMst)});
    if (mst.front() != "0")
      return 0;
  }

  // Program folder, data folder and installation settings.
  const std::optional<InstallSettings> settings = INITIALIZE(dirprog);
  face.processEvents();

  // Login.
  if (!settings)
    return 0;
  if (!hooks.PASSWORD(*settings))
    return 0;

  // The main window, busy until the start-up is over.
  face.openMainWindow();
  g.INAVVIO = true;
  face.setBusy(true);

  // Session register.
  if (!hooks.GEGUSE(true, anotherCopy)) {
    g.INAVVIO = false;
    return 0;
  }

  // Outside library, update check, table checks: each only when the one before passed.
  bool ok = TESTCUST().empty();
  face.processEvents();
  if (ok) {
    ok = hooks.UPGD();
    face.processEvents();
  }
  if (ok) {
    hooks.TESTDBF();
    face.processEvents();
  }

  // A failed check ends the program, leaving no session behind.
  if (!ok) {
    (void)hooks.GEGUSE(false, anotherCopy); // unregistering always answers TRUE: nothing to tell
    g.INAVVIO = false;
    return 0;
  }

  // Font and error-log checks, one-off fix-ups, then the terminals when asked.
  hooks.TESTFONT();
  face.processEvents();
  hooks.TESTERROR();
  LOGCLE();
  hooks.UNATANT();
  face.setBusy(false);
  g.INAVVIO = false;
  if (g.SCANAVVIO && hooks.hasTerminals()) {
    // Nobody is at the screen yet to read a refusal box.
    if (menu1::levelAllows(g.LIVOPER, "_SCANWIN"))
      face.SCANWIN("A");
    else
      LOGG("e", "Lettura dei terminali all'avvio non eseguita: non consentita all'operatore " + g.NOMEOPER);
  }
  return face.runEventLoop();
}

} // namespace vdz
