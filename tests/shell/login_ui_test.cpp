// The login dialog driven through its widgets, and whole program runs on a
// demonstration data folder: START with a login typed into the dialog, the
// main window's menu for the operator's level, then the exit, which must
// leave no session row, no token and no lock behind.
#include "shell/ui/LoginDialog.h"
#include "support/files.h"

#include "platform/outside/locks.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/session/Login.h"
#include "shell/session/Password.h"
#include "shell/session/Session.h"
#include "shell/session/Token.h"
#include "shell/startup/Startup.h"
#include "shell/startup/StartupChecks.h"
#include "shell/ui/MainWindow.h"
#include "support/message_recorder.h"
#include "support/scratch.h"
#include "support/shell_hooks.h"
#include "tables/TableServer.h"
#include "tools/mkdata/DataFolder.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace vdz;
using Kind = outside::MessageRecorder::Kind;
namespace fs = std::filesystem;

namespace {

using vdz::testing::readAll;

// Taken by rvalue so a temporary table can be passed straight in; counts by walking from the top,
// giving 0 for an empty table.
size_t rowCount(tables::TableServer &&t) {
  size_t n = 0;
  for (t.goTop(); !t.eof(); t.skip(1))
    ++n;
  return n;
}

// Types into the login dialog as soon as it is shown and presses Enter;
// stops looking when it goes out of scope.
class LoginTypist {
public:
  // Polls every 5 ms; name and password are captured by value because the timer outlives the
  // constructor call.
  LoginTypist(const QString &name, const QString &password) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this, name, password] {
      // The cast gives null while no modal widget is up, or while it is not a login dialog, and
      // the timer then keeps polling.
      auto *dialog = qobject_cast<PASSWORD *>(QApplication::activeModalWidget());
      if (!dialog)
        return;
      // Stopped before typing, so each typist types into one dialog only.
      timer_.stop();
      seen = true;
      QTest::keyClicks(dialog->operatorEdit(), name);
      QTest::keyClicks(dialog->passwordEdit(), password);
      // Return in the password field accepts the dialog, where OK is the default button.
      QTest::keyClick(dialog->passwordEdit(), Qt::Key_Return);
    });
    timer_.start();
  }
  // Stays false when START ends before any login dialog appears, as in the settings-missing case.
  bool seen = false;

private:
  QTimer timer_;
};

// The program's window side, with the checks of a test in place of a user.
class TestFace : public ShellFace {
public:
  std::string prog;
  std::function<void(MAINWINDOW &)> whileRunning;
  bool ALREADYEXISTS() override { return false; }
  std::string programFolder() override { return prog; }
  // A loop of its own that ends when the main window has closed: once the
  // application's loop has been told to quit, every later modal loop of this
  // test process would end at once.
  int runEventLoop() override {
    // A nested loop instead of the application's own: after the application's loop has quit, later
    // modal loops in this process would end at once.
    QEventLoop loop;
    QTimer closed;
    QObject::connect(&closed, &QTimer::timeout, [&] {
      // The loop ends once the main window is hidden, which the exit action brings about.
      if (!window()->isVisible())
        loop.quit();
    });
    closed.start(5);
    // Zero delay runs the checks only after loop.exec() has started, with the window shown.
    QTimer::singleShot(0, [this] {
      if (whileRunning)
        whileRunning(*window());
    });
    // quit() gives 0, the status START is expected to return.
    return loop.exec();
  }
};

} // namespace

class LoginUiTest : public QObject {
  Q_OBJECT

  vdz::testing::ScratchFolder tmp{"vdz-ui"};
  std::string root, prog, data;
  // Created in init and destroyed in cleanup, so each test function starts with an empty recorder.
  std::unique_ptr<outside::ScopedRecorder> rec;

  // The services as the program plugs them.
  void plugServices(TestFace &face) {
    ShellHooks &hooks = shellHooks();
    // Starts from the skipping hooks and plugs the real services on top, as the program does.
    hooks = vdz::testing::skippingHooks();
    hooks.readInstallation = [] { return readInstallSettings(G().DIRPROG); };
    hooks.PASSWORD = [](const InstallSettings &s) { return runLogin(s); };
    // Captures face by reference and asks for its window only when called, since the window does
    // not exist until START creates it; face must outlive START.
    const auto owner = [&face] { return static_cast<const QWidget *>(face.window()); };
    hooks.TESTDBF = [owner] { TESTDBF(owner()); };
    hooks.TESTFONT = [owner] { TESTFONT(owner()); };
    hooks.TESTERROR = [owner] { TESTERROR(owner()); };
    hooks.InitStd = [] { return outside::InitStd(STDSETTINGS()), true; };
    hooks.GEGUSE = [](bool open, bool another) { return session::GEGUSE(open, another); };
    hooks.OKGUSE = [] { return session::OKGUSE(); };
    hooks.netName = [] { return WorkstationName(); };
    hooks.ACLock = [](std::string_view oper, std::string_view routine) {
      // QVERIFY returns from this lambda, not from the test, on failure.
      QVERIFY(outside::ACLock(oper, routine));
    };
  }

