/*
 * Builds the shell window around a document area and a menu made from menu1's tables, and routes
 * every menu choice through dispatch. The command table maps an event name either to a handler or
 * to a window class of the same name, and a command is live only once the window class it needs is
 * registered. Handlers go through runHandler, which checks the operator level, the class, and then
 * the session and token before it calls the registered factory. SET_MENU greys and deletes the
 * actions that buildMenu made, according to the operator level. CLOSE and endClosedSession set
 * closing_, so the close event that follows is accepted without asking again.
 */
#include "shell/ui/MainWindow.h"

#include "platform/fsutil.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "shell/session/Token.h"
#include "shell/startup/Menu.h"
#include "shell/ui/Help.h"
#include "shell/ui/HelpAbout.h"
#include "shell/ui/QtMessages.h"
#include "widgets/WindowBase.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QStyle>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

namespace vdz {
namespace {

// Every command of MENU1: the handler of its event name (none for the window
// classes created by name), and the window class it opens, whose registration
// makes the command live. FILEEXIT and HELP need no window.
struct Command {
  std::string_view event;
  // Null for commands that dispatch opens as the window class named by the event.
  void (*run)(MAINWINDOW &);
  // Empty means the command is always live.
  std::string_view needs;
};

// For entries without a handler, dispatch opens the class named by `event`, so their `needs` must
// be that same name or liveness and opening disagree.
const Command kCommands[] = {
    {"_SCANWIN", [](MAINWINDOW &w) { w.SCANWIN(); }, "WINDOWNLOAD"},
    // The punch import registers as IMPOTIMB and asks for its file itself.
    {"_IMPOFILE", [](MAINWINDOW &w) { w.IMPOFILE(); }, "IMPOTIMB"},
    {"TMPCALC", nullptr, "TMPCALC"},
    {"_MANUTENZIONE", [](MAINWINDOW &w) { w.MANUTENZIONE(); }, "MANUSYS"},
    {"SBACK", nullptr, "SBACK"},
    {"_PREFERENZE", [](MAINWINDOW &w) { w.PREFERENZE(); }, "PREFERENZE"},
    {"STAMPANTE", nullptr, "STAMPANTE"},
    {"FILEEXIT", [](MAINWINDOW &w) { w.FILEEXIT(); }, ""},
    {"_PRESEN", [](MAINWINDOW &w) { w.PRESEN(); }, "PRESEN"},
    {"_VERISETT", [](MAINWINDOW &w) { w.VERISETT(); }, "VERISETT"},
    {"_INGRESSI", [](MAINWINDOW &w) { w.INGRESSI(); }, "INGRESSI"},
    {"_RICALC", [](MAINWINDOW &w) { w.RICALC(); }, "RICALC"},
    {"_MAOP", [](MAINWINDOW &w) { w.MAOP(); }, "MAOP"},
    {"_COMMESSE", [](MAINWINDOW &w) { w.COMMESSE(); }, "COMMMAIN"},
    {"_CONTRA", [](MAINWINDOW &w) { w.CONTRA(); }, "CONTRA"},
    {"_CASSEN", [](MAINWINDOW &w) { w.CASSEN(); }, "CASSEN"},
    {"_ACPART", [](MAINWINDOW &w) { w.ACPART(); }, "ACPART"},
    {"_DITTE", [](MAINWINDOW &w) { w.DITTE(); }, "DITTE"},
    {"_CANTIERI", [](MAINWINDOW &w) { w.CANTIERI(); }, "CANTIERI"},
    {"_REPARTI", [](MAINWINDOW &w) { w.REPARTI(); }, "REPARTI"},
    {"_LINEE", [](MAINWINDOW &w) { w.LINEE(); }, "LINEE"},
    {"_FESTE", [](MAINWINDOW &w) { w.FESTE(); }, "FESTIVITA"},
    {"_OPERATORI", [](MAINWINDOW &w) { w.OPERATORI(); }, "OPERATORI"},
    {"HELPABOUT", nullptr, "HELPABOUT"},
    {"HELP", [](MAINWINDOW &w) { w.HELP(); }, ""},
};

// Linear search for the first entry with that event; null for an unknown one, which isLive and
// dispatch treat as not runnable.
const Command *commandOf(std::string_view event) {
  for (const Command &c : kCommands)
    if (c.event == event)
      return &c;
  return nullptr;
}

// A function-local static built on first use, so classes registered before or after the window
// exists all land in one map. The about box is in it from the start, so its item is live without
// any registration; the transparent comparator lets lookups take a string_view.
std::map<std::string, MAINWINDOW::WindowFactory, std::less<>> &windowClasses() {
  static std::map<std::string, MAINWINDOW::WindowFactory, std::less<>> classes{
      {"HELPABOUT",
       [](MAINWINDOW &owner, std::string_view) {
         HELPABOUT box(&owner);
         box.exec();
       }},
  };
  return classes;
}

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

constexpr std::string_view kRefusedByLevel =
    "Funzione non consentita per il livello di accesso dell'operatore.";

} // namespace

// A second registration under the same name replaces the factory. Items already built change state
// only at the next refreshItems, which runs from the constructor and from SET_MENU.
void MAINWINDOW::registerWindowClass(std::string name, WindowFactory factory) {
  windowClasses()[std::move(name)] = std::move(factory);
}

void MAINWINDOW::unregisterWindowClass(const std::string &name) { windowClasses().erase(name); }

bool MAINWINDOW::hasWindowClass(std::string_view name) {
  return windowClasses().find(name) != windowClasses().end();
}

// Example: "_PRESEN" becomes live once "PRESEN" is registered; "FILEEXIT" and "HELP" have no class
// to wait for, and an event missing from the table is never live.
bool MAINWINDOW::isLive(std::string_view event) {
  const Command *c = commandOf(event);
  return c && (c->needs.empty() || hasWindowClass(c->needs));
}

MAINWINDOW::MAINWINDOW(QWidget *parent) : QMainWindow(parent) {
  const Globals &g = G();
  setObjectName(QStringLiteral("MAINWINDOW"));
  // The starting position and size; showLargeEnough only ever grows the size.
  move(23, 195);
  resize(780, 600);
  setWindowTitle(QStringLiteral("Rilevazione presenze ZEV Murro s.a.s. - ") + qs(kMakerWeb) +
                 QString(28, QLatin1Char(' ')) + qs(g.NOMEINST) +
                 QStringLiteral("  -  operatore: ") + qs(g.NOMEOPER));
  mdi_ = new QMdiArea(this);
  setCentralWidget(mdi_);
  // The help buttons of every window open their pages through the shell.
  setHelpService([](QWidget *owner, std::string_view topic) { showHelpTopic(owner, topic); });
  buildMenu();
  // Enables only the items whose commands are live; greying by level comes later with SET_MENU.
  refreshItems();

  // Employee photos live in the data folder's "foto".
  if (!g.DIRMAIN.empty()) {
    std::error_code ec;
    const std::string foto = fsutil::resolve(g.DIRMAIN, "foto");
    // An existing folder is left alone; a failed creation, for example with a plain file called
    // foto in the way, is only logged.
    if (!std::filesystem::is_directory(foto, ec) && !std::filesystem::create_directory(foto, ec))
      LOGG("e", "Impossibile creare la cartella " + foto);
  }
}

void MAINWINDOW::buildMenu() {
  // Top menus are keyed by position: items use it to find their parent, and SET_MENU uses it for
  // greying and removal.
  for (const menu1::TopMenu &top : menu1::menus()) {
    QMenu *m = menuBar()->addMenu(qs(top.text));
    m->setObjectName(qs(top.event));
    m->menuAction()->setData(top.id);
    menus_[top.pos] = m;
  }
  QMenu *sub = nullptr;
  for (const menu1::Item &it : menu1::items()) {
    // Top-level items (sub < 0) go into their menu; all others go into the submenu created most
    // recently, so the item table must list each submenu's entries right after it.
    QMenu *parent = it.sub < 0 ? menus_[it.menu] : sub;
    if (it.separator()) {
      parent->addSeparator();
      continue;
    }
    QAction *a;
    if (it.subMenu) {
      sub = parent->addMenu(qs(it.text));
      sub->setObjectName(qs(it.event));
      a = sub->menuAction();
    } else {
      a = parent->addAction(qs(it.text));
      const std::string event(it.event);
      connect(a, &QAction::triggered, this, [this, event] { dispatch(event); });
    }
    a->setObjectName(qs(it.event));
    a->setData(it.id);
    // Keyed by item id, the same id kept in the action's data, so SET_MENU can drop the entry when
    // it deletes the action.
    actions_[it.id] = a;
  }
}

void MAINWINDOW::refreshItems() {
  for (const menu1::Item &it : menu1::items()) {
    QAction *a = action(it.id);
    // Items removed by SET_MENU no longer have an action and are skipped.
    if (!a || it.separator())
      continue;
    const bool greyed = isGreyed(it.id);
    // Example: a submenu entry stays enabled unless it is greyed, while a leaf also needs a live
    // command, so an unbuilt window keeps its item grey at every level.
    a->setEnabled(!greyed && (it.subMenu || isLive(it.event)));
  }
}

void MAINWINDOW::SET_MENU() {
  const std::string &level = G().LIVOPER;
  for (const menu1::Item &it : menu1::items())
    if (it.sub < 0 && !it.separator() && menu1::greyedAt(level, it.menu, it.pos))
      greyed_[it.id] = true;
  for (const menu1::TopMenu &top : menu1::menus())
    if (menu1::menuGreyed(level, top.pos))
      menus_[top.pos]->menuAction()->setEnabled(false);

  // Removals run from the last position to the first, so that the earlier
  // positions still name the same entries.
  std::vector<std::pair<int, int>> removals;
  for (const menu1::Item &it : menu1::items())
    if (it.sub < 0 && menu1::removedAt(level, it.menu, it.pos))
      removals.emplace_back(it.menu, it.pos);
  // Sorting by menu and then by position lets the reverse walk remove positions 5 and 2 of one
  // menu in that order, so 2 still names the right entry. Positions index the menu's actions,
  // separators included.
  std::sort(removals.begin(), removals.end());
  for (auto r = removals.rbegin(); r != removals.rend(); ++r) {
    QMenu *m = menus_[r->first];
    const QList<QAction *> entries = m->actions();
    // A position beyond the menu's entries is skipped rather than indexed.
    if (r->second >= entries.size())
      continue;
    QAction *a = entries.at(r->second);
    m->removeAction(a);
    // The id is forgotten before the delete, so action() and refreshItems no longer reach the
    // deleted entry.
    actions_.erase(a->data().toInt());
    delete a;
  }
  refreshItems();
  menuBar()->update();
}

QAction *MAINWINDOW::action(int id) const {
  const auto it = actions_.find(id);
  // Null when the id was never built or was removed by SET_MENU.
  return it == actions_.end() ? nullptr : it->second;
}

QMenu *MAINWINDOW::menu(int pos) const {
  const auto it = menus_.find(pos);
  return it == menus_.end() ? nullptr : it->second;
}

bool MAINWINDOW::isGreyed(int id) const {
  const auto it = greyed_.find(id);
  return it != greyed_.end() && it->second;
}

outside::Owner MAINWINDOW::owner() const {
  // Message boxes take their owner as a QWidget.
  return static_cast<const QWidget *>(this);
}

// Handlers run without a level check here because runHandler makes it (FILEEXIT and HELP have
// none). Commands without a handler are checked here and then open the class of their event name
// with an empty mode.
bool MAINWINDOW::dispatch(std::string_view event) {
  const Command *c = commandOf(event);
  if (!c || !isLive(event))
    return false;
  if (c->run) {
    c->run(*this);
    return true;
  }
  if (!menu1::levelAllows(G().LIVOPER, event)) {
    outside::Warning(owner(), kRefusedByLevel);
    return false;
  }
  return openWindow(event, {});
}

bool MAINWINDOW::openWindow(std::string_view cls, std::string_view mode) {
  const auto it = windowClasses().find(cls);
  if (it == windowClasses().end())
    return false;
  // A copy: the factory may run a modal loop during which classes change.
  const WindowFactory factory = it->second;
  // The result is TRUE once the factory has run; only an unregistered class gives FALSE.
  factory(*this, mode);
  return true;
}

void MAINWINDOW::runHandler(std::string_view event, std::string_view code, std::string_view cls,
                            std::string_view mode) {
  // The level comes first, so a refused operator gets the warning even for a window that is not
  // built yet.
  if (!menu1::levelAllows(G().LIVOPER, event)) {
    outside::Warning(owner(), kRefusedByLevel);
    return;
  }
  // A command whose window is not built yet does nothing: above all it must
  // not take the token, which nothing would release.
  if (!hasWindowClass(cls)) {
    LOGG("e", "Comando " + std::string(event) + " non disponibile");
    return;
  }
  // Example: PRESEN passes kCheck, so OKGUSE and then TOTLO run before the PRESEN window opens;
  // IMPOFILE passes no code and opens IMPOTIMB right after the level and class checks.
  if (!code.empty()) {
    if (!shellHooks().OKGUSE()) {
      endClosedSession();
      return;
    }
    if (!TOTLO(code))
      return;
  }
  openWindow(cls, mode);
}

void MAINWINDOW::SCANWIN(std::string_view mode) {
  // The only handler that forwards a mode; a menu choice uses the default "M".
  runHandler("_SCANWIN", totlo::kAcquisition, "WINDOWNLOAD", mode);
}
void MAINWINDOW::IMPOFILE() { runHandler("_IMPOFILE", {}, "IMPOTIMB"); }
void MAINWINDOW::MANUTENZIONE() { runHandler("_MANUTENZIONE", {}, "MANUSYS"); }
void MAINWINDOW::PREFERENZE() { runHandler("_PREFERENZE", {}, "PREFERENZE"); }
void MAINWINDOW::RICALC() { runHandler("_RICALC", {}, "RICALC"); }
void MAINWINDOW::PRESEN() { runHandler("_PRESEN", totlo::kCheck, "PRESEN"); }
void MAINWINDOW::VERISETT() { runHandler("_VERISETT", totlo::kCheck, "VERISETT"); }
void MAINWINDOW::INGRESSI() { runHandler("_INGRESSI", totlo::kCheck, "INGRESSI"); }
void MAINWINDOW::MAOP() { runHandler("_MAOP", totlo::kCheck, "MAOP"); }
void MAINWINDOW::COMMESSE() { runHandler("_COMMESSE", totlo::kCheck, "COMMMAIN"); }
void MAINWINDOW::CONTRA() { runHandler("_CONTRA", totlo::kCheck, "CONTRA"); }
void MAINWINDOW::CASSEN() { runHandler("_CASSEN", totlo::kCheck, "CASSEN"); }
void MAINWINDOW::ACPART() { runHandler("_ACPART", totlo::kCheck, "ACPART"); }
void MAINWINDOW::DITTE() { runHandler("_DITTE", totlo::kCheck, "DITTE"); }
void MAINWINDOW::CANTIERI() { runHandler("_CANTIERI", totlo::kCheck, "CANTIERI"); }
void MAINWINDOW::REPARTI() { runHandler("_REPARTI", totlo::kCheck, "REPARTI"); }
void MAINWINDOW::LINEE() { runHandler("_LINEE", totlo::kCheck, "LINEE"); }
void MAINWINDOW::FESTE() { runHandler("_FESTE", totlo::kCheck, "FESTIVITA"); }
void MAINWINDOW::OPERATORI() { runHandler("_OPERATORI", totlo::kCheck, "OPERATORI"); }

void MAINWINDOW::HELP() { showHelpTopic(this, "HelpIndex"); }

void MAINWINDOW::FILEEXIT() {
  if (QUERYCLOSE())
    CLOSE();
}

bool MAINWINDOW::QUERYCLOSE() {
  outside::ScopedBoxStyle style("Termine applicazione", outside::BoxIcon::Warning);
  return outside::Conferma(owner(), "Uscita dal programma Vudadoze\r\rPremere 'Si' per confermare.");
}

void MAINWINDOW::CLOSE() {
  const Globals &g = G();
  LOGG("a", NetName() + " : logout");
  (void)TOTLO(totlo::kRelease); // a failure is logged by TOTLO; the token goes stale when this process ends
  (void)shellHooks().GEGUSE(false, false); // unregistering always answers TRUE: nothing to tell
  shellHooks().ACLock(g.NOMEOPER, "CLOSE");
  erasePdfFiles();
  closeChildWindows();
  // Set before close(), so closeEvent accepts at once instead of asking again.
  closing_ = true;
  QCoreApplication::quit();
  close();
}

void MAINWINDOW::endClosedSession() {
  // Another workstation closed this session and released its locks: the
  // program ends at once, without the logout steps.
  closing_ = true;
  QCoreApplication::quit();
  close();
}

void MAINWINDOW::erasePdfFiles() {
  const std::string &dir = G().DIRPROG;
  if (dir.empty())
    return;
  std::error_code ec;
  // With the error_code overload, a missing or unreadable folder ends the loop instead of
  // throwing.
  for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
    std::error_code fileEc;
    if (!entry.is_regular_file(fileEc))
      continue;
    const std::string name = entry.path().filename().string();
    // Case-insensitive match on the last four characters: "Report.PDF" is erased, while a file
    // named just ".pdf" fails the length test and is kept. A failed removal is logged and the walk
    // goes on.
    if (name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".pdf" &&
        !fsutil::removeFile(entry.path().string()))
      LOGG("e", "Impossibile cancellare " + entry.path().string());
  }
}

