#pragma once
// MAINWINDOW, the program's shell window: the menu MENU1, dispatch of every
// menu command by its event name, the start-up checks' home and the orderly
// shut-down of the workstation's session.
#include "platform/outside/messages.h"
#include "shell/startup/Startup.h"

#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class QAction;
class QMdiArea;
class QMenu;

namespace vdz {

class MAINWINDOW : public QMainWindow {
  Q_OBJECT
public:
  explicit MAINWINDOW(QWidget *parent = nullptr);

  // Window classes that a command creates by name, with this window as owner:
  // the factory creates and shows the window (a modal one runs to its end).
  // Registering a class switches on the menu items that need it.
  using WindowFactory = std::function<void(MAINWINDOW &owner, std::string_view mode)>;
  static void registerWindowClass(std::string name, WindowFactory factory);
  static void unregisterWindowClass(const std::string &name);
  static bool hasWindowClass(std::string_view name);

  // Whether the command of an event name is built: its item can be chosen.
  static bool isLive(std::string_view event);

  // Shows the window with room for its widest child window, or maximised
  // when the screen has not that much room.
  void showLargeEnough();

  // Greys and removes items by the operator level G().LIVOPER.
  void SET_MENU();
  // Runs a command by its event name: the handler of that name, else the
  // window class of that name. FALSE when nothing ran (unknown event, command
  // not built yet, or the level refuses it).
  bool dispatch(std::string_view event);

  QAction *action(int id) const;
  QMenu *menu(int pos) const;
  // Greyed by SET_MENU for the operator level (not counting commands that
  // are simply not built yet).
  bool isGreyed(int id) const;

  // Menu handlers (the event "_PRESEN" calls PRESEN, and so on).
  void SCANWIN(std::string_view mode = "M");
  void IMPOFILE();
  void MANUTENZIONE();
  void PREFERENZE();
  void FILEEXIT();
  void PRESEN();
  void VERISETT();
  void INGRESSI();
  void RICALC();
  void MAOP();
  void COMMESSE();
  void CONTRA();
  void CASSEN();
  void ACPART();
  void DITTE();
  void CANTIERI();
  void REPARTI();
  void LINEE();
  void FESTE();
  void OPERATORI();
  void HELP();

  // Asks whether the program may end; TRUE only for "Sì".
  bool QUERYCLOSE();
  // Shut-down: logout line, token, session, locks, PDF files, child windows,
  // quit. Runs every step whether or not an earlier one had work to do.
  void CLOSE();

  QMdiArea *mdiArea() const { return mdi_; }
  // Closes every child window, those of the area destroyed at once with the
  // tables they held (the shut-down and the maintenance).
  void closeChildWindows();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  outside::Owner owner() const;
  void buildMenu();
  void refreshItems();
  // The common road of a handler: level, then the checks (`code` "" for none,
  // else OKGUSE, which ends the program when it fails, and TOTLO(code)), then
  // the window class `cls` with `mode`.
  void runHandler(std::string_view event, std::string_view code, std::string_view cls,
                  std::string_view mode = {});
  bool openWindow(std::string_view cls, std::string_view mode);
  // Ends the program when the session check found this session closed.
  void endClosedSession();
  void erasePdfFiles();

  QMdiArea *mdi_ = nullptr;
  std::map<int, QAction *> actions_;
  std::map<int, QMenu *> menus_;
  std::map<int, bool> greyed_;
  bool closing_ = false;
};

// The start-up's window side: creates and drives the MAINWINDOW.
class ShellFace : public StartupFace {
public:
  void openMainWindow() override;
  void setBusy(bool busy) override;
  void processEvents() override;
  void SCANWIN(std::string_view mode) override;
  int runEventLoop() override;

  MAINWINDOW *window() const { return window_.get(); }

private:
  std::unique_ptr<MAINWINDOW> window_;
};

} // namespace vdz
