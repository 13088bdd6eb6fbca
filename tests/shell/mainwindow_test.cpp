/*
 * Drives MAINWINDOW through Qt Test in a scratch pair of program and data folders, with messages
 * captured by a recorder and the shell hooks swapped for test lambdas. Before each test, init
 * wipes both folders, resets Globals and logs in operator ROSSI at level Z; after it, cleanup
 * unregisters the fake window classes and restores the skipping hooks. Each fake class only
 * records its name and open mode in opened, so a dispatch can be checked without building a real
 * window. The exclusive-operation token lives in the ini entry ini::kTotLo: tests write it with
 * RWVALINI(true, …) and read it back through token().
 */
#include "shell/ui/MainWindow.h"
#include "support/files.h"

#include "platform/outside/messages.h"
#include "platform/textcodec.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/services/HelpPages.h"
#include "shell/startup/Menu.h"
#include "shell/startup/Startup.h"
#include "shell/ui/Help.h"
#include "shell/ui/HelpAbout.h"
#include "shell/ui/QtMessages.h"
#include "support/message_recorder.h"
#include "support/scratch.h"
#include "support/shell_hooks.h"
#include "widgets/WindowBase.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTimer>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

using namespace vdz;
using Kind = outside::MessageRecorder::Kind;

namespace {

using vdz::testing::readAll;

// Binary mode with truncation; the temporary stream flushes and closes at the end of the
// statement, so the file is complete before the next line runs.
void writeAll(const std::string &path, const std::string &data) {
  std::ofstream(path, std::ios::binary) << data;
}

// Reads the token back: a single entry is asked, so front() is its value. As the tests use it, the
// value is a digit followed by the holder's name, e.g. "5ROSSI", or empty when no operator holds
// it.
std::string token() { return RWVALINI(false, true, {IniEntry(ini::kTotLo)}).front(); }

// Compared verbatim with the warning that a level refusal records.
const char *const kRefusedByLevel = "Funzione non consentita per il livello di accesso dell'operatore.";

} // namespace

// Qt Test runs init before and cleanup after every private slot, including once for each data row.
class MainWindowTest : public QObject {
  Q_OBJECT

  vdz::testing::ScratchFolder tmp{"vdz-ui"};
  // Paths as Globals reports them after setProgramFolder/setDataFolder; tests append file names
  // straight onto them (prog + "PrMens.pdf"), which relies on them ending in a separator.
  std::string prog, data;
  // Made fresh in init so every test starts with no recorded entries; the message-box test points
  // the sink elsewhere for a while and then back at rec.get().
  std::unique_ptr<outside::ScopedRecorder> rec;
  // Window classes a test registered, with the modes they were opened in.
  std::vector<std::string> opened;
  // Kept so cleanup can unregister them; otherwise a fake from one test would leave its command
  // live in the next.
  std::vector<std::string> registered;

  // The handler records the class plus its mode, e.g. "WINDOWNLOAD A" after SCANWIN("A"), or the
  // bare class when the mode is empty. It captures this, so it must not outlive the test object,
  // which cleanup ensures.
  void registerFake(const std::string &cls) {
    MAINWINDOW::registerWindowClass(cls, [this, cls](MAINWINDOW &, std::string_view mode) {
      opened.push_back(cls + (mode.empty() ? "" : " " + std::string(mode)));
    });
    registered.push_back(cls);
  }

private slots:
  // Runs before each test: the folders are deleted and recreated so that files, logs and the token
  // from a previous test cannot leak in.
  void init() {
    QVERIFY(tmp.made());
    const std::string root = tmp.path() + "/";
    std::filesystem::remove_all(root + "prog");
    std::filesystem::remove_all(root + "dati");
    std::filesystem::create_directories(root + "prog");
    std::filesystem::create_directories(root + "dati");
    // The reset must come before the folder setters; done afterwards, it would wipe DIRPROG and
    // DIRMAIN.
    G() = Globals{};
    setProgramFolder(G(), root + "prog");
    setDataFolder(G(), root + "dati");
    prog = G().DIRPROG;
    data = G().DIRMAIN;
    G().NOMEOPER = "ROSSI";
    G().NOMEINST = "Ditta Bianchi";
    G().LIVOPER = "Z";
    rec = std::make_unique<outside::ScopedRecorder>();
    opened.clear();
    // Puts back the default test hooks, replacing any OKGUSE, GEGUSE or ACLock lambda a previous
    // test installed.
    shellHooks() = vdz::testing::skippingHooks();
  }
  void cleanup() {
    for (const std::string &cls : registered)
      MAINWINDOW::unregisterWindowClass(cls);
    registered.clear();
    // Ends this test's recording; the next init builds a new recorder.
    rec.reset();
    shellHooks() = vdz::testing::skippingHooks();
  }

