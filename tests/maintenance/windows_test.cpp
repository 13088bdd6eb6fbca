// The maintenance and backup dialogs driven as an operator would.
#include "maintenance/MaintenanceWindows.h"

#include "shell/services/Globals.h"
#include "support/data_folder.h"
#include "support/message_recorder.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstdlib>
#include <memory>

using namespace vdz;

// Each slot gets a fresh scratch data folder, acts as amministratore on PC1 and runs with a
// message recorder; cleanup drops the recorder before the folder.
class MaintenanceWindowsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<testing::ScratchDataFolder> folder;
  std::unique_ptr<outside::ScopedRecorder> rec;

  // A grab for a person to look at, when VDZ_SHOTS names a folder.
  static void shot(QWidget &w, const char *name) {
    // Without VDZ_SHOTS nothing is saved, so the checks never depend on the grabs.
    if (const char *dir = std::getenv("VDZ_SHOTS"))
      w.grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
  }

private slots:
  void init() {
    folder = std::make_unique<testing::ScratchDataFolder>();
    // create returns an error text; an empty one means the folder was made.
    QCOMPARE(QString::fromStdString(folder->create(true)), QString());
    testing::actAs("amministratore", "PC1");
    rec = std::make_unique<outside::ScopedRecorder>();
  }
  void cleanup() {
    rec.reset();
    folder.reset();
  }

  void theBoxesStartTickedAndTheTerminalGroupFollowsTheList() {
    for (const bool none : {false, true}) {
      // With the second argument true, the terminal group and its two boxes start disabled and
      // unticked, while CBINDICI and CBDELEXP start ticked either way.
      MANUSYS d(nullptr, none);
      d.show();
      QVERIFY(d.CBINDICI->isChecked() && d.CBDELEXP->isChecked());
      QCOMPARE(d.GBTER->isEnabled(), !none);
      QCOMPARE(d.CBTIMES->isEnabled(), !none);
      QCOMPARE(d.CBDELREC->isEnabled(), !none);
      QCOMPARE(d.CBTIMES->isChecked(), !none);
      QCOMPARE(d.CBDELREC->isChecked(), !none);
      QCOMPARE(d.windowTitle(), QStringLiteral("Manutenzione"));
      shot(d, none ? "manusys-none" : "manusys");
    }
  }

  void avviaWithNothingTickedKeepsTheDialogOpen() {
    MANUSYS d(nullptr, false);
    d.show();
    // All four boxes start ticked, so one click each leaves none ticked.
    for (QCheckBox *c : {d.CBINDICI, d.CBDELEXP, d.CBTIMES, d.CBDELREC})
      QTest::mouseClick(c, Qt::LeftButton);
    QTest::mouseClick(d.AVVIABUTTON, Qt::LeftButton);
    QVERIFY(d.isVisible());
    QVERIFY(!d.LOK);
    // One ticked box is enough for AVVIABUTTON to close the dialog, and each L flag then copies
    // its box.
    QTest::mouseClick(d.CBDELREC, Qt::LeftButton);
    QTest::mouseClick(d.AVVIABUTTON, Qt::LeftButton);
    QVERIFY(!d.isVisible());
    QVERIFY(d.LOK);
    QVERIFY(!d.LINDICI && !d.LDELEXP && !d.LTIMES && d.LDELREC);
  }

  void aRefusedFolderIsToldInTheMessageLine() {
    SBACK d(nullptr);
    d.show();
    // The disk option starts chosen, and RBMAST cannot be picked.
    QVERIFY(d.RBDISK->isChecked());
    QVERIFY(!d.RBMAST->isEnabled());
    QTest::keyClicks(d.SLDISK, QString::fromStdString(folder->root() + "manca"));
    QTest::mouseClick(d.CONFERMABUTTON, Qt::LeftButton);
    QVERIFY(d.isVisible());
    QCOMPARE(d.FTMSG->text(), QString::fromUtf8("Non è possibile effettuare il salvataggio nel disco selezionato !"));
    d.SLDISK->clear();
    // Both a new folder inside the data folder and the data folder itself count as the data disk;
    // the dialog stays open each time.
    QTest::keyClicks(d.SLDISK, QString::fromStdString(folder->data() + "nuova"));
    QTest::mouseClick(d.CONFERMABUTTON, Qt::LeftButton);
    QCOMPARE(d.FTMSG->text(), QString::fromUtf8("Non è possibile effettuare il salvataggio sullo stesso disco dati !"));
    d.SLDISK->clear();
    QTest::keyClicks(d.SLDISK, QString::fromStdString(folder->data()));
    QTest::mouseClick(d.CONFERMABUTTON, Qt::LeftButton);
    QCOMPARE(d.FTMSG->text(), QString::fromUtf8("Non è possibile effettuare il salvataggio sullo stesso disco dati !"));
    shot(d, "sback");
    QTest::mouseClick(d.ANNULLABUTTON, Qt::LeftButton);
    QVERIFY(!d.isVisible());
  }
};

QTEST_MAIN(MaintenanceWindowsTest)
#include "windows_test.moc"