void MAINWINDOW::closeChildWindows() {
  closeWindowsForShutDown(mdi_);
  // Then every other visible top-level window parented directly here is asked to close.
  const auto children = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
  for (QWidget *w : children)
    if (w->isWindow() && w->isVisible())
      w->close();
}

void MAINWINDOW::closeEvent(QCloseEvent *event) {
  // Set by CLOSE or endClosedSession: the shut-down has already run, so the event is accepted
  // without asking.
  if (closing_) {
    event->accept();
    return;
  }
  // A close from the title bar asks the same question as FILEEXIT; declining keeps the window
  // open.
  if (QUERYCLOSE()) {
    CLOSE();
    event->accept();
  } else {
    event->ignore();
  }
}

void ShellFace::openMainWindow() {
  // window_ keeps the window alive after this call; SET_MENU runs after the window is shown and
  // reads the operator level from the globals at that point.
  window_ = std::make_unique<MAINWINDOW>();
  window_->showLargeEnough();
  window_->SET_MENU();
}

void MAINWINDOW::showLargeEnough() {
  // The widest of the program's child windows, the attendance window, in
  // dialog units, with the frame its document area gives it.
  const QSize child = dluSize(522, 305);
  const int frame = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
  const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight);
  const QSize area(child.width() + 2 * frame, child.height() + title + 2 * frame);
  // Never shrinks: each side is the larger of the current size and the needed area, and the height
  // adds the menu bar.
  const QSize wanted(std::max(width(), area.width()), std::max(height(), area.height() + menuBar()->sizeHint().height()));
  const QScreen *where = screen();
  // The window's own frame, which the desktop adds around it, must fit too.
  const QSize desktopFrame(16, 48);
  // Without a screen the room equals the wanted size, so the window is resized and shown normally.
  const QSize room = where ? where->availableGeometry().size() - desktopFrame : wanted;
  if (wanted.width() <= room.width() && wanted.height() <= room.height()) {
    resize(wanted);
    // Where it opens matters as much as its size: centred on the available
    // area, and pulled back onto it by the application's keeper once the
    // desktop has framed and placed it.
    if (where) {
      const QRect available = where->availableGeometry();
      // Example: an available area of 1920 by 1040 and a wanted size of 900 by 700 leave 1004 by
      // 292 spare after the 16 by 48 frame, so the window moves 502 and 146 from the area's
      // corner.
      const QSize spare = available.size() - wanted - desktopFrame;
      move(available.topLeft() + QPoint(spare.width() / 2, spare.height() / 2));
    }
    showNormal();
  } else {
    // Too big for the screen on either side, so it is maximised instead.
    showMaximized();
  }
}

void ShellFace::setBusy(bool busy) {
  // Before the window exists the call does nothing, and the same holds for SCANWIN.
  if (!window_)
    return;
  if (busy)
    window_->setCursor(Qt::WaitCursor);
  else
    window_->unsetCursor();
}

void ShellFace::processEvents() { QCoreApplication::processEvents(); }

void ShellFace::SCANWIN(std::string_view mode) {
  if (window_)
    window_->SCANWIN(mode);
}

int ShellFace::runEventLoop() { return QApplication::exec(); }

} // namespace vdz