  // The caption joins a fixed program name, 28 spaces, the installation name and the operator.
  // Merely constructing the window must create the "foto" folder under the data folder.
  void captionAndPhotoFolder() {
    MAINWINDOW w;
    QCOMPARE(w.windowTitle(), QStringLiteral("Rilevazione presenze ZEV Murro s.a.s. - vudadoze") +
                                  QString(28, QLatin1Char(' ')) +
                                  QStringLiteral("Ditta Bianchi  -  operatore: ROSSI"));
    QVERIFY(std::filesystem::is_directory(data + "foto"));
  }

  // One row per access level; Z is the level init sets.
  void menuPerLevel_data() {
    QTest::addColumn<QString>("level");
    QTest::newRow("Z") << "Z";
    QTest::newRow("M") << "M";
    QTest::newRow("C") << "C";
  }
  // Checks the whole menu tree against menu1::items() for one level: texts, object names, ids,
  // separators, what level C greys, and which entries vanish below Z.
  void menuPerLevel() {
    QFETCH(QString, level);
    G().LIVOPER = level.toStdString();
    MAINWINDOW w;
    w.show();
    w.SET_MENU();

    // The menu bar: five menus with their texts.
    const QList<QAction *> tops = w.menuBar()->actions();
    QCOMPARE(tops.size(), 5);
    const QStringList texts{"Servi&zi", "&Vudadoze", "&Archivi", "&Tabelle", "A&iuto"};
    for (int i = 0; i < 5; ++i) {
      QCOMPARE(tops[i]->text(), texts[i]);
      // Only level C disables a top menu, the fourth one (index 3).
      QCOMPARE(tops[i]->isEnabled(), !(level == "C" && i == 3));
    }

    // Each menu entry by position: text, event name and id; separators.
    const bool belowZ = level != "Z";
    for (const menu1::Item &it : menu1::items()) {
      const QString where = QStringLiteral("%1.%2.%3").arg(it.menu).arg(it.pos).arg(it.sub);
      QMenu *m = w.menu(it.menu);
      QMenu *container = m;
      // A non-negative sub means the entry sits inside the submenu hung on the action at pos, and
      // sub is its index there.
      if (it.sub >= 0)
        container = m->actions().at(it.pos)->menu();
      QVERIFY2(container, qPrintable(where));
      const int at = it.sub >= 0 ? it.sub : it.pos;
      // Below Z, every entry of menu 3 from position 8 on is left out, so menu 3 keeps 8 actions
      // instead of 10.
      const bool removed = belowZ && it.menu == 3 && it.pos >= 8;
      if (removed) {
        // Removed entries leave the container too short to reach them, and action(28452) finds
        // nothing.
        QVERIFY2(container->actions().size() <= at, qPrintable(where));
        QVERIFY(!w.action(28452));
        continue;
      }
      QAction *a = container->actions().at(at);
      if (it.separator()) {
        QVERIFY2(a->isSeparator(), qPrintable(where));
        continue;
      }
      QCOMPARE(a->text(), QString::fromUtf8(it.text.data(), qsizetype(it.text.size())));
      QCOMPARE(a->objectName(), QString::fromUtf8(it.event.data(), qsizetype(it.event.size())));
      QCOMPARE(a->data().toInt(), it.id);
      QCOMPARE(w.action(it.id), a);
    }
    // The counts tie to the removal rule: 10 at Z, 8 below it, so the last entry changes.
    QCOMPARE(w.menu(3)->actions().size(), belowZ ? 8 : 10);
    QCOMPARE(w.menu(3)->actions().last()->text(), belowZ ? QStringLiteral("&Festività")
                                                         : QStringLiteral("&Operatori"));

    // Greyed by level: exactly these for "C", none otherwise.
    const std::set<int> greyedForC{28420, 28425, 28426, 28428, 28433, 28438, 28441};
    // Entries dropped below Z are skipped through the null action() check; a greyed entry must
    // also be disabled.
    for (const menu1::Item &it : menu1::items()) {
      if (it.separator() || !w.action(it.id))
        continue;
      const bool greyed = level == "C" && greyedForC.count(it.id);
      QVERIFY2(w.isGreyed(it.id) == greyed, qPrintable(QString::number(it.id)));
      if (greyed)
        QVERIFY(!w.action(it.id)->isEnabled());
    }
    // The commands built so far can be chosen at every level.
    for (int id : {28431, 28454, 28455})
      QVERIFY2(w.action(id)->isEnabled(), qPrintable(QString::number(id)));
  }

