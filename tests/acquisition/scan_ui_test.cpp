// The acquisition window through the main window: "_SCANWIN" from the menu
// (mode "M", the scan button pressed by the test) and SCANWIN("A") as the
// start-up calls it. For each case: the message list, the buttons, whether
// the window closed by itself, the journal, the punches, the files of the
// data and program folders, and the token.
#include "acquisition/AcquisitionWindow.h"

#include "platform/clock.h"
#include "platform/outside/locks.h"
#include "platform/outside/messages.h"
#include "platform/profile.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "shell/services/QlHelpers.h"
#include "shell/startup/Startup.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/QlHelpersUi.h"
#include "support/crash.h"
#include "support/data_folder.h"
#include "support/files.h"
#include "support/fixed_clock.h"
#include "support/ftp_server.h"
#include "support/message_recorder.h"
#include "support/other_workstation.h"
#include "support/scratch.h"
#include "support/shell_hooks.h"
#include "support/terminal_sim.h"
#include "tables/TableServer.h"
#include "tools/mkdata/DataFolder.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <unistd.h>

using namespace vdz;
using Kind = outside::MessageRecorder::Kind;
using Lines = std::vector<std::string>;
using vdz::test::TerminalScript;
using vdz::test::TerminalSimulator;

namespace {

constexpr const char *kFile = "term2026030936000.txt";

std::string rec(int employee, const char *time) {
  return "01\t09/03/26\t" + std::string(time) + "\tX" + std::to_string(employee) + "\t0\tT001";
}

// What the test saw of the window.
struct Seen {
  bool opened = false;
  bool stayedOpen = false; // still open after its run: closed by the test
  QString title;
  bool closeBox = true;
  Lines first;             // the list when it opened
  Lines messages;          // in the order added
  bool scanOnAfter = true; // GETFILE after the run
  bool closeOnAfter = false;
  bool buttonsOffDuring = true;
};

// Calls `shown` with the scan window as soon as it is shown.
class ShowWatch : public QObject {
public:
  explicit ShowWatch(std::function<void(WINDOWNLOAD *)> shown) : shown_(std::move(shown)) {
    qApp->installEventFilter(this);
  }
  ~ShowWatch() override { qApp->removeEventFilter(this); }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Show)
      if (auto *w = qobject_cast<WINDOWNLOAD *>(watched))
        shown_(w);
    return false;
  }

private:
  std::function<void(WINDOWNLOAD *)> shown_;
};

Lines inOrder(const std::vector<std::string> &newestFirst) { return Lines(newestFirst.rbegin(), newestFirst.rend()); }

} // namespace

// Texts and lists of texts shown in full when a comparison fails.
namespace QTest {
template <> char *toString(const std::string &s) { return qstrdup(s.c_str()); }
template <> char *toString(const Lines &v) {
  std::string out = "{";
  for (const auto &l : v)
    out += "\n  \"" + l + "\"";
  return qstrdup((out + "}").c_str());
}
} // namespace QTest

class ScanUiTest : public QObject {
  Q_OBJECT

  vdz::testing::ScratchFolder tmp{"vdz-scan-ui"};
  std::string root, data, prog;
  std::unique_ptr<outside::ScopedRecorder> recorder;
  std::unique_ptr<clock::ScopedFixedClock> fixed;

