#pragma once
// The start-up of the program (START, INITIALIZE, GESTGLOBINI, TESTCUST) and
// the hooks through which the services built in other parts of the system
// (login, session register, locks, update check, start-up checks) join it.
// A hook left empty is a service not built yet: the start-up logs that it
// skipped it and goes on; the session check answers "valid".
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vdz {

// The installation owner name and the administrator password check value,
// read once at start and handed to the login.
struct InstallSettings {
  std::string owner;
  std::string adminPassword;
};

struct ShellHooks {
  // Installation settings; nullopt when they are missing (the program ends).
  std::function<std::optional<InstallSettings>()> readInstallation;
  // The login dialog: TRUE when an operator was accepted (sets NOMEOPER,
  // LIVOPER).
  std::function<bool(const InstallSettings &)> PASSWORD;
  // Session register: per-command check, and register (TRUE) / unregister
  // (FALSE) this workstation's session; `anotherCopyHere` tells that another
  // copy of the program runs on this workstation, so its row is live.
  std::function<bool()> OKGUSE;
  std::function<bool(bool lOpen, bool anotherCopyHere)> GEGUSE;
  // This workstation's name as the session register knows it.
  std::function<std::string()> netName;
  // Releases every lock of an operator.
  std::function<void(std::string_view oper, std::string_view routine)> ACLock;
  // Binds the outside library and hands it the program settings; FALSE when
  // it cannot be loaded.
  std::function<bool()> InitStd;
  // Update check: FALSE when the updater was started and the program must end.
  std::function<bool()> UPGD;
  // Start-up checks of the main window.
  std::function<void()> TESTDBF;
  std::function<void()> TESTFONT;
  std::function<void()> TESTERROR;
  // Pending one-off data fix-ups.
  std::function<void()> UNATANT;
  // Whether term.ini lists any clock terminal.
  std::function<bool()> hasTerminals;
};

// The hooks of this program; filled before START.
ShellHooks &shellHooks();

// The session check of a menu command; TRUE when no session register is
// plugged in.
bool OKGUSE();
// Registers or removes this workstation's session; TRUE when none is plugged in.
bool GEGUSE(bool lOpen, bool anotherCopyHere = false);
// Releases the locks of `oper`; nothing when no lock library is plugged in.
void ACLock(std::string_view oper, std::string_view routine);

// What START drives on the windowing side.
class StartupFace {
public:
  virtual ~StartupFace() = default;
  // Another copy of the program runs on this workstation.
  virtual bool ALREADYEXISTS();
  // The folder of the executable, ending in "/".
  virtual std::string programFolder();
  // Creates the main window, shows it and sets its menu by level.
  virtual void openMainWindow() = 0;
  // Busy (hourglass) or normal pointer on the main window.
  virtual void setBusy(bool busy) = 0;
  // Lets pending window events run once, so that windows repaint.
  virtual void processEvents() = 0;
  // The main window's terminal acquisition in the given mode.
  virtual void SCANWIN(std::string_view mode) = 0;
  // Runs the event loop until the main window closes; its exit code.
  virtual int runEventLoop() = 0;
};

// The start-up sequence; returns the program's exit code when it is to end.
int START(StartupFace &face);

// Sets DIRPROG, reads the installation settings and NOMEINST, runs
// GESTGLOBINI(TRUE); nullopt when the installation settings are missing.
std::optional<InstallSettings> INITIALIZE(std::string_view dirprog);

// Derives DIRMAIN, INIDATI, DIRARC from the local rovu.ini and, with lRead,
// DIREXP, SCANAVVIO and ANNOLAV; without lRead writes DIREXP and SCANAVVIO
// back ("S"/"N"). FALSE when a write did not stick.
bool GESTGLOBINI(bool lRead);

// Binds the outside library, logs the login line and shows the error box when
// the library is missing; "" on success, else "dizudov".
std::string TESTCUST();

// This workstation's name: the session register's when plugged in, else the
// short host name, at most 15 characters.
std::string NetName();

// The folder of the running executable, ending in "/"; "" when unknown.
std::string executableFolder();

} // namespace vdz