  // Without a registered window class only FILEEXIT, HELPABOUT and HELP are enabled, isLive
  // agrees, and dispatch returns false and opens nothing. The first window lives in its own block;
  // the second is built after registering, so its SET_MENU sees the fakes and triggering enables
  // and opens them in order.
  void commandsNotBuiltStayDisabledUntilTheirWindowIsRegistered() {
    {
      MAINWINDOW w;
      w.SET_MENU();
      for (const menu1::Item &it : menu1::items()) {
        if (it.separator() || it.subMenu)
          continue;
        const bool live = it.event == "FILEEXIT" || it.event == "HELPABOUT" || it.event == "HELP";
        QVERIFY2(w.action(it.id)->isEnabled() == live, it.event.data());
        QCOMPARE(MAINWINDOW::isLive(it.event), live);
      }
      QVERIFY(!w.dispatch("_PRESEN"));
      QVERIFY(!w.dispatch("TMPCALC"));
      // A submenu's event is refused even though it appears among the items.
      QVERIFY(!w.dispatch("IMPORT")); // the sub-menu has no handler
      QVERIFY(!w.dispatch("NESSUNO"));
      QVERIFY(opened.empty());
    }
    registerFake("PRESEN");
    registerFake("TMPCALC");
    MAINWINDOW w;
    w.SET_MENU();
    QVERIFY(w.action(28433)->isEnabled());
    QVERIFY(w.action(28423)->isEnabled());
    w.action(28433)->trigger();
    w.action(28423)->trigger();
    QCOMPARE(opened, (std::vector<std::string>{"PRESEN", "TMPCALC"}));
  }

