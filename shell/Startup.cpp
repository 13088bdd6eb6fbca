#include "shell/Startup.h"

#include "platform/clock.h"
#include "platform/fsutil.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/FileIni.h"
#include "shell/Globals.h"
#include "shell/Log.h"
#include "shell/SingleInstance.h"

#include <unistd.h>

#include <climits>

namespace vdz {
namespace {

void skipped(std::string_view step) {
  LOGG("e", "Avvio: " + std::string(step) + " non disponibile, passo saltato");
}

} // namespace

ShellHooks &shellHooks() {
  static ShellHooks hooks;
  return hooks;
}

bool OKGUSE() {
  const auto &hook = shellHooks().OKGUSE;
  return hook ? hook() : true;
}

bool GEGUSE(bool lOpen, bool anotherCopyHere) {
  const auto &hook = shellHooks().GEGUSE;
  return hook ? hook(lOpen, anotherCopyHere) : true;
}

void ACLock(std::string_view oper, std::string_view routine) {
  if (const auto &hook = shellHooks().ACLock)
    hook(oper, routine);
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

std::string NetName() {
  if (const auto &hook = shellHooks().netName)
    return hook();
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0)
    return {};
  std::string name(buf);
  name = name.substr(0, name.find('.'));
  return name.substr(0, 15);
}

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
    return true;
  }
  const bool expOk = local.WRITESTRING(ini::kExpDat, g.DIREXP);
  const bool scanOk = local.WRITESTRING(ini::kScan, g.SCANAVVIO ? "S" : "N");
  return expOk && scanOk;
}

std::optional<InstallSettings> INITIALIZE(std::string_view dirprog) {
  Globals &g = G();
  setProgramFolder(g, std::string(dirprog));
  const auto &read = shellHooks().readInstallation;
  std::optional<InstallSettings> settings = read ? read() : InstallSettings{};
  if (settings)
    g.NOMEINST = settings->owner;
  GESTGLOBINI(true);
  if (!read)
    skipped("impostazioni di installazione");
  return settings;
}

std::string TESTCUST() {
  std::string result;
  if (const auto &bind = shellHooks().InitStd) {
    if (!bind())
      result = "dizudov";
  } else {
    skipped("TESTCUST");
  }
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

  // 1. One copy per workstation, unless the local rovu.ini allows more.
  const bool anotherCopy = face.ALREADYEXISTS();
  if (anotherCopy) {
    const auto mst = RWVALINI2(dirprog + std::string(ini::kRovuIni), false, {IniEntry(ini::kMst)});
    if (mst.front() != "0")
      return 0;
  }

  // 2, 3.
  const std::optional<InstallSettings> settings = INITIALIZE(dirprog);
  face.processEvents();

  // 4. Login.
  if (!settings)
    return 0;
  if (hooks.PASSWORD) {
    if (!hooks.PASSWORD(*settings))
      return 0;
  } else {
    skipped("PASSWORD");
  }

  // 5, 6.
  face.openMainWindow();
  g.INAVVIO = true;
  face.setBusy(true);

  // 7. Session register.
  if (!hooks.GEGUSE)
    skipped("GEGUSE");
  if (!GEGUSE(true, anotherCopy)) {
    g.INAVVIO = false;
    return 0;
  }

  // 8, 9, 10.
  bool ok = TESTCUST().empty();
  face.processEvents();
  if (ok) {
    if (hooks.UPGD)
      ok = hooks.UPGD();
    else
      skipped("UPGD");
    face.processEvents();
  }
  if (ok) {
    if (hooks.TESTDBF)
      hooks.TESTDBF();
    else
      skipped("TESTDBF");
    face.processEvents();
  }

  // 12.
  if (!ok) {
    GEGUSE(false, anotherCopy);
    g.INAVVIO = false;
    return 0;
  }

  // 11.
  if (hooks.TESTFONT)
    hooks.TESTFONT();
  else
    skipped("TESTFONT");
  face.processEvents();
  if (hooks.TESTERROR)
    hooks.TESTERROR();
  else
    skipped("TESTERROR");
  LOGCLE();
  if (hooks.UNATANT)
    hooks.UNATANT();
  else
    skipped("UNATANT");
  face.setBusy(false);
  g.INAVVIO = false;
  if (g.SCANAVVIO) {
    if (!hooks.hasTerminals)
      skipped("lettura terminali all'avvio");
    else if (hooks.hasTerminals())
      face.SCANWIN("A");
  }
  return face.runEventLoop();
}

} // namespace vdz
