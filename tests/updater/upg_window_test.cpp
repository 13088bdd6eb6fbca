// The updater's window: it starts the update by itself, keeps its buttons
// hidden while it runs, and ends on the final status text with an OK button
// that closes it, on success and on failure alike.
#include "updater/UpgWindow.h"

#include "platform/profile.h"
#include "support/scratch.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>

using namespace vdz;

class UpgWindowTest : public QObject {
  Q_OBJECT

  struct Folders {
    testing::ScratchFolder base{"vdz-upg"};
    std::string data() const { return base.path() + "/data/"; }
    std::string prog() const { return base.path() + "/prog/"; }
  };

  static void write(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  static vodrik::RunParams params(const Folders &f, const std::string &mode) {
    std::filesystem::create_directories(f.data() + "tmp");
    std::filesystem::create_directories(f.prog());
    write(f.data() + "x.dll", "library");
    write(f.prog() + "vudadoze", "program");
    if (!profile::write(f.data() + "rovu.ini", "Directories", "Lic", "000125"))
      qFatal("cannot write the shared settings");
    return {f.data(), f.prog(), f.data() + "tmp/", mode, "000124", "vudadoze", "PC01", "Alfa_op1"};
  }

  // Runs the window to its end; a screenshot when VDZ_SCREENSHOTS names a
  // folder, for looking at it by hand.
  static void runToTheEnd(vodrik::UPG &w, const QString &finalText, const char *shot) {
    w.show();
    QCOMPARE(w.windowTitle(), QStringLiteral("AGGIORNAMENTO PROGRAMMA VUDADOZE"));
    QTRY_VERIFY(w.ABBANDONABUTTON->isVisible());
    QCOMPARE(w.ABBANDONABUTTON->text(), QStringLiteral("OK"));
    QVERIFY(!w.UPSTARTBUTTON->isVisible());
    QCOMPARE(w.FT1->text(), finalText);
    QVERIFY(w.ABBANDONABUTTON->hasFocus());
    if (const QByteArray dir = qgetenv("VDZ_SCREENSHOTS"); !dir.isEmpty())
      QVERIFY(w.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(shot)));
    QTest::keyClick(w.ABBANDONABUTTON, Qt::Key_Space);
    QTRY_VERIFY(!w.isVisible());
    QCOMPARE(w.result(), int(QDialog::Accepted));
  }

private slots:
  void localCopyEndsOnTheSuccessText() {
    Folders f;
    QVERIFY(f.base.made());
    vodrik::UPG w(params(f, "2"));
    QCOMPARE(w.FT1->text(), QStringLiteral("Aggiornamento automatico in corso ....\n\nATTENDERE"));
    QVERIFY(!w.ABBANDONABUTTON->isVisible());
    runToTheEnd(w,
                QStringLiteral("Aggiornamento ricevuto regolarmente.\n\nRiavviare il programma per terminare il processo."),
                "upg-ok.png");
    QVERIFY(w.outcome().faultless);
    QCOMPARE(profile::read(f.prog() + "rovu.ini", "Directories", "Lic"), std::string("000125"));
    QVERIFY(std::filesystem::exists(f.prog() + "x.dll"));
  }

  void aRefusedServerUpdateEndsOnItsReason() {
    // No key among the installation settings: nothing is fetched.
    Folders f;
    QVERIFY(f.base.made());
    vodrik::UPG w(params(f, "1"));
    runToTheEnd(w, QStringLiteral("Chiave per la verifica degli aggiornamenti non impostata"), "upg-refused.png");
    QVERIFY(!w.outcome().faultless);
    QVERIFY(!std::filesystem::exists(f.prog() + "x.dll"));
  }
};

QTEST_MAIN(UpgWindowTest)
#include "upg_window_test.moc"