  void writeTermIni(const Lines &terminals) const {
    std::ofstream f(data + "term.ini", std::ios::binary);
    f << "[Term]\r\nN=" << terminals.size() << "\r\n";
    for (size_t i = 0; i < terminals.size(); ++i)
      f << i + 1 << "=" << vdz::textcodec::fromUtf8(terminals[i]) << "\r\n"; // the file is Windows-1252
  }
  static std::string socketTerminal(const TerminalSimulator &sim, const TerminalScript &s) {
    return "Nord,T,127.0.0.1:" + std::to_string(sim.port) + ",7," + s.login + ",1";
  }
  static TerminalScript script(Lines records) {
    TerminalScript s;
    s.records = std::move(records);
    s.date = "09/03/2026";
    s.time = "10:00:00";
    return s;
  }
  static Lines journalNotes() {
    tables::REPIN t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    Lines out;
    for (t.goTop(); !t.eof(); t.skip(1))
      out.push_back(AllTrim(t.get("TP")) + "|" + AllTrim(t.get("AUTO")) + "|" + AllTrim(t.get("DESPROV")) + "|" +
                    std::to_string(static_cast<long>(t.num("NUMR"))) + "|" + AllTrim(t.get("NOTE")));
    return out;
  }
  static size_t punchCount() {
    tables::MOPERS t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    size_t n = 0;
    for (t.goTop(); !t.eof(); t.skip(1))
      ++n;
    return n;
  }
  static std::string token() { return profile::read(G().INIDATI, "Srv", "TotLo"); }
  static bool exists(const std::string &path) { return std::filesystem::exists(path); }

  // Opens the window through `open` and drives it: looks at it as it is
  // shown, presses Escape (which must do nothing), then `onOpen` (which may
  // press a button), and closes it with its own button when it stays open
  // after its run. The window is caught by its show event, not by polling:
  // a run that starts by itself may end and close the window before any
  // timer of the test comes round.
  Seen drive(const std::function<void()> &open, const std::function<void(WINDOWNLOAD &)> &onOpen) {
    Seen seen;
    QPointer<WINDOWNLOAD> window;
    ShowWatch watch([&](WINDOWNLOAD *w) {
      if (seen.opened)
        return;
      seen.opened = true;
      window = w;
      seen.title = w->windowTitle();
      seen.closeBox = w->windowFlags().testFlag(Qt::WindowCloseButtonHint);
      seen.first = inOrder(w->messages());
      QObject::connect(w, &QDialog::finished, [&seen, w] { seen.messages = inOrder(w->messages()); });
      QObject::connect(w->MESSAGGI, &QPlainTextEdit::textChanged, [&seen, w] {
        if (w->ran() && !seen.stayedOpen)
          seen.buttonsOffDuring &= !w->GETFILEBUTTON->isEnabled() && !w->CLOSEWINDOWBUTTON->isEnabled();
      });
      // Queued behind whatever the window queued when it was made, as a
      // user's key would be.
      QTimer::singleShot(0, w, [w, &onOpen] {
        QTest::keyClick(w, Qt::Key_Escape);
        if (!w->isVisible())
          return; // Escape closed it: the checks fail on that
        onOpen(*w);
      });
    });
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (window && window->ran() && window->CLOSEWINDOWBUTTON->isEnabled() && window->isVisible()) {
        seen.stayedOpen = true;
        seen.scanOnAfter = window->GETFILEBUTTON->isEnabled();
        seen.closeOnAfter = window->CLOSEWINDOWBUTTON->isEnabled();
        window->CLOSEWINDOWBUTTON->click();
      }
    });
    poll.start();
    open();
    poll.stop();
    return seen;
  }

  static void fromMenu() {
    MAINWINDOW w;
    QVERIFY(w.dispatch("_SCANWIN"));
  }
  Seen byMenu() {
    return drive(fromMenu, [](WINDOWNLOAD &w) { w.GETFILEBUTTON->click(); });
  }
  Seen atStart(const char *mode = "A") {
    return drive(
        [mode] {
          MAINWINDOW w;
          w.SCANWIN(mode);
        },
        [](WINDOWNLOAD &) {});
  }