  // Maps each event to the window class it opens, and records whether it checks the session and
  // token ("1") or also takes the token ("5").
  void dispatchRunsTheHandlerWithItsChecks_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("code"); // "" no checks, "1" check, "5" take
    const char *const rows[][3] = {
        {"_SCANWIN", "WINDOWNLOAD", "5"}, {"_IMPOFILE", "IMPOTIMB", ""},
        {"TMPCALC", "TMPCALC", ""},       {"_MANUTENZIONE", "MANUSYS", ""},
        {"SBACK", "SBACK", ""},           {"_PREFERENZE", "PREFERENZE", ""},
        {"STAMPANTE", "STAMPANTE", ""},   {"_PRESEN", "PRESEN", "1"},
        {"_VERISETT", "VERISETT", "1"},   {"_INGRESSI", "INGRESSI", "1"},
        {"_RICALC", "RICALC", ""},        {"_MAOP", "MAOP", "1"},
        {"_COMMESSE", "COMMMAIN", "1"},   {"_CONTRA", "CONTRA", "1"},
        {"_CASSEN", "CASSEN", "1"},       {"_ACPART", "ACPART", "1"},
        {"_DITTE", "DITTE", "1"},         {"_CANTIERI", "CANTIERI", "1"},
        {"_REPARTI", "REPARTI", "1"},     {"_LINEE", "LINEE", "1"},
        {"_FESTE", "FESTIVITA", "1"},     {"_OPERATORI", "OPERATORI", "1"},
    };
    for (const auto &r : rows)
      QTest::newRow(r[0]) << r[0] << r[1] << r[2];
  }
  // Three phases against one window: free token with a valid session, a token held by another
  // operator, and a session closed elsewhere.
  void dispatchRunsTheHandlerWithItsChecks() {
    QFETCH(QString, event);
    QFETCH(QString, cls);
    QFETCH(QString, code);
    const std::string ev = event.toStdString();
    // Only _SCANWIN opens its window with a mode, "M".
    const std::string expectOpen = cls.toStdString() + (ev == "_SCANWIN" ? " M" : "");
    registerFake(cls.toStdString());
    int sessionChecks = 0;
    bool sessionValid = true;
    // Counts the session checks; the result follows sessionValid, which the third phase switches
    // off.
    shellHooks().OKGUSE = [&] {
      ++sessionChecks;
      return sessionValid;
    };
    MAINWINDOW w;
    w.show();
    w.SET_MENU();

    // Token free, session valid: the window opens; "5" takes the token.
    QVERIFY(w.dispatch(ev));
    QCOMPARE(opened, std::vector<std::string>{expectOpen});
    // Unchecked commands never ask about the session; checked ones ask exactly once.
    QCOMPARE(sessionChecks, code.isEmpty() ? 0 : 1);
    // Only a "5" command takes the token, stored as its digit followed by the operator, "5ROSSI".
    QCOMPARE(token(), code == "5" ? std::string("5ROSSI") : std::string());
    QVERIFY(rec->entries().empty());

    // Another operator's exclusive operation: checked commands refuse with
    // the holder named; the others open anyway.
    RWVALINI(true, true, {IniEntry(ini::kTotLo, "6BIANCHI")});
    // With "6BIANCHI" stored, checked commands refuse with a single warning naming BIANCHI, taken
    // from the token after its first character, while unchecked ones open as before.
    opened.clear();
    QVERIFY(w.dispatch(ev));
    if (code.isEmpty()) {
      QCOMPARE(opened, std::vector<std::string>{expectOpen});
      QVERIFY(rec->entries().empty());
    } else {
      QVERIFY(opened.empty());
      QCOMPARE(rec->entries().size(), size_t(1));
      QCOMPARE(rec->entries()[0].kind, Kind::Warning);
      QCOMPARE(QString::fromStdString(rec->entries()[0].text),
               QStringLiteral("L' operatore BIANCHI sta ricalcolando le ore di presenza.\r"
                              "Tale operazione richiede l' utilizzo esclusivo degli archivi.\r"
                              "Riprendere il lavoro più tardi."));
    }

    // A session closed elsewhere: nothing opens, the token is not asked and
    // the program ends at once, without the logout steps.
    RWVALINI(true, true, {IniEntry(ini::kTotLo, "")});
    // Token freed and recorder cleared so this phase sees only its own effects.
    rec->clear();
    opened.clear();
    sessionValid = false;
    QVERIFY(w.dispatch(ev));
    // When the session is gone, a checked command opens nothing and hides the window, since the
    // program ends; an unchecked one opens and the window stays. No token is taken, no message is
    // shown, and presa.log is not written, because the logout steps are skipped.
    QCOMPARE(opened.empty(), !code.isEmpty());
    QCOMPARE(token(), std::string());
    QCOMPARE(w.isVisible(), code.isEmpty());
    QVERIFY(rec->entries().empty());
    QVERIFY(!std::filesystem::exists(data + "presa.log"));
  }

  // Level rows: C is refused the commands its menu greys but allowed _MAOP and TMPCALC; M is
  // refused only _OPERATORI here; Z may open _OPERATORI.
  void levelRefusesWhatTheMenuGreys_data() {
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("C _CONTRA") << "C" << "_CONTRA" << "CONTRA" << false;
    QTest::newRow("C _SCANWIN") << "C" << "_SCANWIN" << "WINDOWNLOAD" << false;
    QTest::newRow("C _IMPOFILE") << "C" << "_IMPOFILE" << "IMPOTIMB" << false;
    QTest::newRow("C SBACK") << "C" << "SBACK" << "SBACK" << false;
    QTest::newRow("C _COMMESSE") << "C" << "_COMMESSE" << "COMMMAIN" << false;
    QTest::newRow("C _MAOP") << "C" << "_MAOP" << "MAOP" << true;
    QTest::newRow("C TMPCALC") << "C" << "TMPCALC" << "TMPCALC" << true;
    QTest::newRow("M _OPERATORI") << "M" << "_OPERATORI" << "OPERATORI" << false;
    QTest::newRow("M _CONTRA") << "M" << "_CONTRA" << "CONTRA" << true;
    QTest::newRow("Z _OPERATORI") << "Z" << "_OPERATORI" << "OPERATORI" << true;
  }
  void levelRefusesWhatTheMenuGreys() {
    QFETCH(QString, level);
    QFETCH(QString, event);
    QFETCH(QString, cls);
    QFETCH(bool, allowed);
    G().LIVOPER = level.toStdString();
    registerFake(cls.toStdString());
    MAINWINDOW w;
    w.SET_MENU();
    // The return value is not checked; the outcome is judged from opened and the recorder.
    w.dispatch(event.toStdString());
    QCOMPARE(opened.size(), size_t(allowed ? 1 : 0));
    if (allowed) {
      QVERIFY(rec->entries().empty());
    } else {
      // A refusal records exactly one warning with the fixed text and takes no token, even for
      // _SCANWIN, which would otherwise store "5ROSSI".
      QCOMPARE(rec->entries().size(), size_t(1));
      QCOMPARE(rec->entries()[0].kind, Kind::Warning);
      QCOMPARE(rec->entries()[0].text, std::string(kRefusedByLevel));
      QCOMPARE(token(), std::string());
    }
  }

  // With no WINDOWNLOAD registered, SCANWIN does nothing silently: no token and no message. Once
  // it is registered, it opens in the mode passed and takes the token.
  void scanWithoutItsWindowTakesNoToken() {
    MAINWINDOW w;
    w.SCANWIN("A");
    QCOMPARE(token(), std::string());
    QVERIFY(rec->entries().empty());
    registerFake("WINDOWNLOAD");
    w.SCANWIN("A");
    QCOMPARE(opened, std::vector<std::string>{"WINDOWNLOAD A"});
    QCOMPARE(token(), std::string("5ROSSI"));
  }

  // The about box is modal, so the checks run from a zero-delay timer that fires inside the box's
  // own event loop. If no modal box is found, title stays empty and the comparisons fail.
  void aboutBoxShowsOwnerAndClosesWithOk() {
    MAINWINDOW w;
    w.show();
    QString title, user;
    bool closed = false;
    QTimer::singleShot(0, [&] {
      auto *box = qobject_cast<HELPABOUT *>(QApplication::activeModalWidget());
      if (!box)
        return;
      title = box->windowTitle();
      user = box->findChild<QLabel *>(QStringLiteral("USER"))->text();
      QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("PUSHBUTTON1")),
                        Qt::LeftButton);
      closed = !box->isVisible();
    });
    // Returns only after the OK click closes the box.
    w.action(28454)->trigger();
    QCOMPARE(title, QStringLiteral("Vezureruzer 'Evodaduz'      Ver. 3.0-L"));
    QCOMPARE(user, QStringLiteral("Ditta Bianchi"));
    QVERIFY(closed);
  }

  // Help opens the index in one HelpWindow named HELPWINDOW, with the back button disabled at the
  // start. Later calls reuse that window, a form's help button opens a top-level HelpWindow owned
  // by the form, and an unknown topic returns false with one warning.
  void helpOpensTheIndexInTheHelpWindow() {
    MAINWINDOW w;
    w.show();
    w.action(28455)->trigger();
    QVERIFY(rec->entries().empty());
    auto *help = w.findChild<HelpWindow *>(QStringLiteral("HELPWINDOW"));
    QVERIFY(help && help->isVisible());
    auto *page = help->findChild<QTextBrowser *>(QStringLiteral("PAGINA"));
    QCOMPARE(page->source().fileName(), QStringLiteral("helpindex.html"));
    QCOMPARE(help->windowTitle(), QStringLiteral("Guida in linea - Sommario della guida"));
    QVERIFY(!help->findChild<QPushButton *>(QStringLiteral("INDIETRO"))->isEnabled());
    // A second call reuses the window, now on the topic asked for.
    QVERIFY(showHelpTopic(&w, "Addetti"));
    QCOMPARE(w.findChildren<HelpWindow *>().size(), 1);
    QCOMPARE(page->source().fileName(), QStringLiteral("addetti.html"));

    // A form's help button reaches it through the shell, as a window of the
    // form, which a modal form does not lock out.
    FormWindow form(&w, "FORM", QSize(100, 50));
    form.setHelpTopic("Preferenze");
    form.AIUTO();
    auto *formHelp = form.findChild<HelpWindow *>();
    QVERIFY(formHelp && formHelp->isVisible() && formHelp->isWindow());
    QCOMPARE(formHelp->findChild<QTextBrowser *>(QStringLiteral("PAGINA"))->source().fileName(),
             QStringLiteral("preferenze.html"));

    QVERIFY(!showHelpTopic(&w, "Nessun argomento"));
    QCOMPARE(rec->texts(Kind::Warning),
             std::vector<std::string>{"La guida in linea non ha una pagina per l'argomento \"Nessun argomento\"."});
  }

  // Every topic a window of the program asks for, read from the sources so
  // that a new window's topic cannot go without its page.
  void everyTopicTheProgramNamesHasAPage() {
    // Matches setHelpTopic("X") or showHelpTopic(arg, "X"), where the optional first argument
    // holds no comma or parenthesis, and captures the literal topic. Topics passed through
    // variables are not seen, so the index topic and "EXT_CO" are added by hand.
    const std::regex asked("(?:setHelpTopic|showHelpTopic)\\((?:[^,()]*,\\s*)?\"([^\"]+)\"\\)");
    std::set<std::string> topics{std::string(kHelpIndexTopic), "EXT_CO"};
    for (const char *folder : {"acquisition", "app", "attendance", "maintenance", "registry", "reports", "rules",
                               "shell", "tools", "updater", "widgets"}) {
      for (const auto &f : std::filesystem::recursive_directory_iterator(std::string(VDZ_SOURCE_DIR) + "/" + folder)) {
        if (f.path().extension() != ".cpp")
          continue;
        const std::string text = readAll(f.path().string());
        for (auto m = std::sregex_iterator(text.begin(), text.end(), asked); m != std::sregex_iterator(); ++m)
          topics.insert((*m)[1].str());
      }
    }
    // Guards against an empty scan, e.g. a wrong VDZ_SOURCE_DIR, which would let the loop below
    // pass with no topics checked.
    QVERIFY(topics.count("Ore presenza") && topics.count("Ricalcolo")); // the reading found the windows
    HelpWindow help(nullptr);
    auto *page = help.findChild<QTextBrowser *>(QStringLiteral("PAGINA"));
    for (const std::string &topic : topics) {
      QVERIFY2(help.showTopic(topic), topic.c_str());
      // The page shown must be the file helpPageFile maps the topic to, and it must carry a title.
      QCOMPARE(page->source().fileName().toStdString(), helpPageFile(topic));
      QVERIFY2(!page->documentTitle().isEmpty(), topic.c_str());
    }
  }

  // The index lists every page, and no page links to one that is not there.
  void indexLinksEveryPageAndNoLinkIsBroken() {
    HelpWindow help(nullptr); // makes the pages available
    const QString index = QString::fromStdString(helpPageFile(kHelpIndexTopic));
    const QStringList files = QDir(QStringLiteral(":/help")).entryList({QStringLiteral("*.html")}, QDir::Files);
    QVERIFY(files.contains(index));
    // Needs the closing quote right after the target, so links with a fragment and bare "#…"
    // anchors are not matched at all.
    const QRegularExpression link(QStringLiteral("href=\"([^\"#]+)\""));
    QSet<QString> fromIndex;
    for (const QString &file : files) {
      QFile f(QStringLiteral(":/help/") + file);
      QVERIFY(f.open(QIODevice::ReadOnly));
      const QString html = QString::fromUtf8(f.readAll());
      for (auto m = link.globalMatch(html); m.hasNext();) {
        const QString target = m.next().captured(1);
        // Every plain link in every page must name a page that exists in :/help.
        QVERIFY2(files.contains(target), qPrintable(file + " -> " + target));
        if (file == index)
          fromIndex.insert(target);
      }
    }
    // The index must link every page except itself, and nothing else; set equality catches both a
    // missing link and an extra one.
    QSet<QString> pages(files.begin(), files.end());
    pages.remove(index);
    QCOMPARE(fromIndex, pages);
  }

  // Typing in CERCA refills SOMMARIO with the titles of the matching pages. Before any search the
  // list starts with the index title; with no match it holds one item with no flags, so it cannot
  // be chosen.
  void helpSearchListsThePagesThatHoldEveryWord() {
    HelpWindow help(nullptr);
    auto *search = help.findChild<QLineEdit *>(QStringLiteral("CERCA"));
    auto *list = help.findChild<QListWidget *>(QStringLiteral("SOMMARIO"));
    auto shown = [list] {
      QStringList titles;
      for (int i = 0; i < list->count(); ++i)
        titles << list->item(i)->text();
      return titles;
    };
    QCOMPARE(shown().front(), QStringLiteral("Sommario della guida"));
    search->setText(QStringLiteral("TESSERINO fotografia"));
    QCOMPARE(shown(), QStringList{QStringLiteral("Addetti")});
    search->setText(QStringLiteral("masterizzatore"));
    QCOMPARE(shown(), QStringList{QStringLiteral("Salvataggio dati (backup)")});
    search->setText(QStringLiteral("zzzz"));
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->flags(), Qt::NoItemFlags);
    // Choosing a page found opens it.
    search->setText(QStringLiteral("masterizzatore"));
    // Emitting itemActivated stands in for a double-click or Enter on the found page.
    emit list->itemActivated(list->item(0));
    QCOMPARE(help.findChild<QTextBrowser *>(QStringLiteral("PAGINA"))->source().fileName(),
             QStringLiteral("backup.html"));
  }

  // Each row names the box shown, the button pressed and the answer expected; only Conferma
  // returns a value.
  void qtBoxesShowLinesAndItalianButtons_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("answer");
    QTest::newRow("Conferma Sì") << "Conferma" << QStringLiteral("Sì") << true;
    QTest::newRow("Conferma No") << "Conferma" << "No" << false;
    QTest::newRow("Warning") << "Warning" << "OK" << false;
    QTest::newRow("Error") << "Error" << "OK" << false;
  }
  // Shows real QMessageBox dialogs through QtMessageSink and answers them from a timer. The '\r'
  // separators must come out as '\n' lines, and the buttons must carry Italian texts.
  void qtBoxesShowLinesAndItalianButtons() {
    QFETCH(QString, kind);
    QFETCH(QString, press);
    QFETCH(bool, answer);
    ui::QtMessageSink sink;
    outside::setMessages(&sink);
    MAINWINDOW w;
    w.show();
    QString text, title;
    QStringList buttons;
    QTimer::singleShot(0, [&] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      if (!box)
        return;
      text = box->text();
      title = box->windowTitle();
      for (QAbstractButton *b : box->buttons())
        buttons << b->text();
      for (QAbstractButton *b : box->buttons())
        if (b->text() == press)
          QTest::mouseClick(b, Qt::LeftButton);
    });
    bool got = false;
    if (kind == "Conferma")
      got = outside::Conferma(&w, "Prima riga\r\rterza riga ?");
    else if (kind == "Warning")
      outside::Warning(&w, "Prima riga\r\rterza riga ?");
    else
      outside::Error(nullptr, "Prima riga\r\rterza riga ?");
    // The recorder is restored before any QCOMPARE, because a failing compare returns at once and
    // would leave the messages pointing at the local sink after it is destroyed.
    outside::setMessages(rec.get());
    QCOMPARE(got, answer);
    QCOMPARE(text, QStringLiteral("Prima riga\n\nterza riga ?"));
    buttons.sort();
    const QStringList expected =
        kind == "Conferma" ? QStringList{"No", QStringLiteral("Sì")} : QStringList{"OK"};
    QCOMPARE(buttons, expected);
    QVERIFY(!title.isEmpty());

    // Closing the program asks under its own caption.
    if (kind == "Conferma") {
      outside::setMessages(&sink);
      title.clear();
      QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
          return;
        title = box->windowTitle();
        for (QAbstractButton *b : box->buttons())
          if (b->text() == "No")
            QTest::mouseClick(b, Qt::LeftButton);
      });
      // Answering No to the closing question makes QUERYCLOSE return false, and the box is titled
      // "Termine applicazione".
      QVERIFY(!w.QUERYCLOSE());
      outside::setMessages(rec.get());
      QCOMPARE(title, QStringLiteral("Termine applicazione"));
    }
  }

  // Answering No, whether from the frame's close or from FILEEXIT, changes nothing: the window
  // stays, the token and the PDF remain, GEGUSE is never called and no logout is logged. The
  // single question is owned by the window.
  void closingAnsweredNoKeepsEverything() {
    RWVALINI(true, true, {IniEntry(ini::kTotLo, "5ROSSI")});
    writeAll(prog + "PrMens.pdf", "%PDF");
    int sessionCalls = 0;
    shellHooks().GEGUSE = [&](bool, bool) { return ++sessionCalls, true; };
    MAINWINDOW w;
    w.show();
    rec->answer(false);
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QCOMPARE(rec->entries().size(), size_t(1));
    QCOMPARE(rec->entries()[0].kind, Kind::Conferma);
    QCOMPARE(rec->entries()[0].owner, static_cast<outside::Owner>(&w));
    QCOMPARE(rec->entries()[0].text,
             std::string("Uscita dal programma Vudadoze\r\rPremere 'Si' per confermare."));
    rec->answer(false);
    w.FILEEXIT();
    QVERIFY(w.isVisible());
    QCOMPARE(token(), std::string("5ROSSI"));
    QCOMPARE(sessionCalls, 0);
    QVERIFY(std::filesystem::exists(prog + "PrMens.pdf"));
    QVERIFY(!std::filesystem::exists(data + "presa.log"));
  }

  // Both ways out must run the same cleanup.
  void closeCleansUpInOrder_data() {
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("frame closed") << false;
    QTest::newRow("menu Uscita") << true;
  }
  // The close sequence: logout line in presa.log, token released, session closed through GEGUSE,
  // then ACLock with routine CLOSE. It deletes files ending in .pdf in either case but keeps
  // note.txt, a file named just "pdf" and a folder named vecchio.pdf; MDI children are deleted and
  // owned dialogs hidden.
  void closeCleansUpInOrder() {
    QFETCH(bool, fromMenu);
    RWVALINI(true, true, {IniEntry(ini::kTotLo, "5ROSSI")});
    for (const char *name : {"PrMens.pdf", "PRSALD.PDF", "note.txt", "pdf"})
      writeAll(prog + name, "x");
    std::filesystem::create_directories(prog + "vecchio.pdf");
    std::vector<std::string> steps;
    // Logs the token at the moment of the call; the expected "token ''" shows the token is
    // released before the session is closed.
    shellHooks().GEGUSE = [&](bool open, bool) {
      steps.push_back(std::string(open ? "open" : "close") + " session, token '" + token() + "'");
      return true;
    };
    shellHooks().ACLock = [&](std::string_view oper, std::string_view routine) {
      steps.push_back("unlock " + std::string(oper) + " " + std::string(routine));
    };
    MAINWINDOW w;
    w.show();
    auto *child = w.mdiArea()->addSubWindow(new QLabel(QStringLiteral("figlia")));
    child->show();
    QPointer<QMdiSubWindow> watch(child);
    auto *owned = new QDialog(&w);
    owned->show();
    rec->answer(true);
    if (fromMenu)
      w.action(28431)->trigger();
    else
      QVERIFY(w.close());
    QVERIFY(!w.isVisible());

    const std::string log = readAll(data + "presa.log");
    QVERIFY2(log.find("] ROSSI - " + NetName() + " : logout\r\n") != std::string::npos, log.c_str());
    QCOMPARE(token(), std::string());
    QCOMPARE(steps, (std::vector<std::string>{"close session, token ''", "unlock ROSSI CLOSE"}));
    QVERIFY(!std::filesystem::exists(prog + "PrMens.pdf"));
    QVERIFY(!std::filesystem::exists(prog + "PRSALD.PDF"));
    QVERIFY(std::filesystem::exists(prog + "note.txt"));
    QVERIFY(std::filesystem::exists(prog + "pdf"));
    QVERIFY(std::filesystem::is_directory(prog + "vecchio.pdf"));
    // MDI children are removed with a deferred delete, so posted deletions must run before the
    // QPointer can turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(watch.isNull());
    QVERIFY(!owned->isVisible());
    QCOMPARE(rec->entries().size(), size_t(1)); // only the question
  }

  // A token held by another operator does not stop the exit: it stays as stored, one warning names
  // its holder, and the unlock and PDF cleanup still run.
  void closeGoesOnWhenAnotherOperatorHoldsTheToken() {
    RWVALINI(true, true, {IniEntry(ini::kTotLo, "2BIANCHI")});
    writeAll(prog + "PrIng.pdf", "x");
    bool unlocked = false;
    shellHooks().ACLock = [&](std::string_view, std::string_view) { unlocked = true; };
    MAINWINDOW w;
    w.show();
    rec->answer(true);
    QVERIFY(w.close());
    QCOMPARE(token(), std::string("2BIANCHI"));
    QCOMPARE(rec->texts(Kind::Warning),
             std::vector<std::string>{"L' operatore BIANCHI ha avviato la manutenzione.\r"
                                      "Tale operazione richiede l' utilizzo esclusivo degli archivi.\r"
                                      "Riprendere il lavoro più tardi."});
    QVERIFY(unlocked);
    QVERIFY(!std::filesystem::exists(prog + "PrIng.pdf"));
  }
};

// Builds the QApplication and runs every private slot; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