  std::string token() { return RWVALINI(false, true, {IniEntry(ini::kTotLo)}).front(); }

  // Nothing of a session is left in the data folder.
  void verifyNothingLeft() {
    // The session table, the lock table and the token must all be empty.
    QCOMPARE(rowCount(tables::GUSES(tableFolders(), tables::TableServer::Mode::SharedReadOnly)), size_t(0));
    QCOMPARE(rowCount(tables::LOCK(tableFolders(), tables::TableServer::Mode::SharedReadOnly)), size_t(0));
    QCOMPARE(token(), std::string());
  }

private slots:
  void init() {
    QVERIFY(tmp.made());
    root = tmp.path() + "/";
    // Folders left by the previous test function are removed, because the scratch folder is shared
    // by the whole class.
    fs::remove_all(root + "prog");
    fs::remove_all(root + "data");
    fs::create_directories(root + "prog");
    mkdata::DataFolderOptions opt{root + "data/", root + "prog/", true};
    opt.passwordIterations = 1000;
    QCOMPARE(mkdata::createDataFolder(opt), std::string());
    prog = root + "prog/";
    data = root + "data/";
    // One-byte .ftb files stand for the font files so the font check finds every name in
    // fontFiles().
    for (const std::string &f : fontFiles())
      std::ofstream(prog + f + ".ftb") << "x";
    G() = Globals{};
    setProgramFolder(G(), prog);
    // The workstation name "PC1" is what presa.log lines carry after the operator name.
    QVERIFY(FILEINI(G().INILOC).WRITESTRING(ini::kNetName, "PC1"));
    tables::setOpenCheckSleep([](int) {});
    rec = std::make_unique<outside::ScopedRecorder>();
  }
  void cleanup() {
    rec.reset();
    // Hooks go back to skipping ones so nothing holds the destroyed TestFace.
    shellHooks() = vdz::testing::skippingHooks();
    tables::setOpenCheckSleep(nullptr);
    login::setFreeSpaceProbe(nullptr);
  }

  void dialogShowsOwnerAndAcceptsThroughOk() {
    setDataFolder(G(), data);
    PASSWORD d(*readInstallSettings(prog));
    d.show();
    QCOMPARE(d.windowTitle(), QStringLiteral("Vezureruzer 'Evodaduz'      Ver. 3.0-L"));
    QCOMPARE(d.ownerText()->text(), QStringLiteral("Demo"));
    QVERIFY(d.startText()->isHidden());
    QCOMPARE(d.startText()->text(), QStringLiteral("Attendere....."));
    QCOMPARE(d.passwordEdit()->echoMode(), QLineEdit::Password);
    QVERIFY(d.okButton()->isDefault());
    QVERIFY(!(d.windowFlags() & Qt::WindowCloseButtonHint));
    // No animation file exists in the data folder.
    QVERIFY(!d.animation()); // no 3d_cd.avi in the data folder
    // LOKPSW is false until a login has been accepted.
    QVERIFY(!d.LOKPSW());

    // Blanks around the name are trimmed, as in OKPSW.
    QTest::keyClicks(d.operatorEdit(), QStringLiteral(" ROSSI "));
    QTest::keyClicks(d.passwordEdit(), QStringLiteral("rossi"));
    // After acceptance the dialog hides, its OK button hides and the waiting text shows.
    QTest::mouseClick(d.okButton(), Qt::LeftButton);
    QVERIFY(d.LOKPSW());
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(!d.isVisible());
    QVERIFY(d.okButton()->isHidden());
    QVERIFY(!d.startText()->isHidden());
    QCOMPARE(G().NOMEOPER, std::string("ROSSI"));
    QCOMPARE(G().LIVOPER, std::string("M"));
    QVERIFY(rec->entries().empty());
  }

  void unplayableAnimationShowsNothing() {
    setDataFolder(G(), data);
    // A file with the expected name but no playable video still gives no animation.
    std::ofstream(data + "3d_cd.avi") << "RIFF....AVI non un vero video";
    PASSWORD d(*readInstallSettings(prog));
    d.show();
    QVERIFY(!d.animation());
    // Rejecting leaves LOKPSW false.
    d.reject();
    QVERIFY(!d.LOKPSW());
  }