private slots:
  void init() {
    QVERIFY(tmp.made());
    root = tmp.path() + "/" + QTest::currentTestFunction() + "/";
    data = root + "data/";
    prog = root + "prog/";
    fixed = std::make_unique<clock::ScopedFixedClock>(clock::DateTime{Date::fromYmd(2026, 3, 9), 10, 0, 0});
    G() = Globals{};
    mkdata::DataFolderOptions opt;
    opt.dataFolder = data;
    opt.programFolder = prog;
    std::filesystem::create_directories(prog);
    opt.demo = true;
    QCOMPARE(mkdata::createDataFolder(opt), std::string());
    setDataFolder(G(), data);
    setProgramFolder(G(), prog);
    vdz::testing::actAs("ROSSI", "PC1");
    G().LIVOPER = "M";
    shellHooks() = vdz::testing::skippingHooks();
    recorder = std::make_unique<outside::ScopedRecorder>();
    registerScanWindows();
    // As in the program: the run's lines paint while it goes on.
    setEventPump([] { QCoreApplication::processEvents(); });
  }
  void cleanup() {
    MAINWINDOW::unregisterWindowClass("WINDOWNLOAD");
    setEventPump({});
    setTextBoxHandler({});
    recorder.reset();
    fixed.reset();
  }

  void theWindow() {
    QVERIFY(MAINWINDOW::isLive("_SCANWIN"));
    writeTermIni({});
    const Seen seen = byMenu();
    QVERIFY(seen.opened);
    QCOMPARE(seen.title, QStringLiteral("Download dati dai terminali"));
    QVERIFY(!seen.closeBox);
    QCOMPARE(seen.first, Lines{"Premere [Scansione] per leggere i dati dai terminali"});
    // One run per opening: the scan button stays off.
    QVERIFY(seen.stayedOpen);
    QVERIFY(!seen.scanOnAfter);
    QVERIFY(seen.closeOnAfter);
    QVERIFY(seen.buttonsOffDuring);
  }

  void noTerminal() {
    writeTermIni({});
    const Seen seen = byMenu();
    QVERIFY(seen.stayedOpen);
    QCOMPARE(seen.messages, (Lines{"Lettura dati dai terminali.....", "Nessun terminale configurato !"}));
    QCOMPARE(journalNotes(), Lines{"|||0|Nessun terminale configurato !"});
    QVERIFY(!exists(data + kFile));
    QCOMPARE(token(), std::string());
  }

  void socketTerminalWithTwoRecordsClosesItself() {
    const TerminalScript s = script({rec(1001, "08:00"), rec(1002, "08:05")});
    TerminalSimulator sim(s);
    writeTermIni({socketTerminal(sim, s)});
    const Seen seen = atStart();
    QVERIFY(seen.opened);
    QVERIFY(!seen.stayedOpen);
    QVERIFY(seen.buttonsOffDuring);
    QCOMPARE(seen.messages,
             (Lines{"Lettura dati dai terminali.....", "Connessione al terminale Nord",
                    "Chiusura connessione al terminale Nord", "Acquisizione dati dal server ......",
                    "Acquisizione dati dal server terminata"}));
    const Lines notes = journalNotes();
    QCOMPARE(notes.size(), size_t(6));
    QCOMPARE(notes[0], "T|A|127.0.0.1:" + std::to_string(sim.port) + " - Nord|2|");
    QCOMPARE(notes[1], "||" + Left(data + kFile, 25) + "|0|Salvataggio file da terminali");
    QCOMPARE(notes[2], "||" + Left(prog + kFile, 25) + "|0|");
    QCOMPARE(notes[5].substr(notes[5].size() - 33), std::string("Importazione timbrature terminata"));
    QCOMPARE(punchCount(), size_t(2));
    QVERIFY(exists(data + kFile));
    QVERIFY(exists(prog + kFile));
    QCOMPARE(token(), std::string());
  }

  void noNewRecordsStaysOpen() {
    const TerminalScript s = script({});
    TerminalSimulator sim(s);
    writeTermIni({socketTerminal(sim, s)});
    const Seen seen = atStart();
    QVERIFY(seen.stayedOpen);
    QCOMPARE(seen.messages, (Lines{"Lettura dati dai terminali.....", "Connessione al terminale Nord",
                                   "Nessun nuovo record", "Chiusura connessione al terminale Nord"}));
    const Lines notes = journalNotes();
    QCOMPARE(notes.size(), size_t(3));
    QCOMPARE(notes[0], "T|A|127.0.0.1:" + std::to_string(sim.port) + " - Nord|0|Nessun nuovo record");
    QCOMPARE(notes[2], Lines::value_type("|||0|Nessun nuovo record"));
    QCOMPARE(punchCount(), size_t(0));
    QVERIFY(exists(data + kFile));
    QVERIFY(!exists(prog + kFile));
    QCOMPARE(token(), std::string());
  }

  // A stopped run's file is imported before the terminal is read, and the
  // window stays open to show it even though the run went well.
  void stoppedRunsFileIsImportedAndShown() {
    const std::string stopped = "term2026030935000.txt";
    std::ofstream(data + stopped, std::ios::binary) << rec(1003, "07:50") << "\n";
    std::ofstream(data + "term2026030935000.run");
    const TerminalScript s = script({rec(1001, "08:00")});
    TerminalSimulator sim(s);
    writeTermIni({socketTerminal(sim, s)});
    const Seen seen = atStart();
    QVERIFY(seen.stayedOpen);
    QVERIFY(seen.messages.size() >= 4);
    QCOMPARE(seen.messages[1], "Importazione del file " + stopped + " di una scansione interrotta");
    QCOMPARE(seen.messages[2], "Importato il file " + stopped + " di una scansione interrotta (timbrature nuove: 1)");
    QCOMPARE(seen.messages[3], std::string("Connessione al terminale Nord"));
    QCOMPARE(punchCount(), size_t(2));
    QVERIFY(!exists(data + "term2026030935000.run"));
    QCOMPARE(token(), std::string());
  }

  void unknownBadgeFromThePunchReportStaysOpen() {
    const TerminalScript s = script({rec(1001, "08:00"), rec(7777, "08:05")});
    TerminalSimulator sim(s);
    writeTermIni({socketTerminal(sim, s)});
    const Seen seen = atStart("P");
    QVERIFY(seen.stayedOpen);
    QCOMPARE(seen.messages.back(), std::string("Il terminale ha registrato le seguenti timbrature :\r\n"
                                               "- 7777  del 09/03/26  ore: 08:05\r\n"
                                               "che non corrispondono ad alcun addetto !"));
    QCOMPARE(journalNotes()[0], "T|P|127.0.0.1:" + std::to_string(sim.port) + " - Nord|2|");
    QCOMPARE(punchCount(), size_t(1));
    QCOMPARE(token(), std::string());
  }

  // A terminal whose reading broke off keeps the window open with its
  // warning, though the terminal after it delivered.
  void brokenOffTerminalKeepsTheWindowOpen() {
    const std::string warning = "Risposta non valida dal terminale Guasto a LI: lettura interrotta, i record rimasti "
                                "saranno letti alla prossima scansione";
    for (const char *mode : {"A", "P"}) {
      TerminalScript broken = script({});
      broken.trail = "\r\nX"; // bytes after its replies' end
      TerminalSimulator brokenSim(broken);
      const TerminalScript s = script({rec(1001, std::string(mode) == "A" ? "08:00" : "09:00")});
      TerminalSimulator sim(s);
      writeTermIni({"Guasto,T,127.0.0.1:" + std::to_string(brokenSim.port) + ",7," + broken.login + ",1",
                    socketTerminal(sim, s)});
      const Seen seen = atStart(mode);
      QVERIFY(seen.stayedOpen);
      QVERIFY(std::find(seen.messages.begin(), seen.messages.end(), warning) != seen.messages.end());
      QCOMPARE(token(), std::string());
    }
    QCOMPARE(punchCount(), size_t(2));
  }

  // A terminal that closes the connection at its third record: the window of
  // an automatic or "Presenti" run stays open with the warning, and the two
  // records read before the break are stored.
  void terminalThatBreaksOffBetweenItsRecordsKeepsTheWindowOpen() {
    const std::string warning = "Connessione persa con il terminale Nord a RG (record 3 di 3): lettura "
                                "interrotta, i record rimasti saranno letti alla prossima scansione";
    size_t stored = 0;
    for (const char *mode : {"A", "P"}) {
      const std::string hour = std::string(mode) == "A" ? "08:0" : "09:0";
      TerminalScript s = script({rec(1001, (hour + "0").c_str()), rec(1002, (hour + "1").c_str()),
                                 rec(1003, (hour + "2").c_str())});
      s.confirm = true;
      s.replies["RG#3"] = TerminalScript::Reply::closing();
      TerminalSimulator sim(s);
      writeTermIni({socketTerminal(sim, s)});
      const Seen seen = atStart(mode);
      QVERIFY(seen.opened);
      QVERIFY(seen.stayedOpen);
      QVERIFY(std::find(seen.messages.begin(), seen.messages.end(), warning) != seen.messages.end());
      const Lines notes = journalNotes();
      const std::string row = "T|" + std::string(mode) + "|127.0.0.1:" + std::to_string(sim.port) +
                              " - Nord|3|RG (record 3 di 3): connessione persa";
      QVERIFY(std::find(notes.begin(), notes.end(), row) != notes.end());
      stored += 2;
      QCOMPARE(punchCount(), stored);
      QCOMPARE(token(), std::string());
    }
  }

  // An FTP terminal whose download stalls: the program's warning box tells
  // the reason in the message list's words, and the terminal's line is in
  // the list and in rovu.log before the box waits for OK.
  void stalledFtpDownloadIsLoggedBeforeItsBoxTellsWhy() {
    ui::installQlHelpers();
    test::FtpTestServer server(test::withOptions([](test::FtpServerOptions &o) {
      o.trickle = 2;
      o.trickleMatch = "TRANSACTIONS.TXT";
    }));
    test::FtpTestServer::write(server.root + "TRANSACTIONS.TXT", rec(1001, "08:00") + "\n" + rec(1002, "08:05") + "\n");
    for (const auto &[key, value] : {std::pair<const char *, std::string>{"FTPTermPort", std::to_string(server.port)},
                                     {"FTPTERMUSR", server.user},
                                     {"FTPTermLowSpeedTime", "2"}}) // stopped in 2 s, not the installation's 30
      QVERIFY(profile::write(prog + "install.cfg", "Installazione", key, value));
    writeTermIni({"Ftp,F,127.0.0.1,1," + server.password + ",1"});

    struct {
      int count = 0;
      QString text;
      Lines list;      // the window's message list when the box opened
      std::string log; // rovu.log then
    } box;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto *b = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      if (!b || !b->isVisible())
        return;
      ++box.count;
      box.text = b->text();
      for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<WINDOWNLOAD *>(w))
          box.list = inOrder(window->messages());
      box.log = vdz::testing::logText(data + "rovu.log");
      b->button(QMessageBox::Ok)->click();
    });
    poll.start();
    const Seen seen = byMenu();
    poll.stop();

    const std::string told = "Download del file 'TRANSACTIONS.TXT' dal terminale Ftp non riuscito, il file resta sul "
                             "terminale e sarà letto alla prossima scansione: ";
    QCOMPARE(box.count, 1);
    const auto line = std::find_if(box.list.begin(), box.list.end(),
                                   [&](const std::string &l) { return l.starts_with(told); });
    QVERIFY2(line != box.list.end(), "told in the list before the box");
    const std::string reason = line->substr(told.size());
    QVERIFY2(reason.starts_with("Tempo scaduto: il trasferimento si è fermato"), reason.c_str());
    QCOMPARE(box.text, QString::fromStdString(reason));
    QVERIFY2(box.log.find(*line) != std::string::npos, box.log.c_str());
    QVERIFY(seen.stayedOpen);
    QVERIFY(std::find(seen.messages.begin(), seen.messages.end(), "NESSUN FILE SCARICATO dal terminale Ftp") !=
            seen.messages.end());
    QVERIFY(exists(server.root + "TRANSACTIONS.TXT"));
    QCOMPARE(punchCount(), size_t(0));
    QCOMPARE(token(), std::string());
  }

  void serialKindIsOnlyJournalled() {
    writeTermIni({"Seriale,1,COM1,1,,1"});
    const Seen seen = byMenu();
    QCOMPARE(seen.messages, (Lines{"Lettura dati dai terminali.....", "Acquisizione dati dal server ......",
                                   "Acquisizione dati dal server terminata",
                                   "Il file selezionato non conteneva alcun record valido !"}));
    QCOMPARE(journalNotes()[0], std::string("C|M|Com1 - COM1 - Seriale|0|"));
    QCOMPARE(punchCount(), size_t(0));
  }

  void refusedConnectionImportsTheEmptyFile() {
    writeTermIni({"Nord,T,127.0.0.1:1,7,x,1"});
    const Seen seen = atStart();
    QVERIFY(seen.stayedOpen);
    QCOMPARE(seen.messages,
             (Lines{"Lettura dati dai terminali.....", "Connessione al terminale Nord", "Connessione fallita Nord",
                    "Acquisizione dati dal server ......", "Acquisizione dati dal server terminata",
                    "Il file selezionato non conteneva alcun record valido !"}));
    QCOMPARE(journalNotes()[0], std::string("T|A|127.0.0.1:1 - Nord|0|Connessione fallita Nord"));
    QCOMPARE(token(), std::string());
  }

  void dataFolderIsTheProgramFolder() {
    setProgramFolder(G(), data);
    const TerminalScript s = script({rec(1001, "08:00"), rec(1002, "08:05")});
    TerminalSimulator sim(s);
    writeTermIni({socketTerminal(sim, s)});
    const Seen seen = atStart();
    QVERIFY(!seen.stayedOpen);
    QCOMPARE(seen.messages, (Lines{"Lettura dati dai terminali.....", "Connessione al terminale Nord",
                                   "Chiusura connessione al terminale Nord"}));
    const Lines notes = journalNotes();
    QCOMPARE(notes.size(), size_t(5)); // no copy row
    QCOMPARE(punchCount(), size_t(2));
    QVERIFY(!exists(prog + kFile));
  }

  void journalHeldByAnotherWorkstation() {
    const TerminalScript s = script({rec(1001, "08:00")});
    TerminalSimulator sim(s);
    writeTermIni({socketTerminal(sim, s)});
    // Another workstation holds REPIN's table lock until `other` goes.
    vdz::testing::OtherWorkstation other([] {
      vdz::testing::actAs("VERDI", "PC2");
      return outside::BFile("REPIN", 10, 1, "IMPOTIMB");
    });
    QVERIFY(other.ready());
    const Seen seen = byMenu();
    QVERIFY(seen.stayedOpen);
    QCOMPARE(seen.messages, (Lines{"Lettura dati dai terminali.....",
                                   "Importazione dati già avviata da un altro utente !"}));
    QCOMPARE(recorder->texts(Kind::Warning), Lines{"Importazione dati già avviata da un altro utente !"});
    QCOMPARE(sim.commands(false), Lines{});
    QCOMPARE(journalNotes(), Lines{"|||0|Importazione dati già avviata da un altro utente !"});
    QVERIFY(!exists(data + kFile));
    QCOMPARE(punchCount(), size_t(0));
    QCOMPARE(token(), std::string());
  }

  // The token is held while the window is open; the close button releases
  // it, also when no run was made.
  void closingReleasesTheToken() {
    writeTermIni({});
    std::string held;
    const Seen seen = drive(fromMenu, [&held](WINDOWNLOAD &w) {
      held = token();
      w.CLOSEWINDOWBUTTON->click();
    });
    QVERIFY(seen.opened);
    QCOMPARE(held, std::string("5ROSSI"));
    QCOMPARE(token(), std::string());
  }
};

QTEST_MAIN(ScanUiTest)
#include "scan_ui_test.moc"
