#pragma once
// The start-up of the program (START, INITIALIZE, GESTGLOBINI, TESTCUST) and
// the hooks through which the services built in other parts of the system
// (login, session register, locks, update check, start-up checks) join it.
// Every hook must be given: a program that leaves one out does not build, and
// an empty function is refused when the hooks are made. A service the
// program does not have yet is given as a hook that logs the skipped step.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vdz {

// The installation owner name and the administrator password check value,
// read once at start and handed to the login.
struct InstallSettings {
  std::string owner;
  std::string adminPassword;
};

// One hook: it has no default, so it must be named where the hooks are made,
// and an empty function throws rather than run as a service that says yes.
template <typename Signature> class Hook : public std::function<Signature> {
public:
  template <typename F, typename = std::enable_if_t<std::is_constructible_v<std::function<Signature>, F &&>>>
  Hook(F &&f) : std::function<Signature>(std::forward<F>(f)) {
    if (!*this)
      throw std::invalid_argument("Servizio di avvio mancante");
  }
};

struct ShellHooks {
  // Installation settings; nullopt when they are missing (the program ends).
  Hook<std::optional<InstallSettings>()> readInstallation;
  // The login dialog: TRUE when an operator was accepted (sets NOMEOPER,
  // LIVOPER).
  Hook<bool(const InstallSettings &)> PASSWORD;
  // Session register: per-command check, and register (TRUE) / unregister
  // (FALSE) this workstation's session; `anotherCopyHere` tells that another
  // copy of the program runs on this workstation, so its row is live.
  Hook<bool()> OKGUSE;
  Hook<bool(bool lOpen, bool anotherCopyHere)> GEGUSE;
  // This workstation's name as the session register knows it.
  Hook<std::string()> netName;
  // Releases every lock of an operator.
  Hook<void(std::string_view oper, std::string_view routine)> ACLock;
  // Binds the outside library and hands it the program settings; FALSE when
  // it cannot be loaded.
  Hook<bool()> InitStd;
  // Update check: FALSE when the updater was started and the program must end.
  Hook<bool()> UPGD;
  // Start-up checks of the main window.
  Hook<void()> TESTDBF;
  Hook<void()> TESTFONT;
  Hook<void()> TESTERROR;
  // Pending one-off data fix-ups.
  Hook<void()> UNATANT;
  // Whether term.ini lists any clock terminal.
  Hook<bool()> hasTerminals;
};

// The hooks of this program; replaced before START. Until then every hook
// refuses: no installation, no login, no session, no outside library.
ShellHooks &shellHooks();

// The log line of a start-up step whose service this program does not have.
void logSkippedStep(std::string_view step);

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

// This workstation's name as the session register knows it.
std::string NetName();

// The folder of the running executable, ending in "/"; "" when unknown.
std::string executableFolder();

} // namespace vdz