  void startLogsInAndExitLeavesNothingBehind_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("level");
    QTest::newRow("administrator") << "amministratore" << "admin" << "Z";
    QTest::newRow("manager") << "ROSSI" << "rossi" << "M";
    QTest::newRow("department head") << "BIANCHI" << "bianchi" << "C";
  }
  void startLogsInAndExitLeavesNothingBehind() {
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, level);
    TestFace face;
    face.prog = prog;
    plugServices(face);
    bool ran = false;
    // Made before START so its timer is already polling when the modal login dialog opens.
    LoginTypist typist(name, password);
    face.whileRunning = [&](MAINWINDOW &w) {
      ran = true;
      QCOMPARE(G().LIVOPER, level.toStdString());
      QVERIFY(w.windowTitle().endsWith(QStringLiteral("Demo  -  operatore: ") + name));
      // The menu for the level: "&Operatori" only for the administrator,
      // "&Tabelle" greyed for a department head.
      QCOMPARE(bool(w.action(28452)), level == "Z");
      QCOMPARE(w.menuBar()->actions().at(3)->isEnabled(), level != "C");
      QCOMPARE(w.isGreyed(28433), level == "C");
      // The session is registered; take the token and a lock as a command would.
      QCOMPARE(rowCount(tables::GUSES(tableFolders(), tables::TableServer::Mode::SharedReadOnly)), size_t(1));
      // Takes the acquisition token and locks MACCOP record 1; an empty text from BRec means the
      // lock was taken, giving one LOCK row.
      QVERIFY(TOTLO(totlo::kAcquisition));
      QCOMPARE(outside::BRec("MACCOP", 1, 5, "TEST"), std::string());
      QCOMPARE(rowCount(tables::LOCK(tableFolders(), tables::TableServer::Mode::SharedReadOnly)), size_t(1));
      // The exit's confirmation is answered yes in advance.
      rec->answer(true); // "Uscita dal programma"
      w.action(28431)->trigger();
    };
    // START returns 0 after the exit, and the exit must have removed the session row, token and
    // lock taken above.
    QCOMPARE(START(face), 0);
    QVERIFY(typist.seen);
    QVERIFY(ran);
    QVERIFY(!face.window()->isVisible());
    // The one question was the exit; the installation is complete.
    QCOMPARE(rec->entries().size(), size_t(1));
    QCOMPARE(rec->entries()[0].kind, Kind::Conferma);
    verifyNothingLeft();
    const std::string presa = readAll(data + "presa.log");
    const std::string who = name.toStdString() + " - PC1 : ";
    // presa.log records the login and the logout, each ending in CRLF.
    QVERIFY2(presa.find(who + "login\r\n") != std::string::npos, presa.c_str());
    QVERIFY2(presa.find(who + "logout\r\n") != std::string::npos, presa.c_str());
  }

  void startEndsWithoutASessionWhenTheLoginFails_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("breakWhat");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong password") << "ROSSI" << "bianchi" << "" << "";
    QTest::newRow("unknown operator") << "VERDI" << "verdi" << "" << "";
    QTest::newRow("administrator, wrong password") << "amministratore" << "rossi" << "" << "";
    QTest::newRow("operator table missing") << "ROSSI" << "rossi" << "oper"
                                            << "Rilevata la macanza dell' archivio Operatori,";
    QTest::newRow("data folder missing") << "amministratore" << "admin" << "folder"
                                         << "Rilevata la macanza della cartella ";
    QTest::newRow("data drive silent") << "amministratore" << "admin" << "drive"
                                       << "Rilevata la macanza del disco dati ";
    // Without installation settings START ends before showing the login dialog and without a
    // message.
    QTest::newRow("installation settings missing") << "amministratore" << "admin" << "install" << "";
  }
  void startEndsWithoutASessionWhenTheLoginFails() {
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, breakWhat);
    QFETCH(QString, message);
    // Each row breaks one thing before START: the operator table file, the data folder (renamed),
    // the drive probe (zero free) or the installation settings.
    if (breakWhat == "oper")
      fs::remove(data + "dati/oper.qmx");
    else if (breakWhat == "folder")
      fs::rename(root + "data", root + "altrove");
    else if (breakWhat == "drive")
      login::setFreeSpaceProbe([](const std::string &) { return std::optional<std::uint64_t>(0); });
    else if (breakWhat == "install")
      fs::remove(installSettingsPath(prog));
    TestFace face;
    face.prog = prog;
    plugServices(face);
    LoginTypist typist(name, password);
    // START returns 0 even when the login fails, and then no main window exists.
    QCOMPARE(START(face), 0);
    QCOMPARE(typist.seen, breakWhat != "install");
    QVERIFY(!face.window());
    if (message.isEmpty()) {
      QVERIFY(rec->entries().empty());
    } else {
      QCOMPARE(rec->entries().size(), size_t(1));
      QCOMPARE(rec->entries()[0].kind, Kind::Error);
      QVERIFY(QString::fromStdString(rec->entries()[0].text).startsWith(message));
    }
    // The folder is moved back and G() pointed at it so the checks can read its tables.
    if (breakWhat == "folder")
      fs::rename(root + "altrove", root + "data");
    setDataFolder(G(), data);
    verifyNothingLeft();
    // A failed login writes no login line to presa.log.
    QVERIFY(readAll(data + "presa.log").find("login") == std::string::npos);
  }
};

// Creates the QApplication the widgets need and runs every private slot in order, with init and
// cleanup around each.
QTEST_MAIN(LoginUiTest)
#include "login_ui_test.moc"
