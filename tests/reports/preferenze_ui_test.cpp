// The preferences window driven as an operator would: what it shows of the
// stored settings, what a save writes to the two rovu.ini files, and that a
// refused or failed save changes neither file nor the running program.
#include "reports/ui/PreferenzeWindow.h"

#include "attendance/attendance_fixture.h"
#include "platform/outside/messages.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "support/data_folder.h"
#include "support/files.h"
#include "support/fixed_clock.h"
#include "support/message_recorder.h"
#include "tables/TableServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <memory>

using namespace vdz;
using namespace vdz::reports;
using Kind = outside::MessageRecorder::Kind;
namespace fs = std::filesystem;

namespace {

// Clears the field by select-all then Delete and types each character, so the window gets the same
// key events an operator makes rather than a direct setText.
void type(QLineEdit *e, const QString &text) {
  e->setFocus();
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Delete);
  QTest::keyClicks(e, text);
}

// Each call opens the file anew, so it reports what a save left on disk, not what the window
// holds: INIDATI is the shared file and INILOC the local one.
std::string shared(IniKey k) { return FILEINI(G().INIDATI).GETSTRING(k); }
std::string local(IniKey k) { return FILEINI(G().INILOC).GETSTRING(k); }

} // namespace

class PreferenzeTest : public QObject {
  Q_OBJECT

  std::unique_ptr<testing::ScratchDataFolder> folder;
  std::unique_ptr<clock::ScopedFixedClock> fixed;
  std::unique_ptr<outside::ScopedRecorder> rec;
  std::string exportDir;

  // Both settings files and the globals a save changes, for "nothing changed".
  std::string snapshot() {
    // The "|" separators keep the end of one part from running into the next, so any change in
    // either file, the export folder or the scan flag makes two snapshots differ.
    return testing::readAll(G().INIDATI) + "|" + testing::readAll(G().INILOC) + "|" + G().DIREXP + "|" +
           (G().SCANAVVIO ? "S" : "N");
  }

  // The window has no parent and is shown so clicks and focus work; the caller owns it, and it is
  // destroyed when the pointer goes out of scope.
  std::unique_ptr<PREFERENZE> open() {
    auto w = std::make_unique<PREFERENZE>(nullptr);
    w->show();
    return w;
  }

  // Fills the summer fields, the contract box and the code, then saves.
  void fill(PREFERENZE &w, const QString &from, const QString &to, const QString &contract,
            const QString &code = "AB") {
    type(w.CFROMDATA, from);
    type(w.CTODATA, to);
    // An empty contract clears the box with index -1; a name the box lacks also gives -1, because
    // findText returns -1 when nothing matches.
    w.CBCONTR->setCurrentIndex(contract.isEmpty() ? -1 : w.CBCONTR->findText(contract));
    type(w.CCODIT, code);
  }

private slots:
  void init() {
    // The clock is fixed before the folder is made, because create receives a pointer to it; an
    // empty string from create means it succeeded.
    fixed = std::make_unique<clock::ScopedFixedClock>(clock::DateTime{Date::fromYmd(2011, 3, 15), 10});
    folder = std::make_unique<testing::ScratchDataFolder>();
    QCOMPARE(QString::fromStdString(folder->create(false, fixed.get())), QString());
    testing::actAs("TESTER", "PC1");
    rec = std::make_unique<outside::ScopedRecorder>();
    G().ANNOLAV = 2011;
    // These values are reset in every test: failedWriteIsToldAndKeepsTheGlobals checks that DIREXP
    // is still empty and SCANAVVIO still true after a failed save.
    G().DIREXP = "";
    G().SCANAVVIO = true;
    exportDir = folder->root() + "paghe";
    // create_directories returns false for a folder that already exists, so this also checks that
    // the scratch folder is new.
    QVERIFY(fs::create_directories(exportDir));
    tables::CONTR c(tableFolders());
    // These are the only two contracts, which is why showsTheStoredSettings expects a count of 2.
    QCOMPARE(QString::fromStdString(testing::addRow(c, {{"CODCO", " 1"}, {"DESCO", "Impiegati"}})), QString());
    QCOMPARE(QString::fromStdString(testing::addRow(c, {{"CODCO", " 2"}, {"DESCO", "Orario estivo"}})), QString());
  }
  void cleanup() {
    // Reset in the reverse of creation order, so the clock the folder was given outlives the
    // folder.
    rec.reset();
    folder.reset();
    fixed.reset();
  }

  void showsTheStoredSettings() {
    const FILEINI ini(G().INIDATI);
    // The code is stored with blanks around it; the window shows it trimmed, as "AB".
    QVERIFY(ini.WRITESTRING(ini::kCoDit, " AB "));
    QVERIFY(ini.WRITESTRING(ini::kVSett, "3"));
    QVERIFY(ini.WRITESTRING(ini::kOrEstD, "15/06-15/09"));
    QVERIFY(ini.WRITESTRING(ini::kOrEstC, "Orario estivo"));
    G().DIREXP = exportDir + "/";
    auto w = open();
    QCOMPARE(w->windowTitle(), QStringLiteral("Preferenze"));
    QVERIFY(!w->hasCloseBox());
    QCOMPARE(w->CBCONTR->count(), 2);
    QCOMPARE(w->CPATH->text(), QString::fromStdString(exportDir + "/"));
    QVERIFY(w->CBAUTOSCAN->isChecked());
    QCOMPARE(w->CCODIT->text(), QStringLiteral("AB"));
    QCOMPARE(w->CNSETT->text(), QStringLiteral("3"));
    QCOMPARE(w->CFROMDATA->text(), QStringLiteral("15/06"));
    QCOMPARE(w->CTODATA->text(), QStringLiteral("15/09"));
    QCOMPARE(w->CBCONTR->currentText(), QStringLiteral("Orario estivo"));

    // A stored period that does not check out is not shown.
    QVERIFY(ini.WRITESTRING(ini::kOrEstD, "15/09-15/06"));
    auto damaged = open();
    // A refused period leaves each summer field showing only its "/" and no contract selected.
    QCOMPARE(damaged->CFROMDATA->text(), QStringLiteral("/"));
    QCOMPARE(damaged->CTODATA->text(), QStringLiteral("/"));
    QCOMPARE(damaged->CBCONTR->currentIndex(), -1);
  }

  void saveWritesBothFiles() {
    auto w = open();
    fill(*w, "15/06", "15/09", "Orario estivo", " AB ");
    type(w->CNSETT, "4");
    // A folder typed with trailing blanks and without its final "/".
    type(w->CPATH, QString::fromStdString(exportDir + "   "));
    // The scan box starts checked because SCANAVVIO is true, so this click unchecks it: the save
    // stores "N" and clears SCANAVVIO.
    QTest::mouseClick(w->CBAUTOSCAN, Qt::LeftButton);
    QTest::mouseClick(w->SALVABUTTON, Qt::LeftButton);
    // No recorded message means every check passed; a save that passes closes the window.
    QVERIFY(rec->entries().empty());
    QVERIFY(!w->isVisible());
    QCOMPARE(shared(ini::kOrEstD), std::string("15/06-15/09"));
    QCOMPARE(shared(ini::kOrEstC), std::string("Orario estivo"));
    QCOMPARE(shared(ini::kCoDit), std::string("AB"));
    QCOMPARE(shared(ini::kVSett), std::string("4"));
    // The trailing blanks are cut and a "/" is appended: exportDir + "   " is stored as exportDir
    // + "/".
    QCOMPARE(local(ini::kExpDat), exportDir + "/");
    QCOMPARE(local(ini::kScan), std::string("N"));
    QCOMPARE(G().DIREXP, exportDir + "/");
    QVERIFY(!G().SCANAVVIO);

    // Both summer fields empty: the period and its contract are emptied,
    // whatever the contract box shows.
    auto again = open();
    // The contract box shows "Impiegati" here, yet with no dates the save stores an empty
    // contract.
    fill(*again, "", "", "Impiegati");
    QTest::mouseClick(again->SALVABUTTON, Qt::LeftButton);
    QVERIFY(rec->entries().empty());
    QCOMPARE(shared(ini::kOrEstD), std::string());
    QCOMPARE(shared(ini::kOrEstC), std::string());
  }

  // Each row gives the field values, the single error text expected and the objectName of the
  // widget that must get focus.
  void refusedSavesWriteNothing_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("contract");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::newRow("reversed") << "15/09" << "15/06" << "Impiegati" << "AB" << "Data non corretta" << "CTODATA";
    QTest::newRow("no last day") << "15/06" << "" << "Impiegati" << "AB" << "Data non corretta" << "CTODATA";
    QTest::newRow("no first day") << "" << "15/09" << "Impiegati" << "AB" << "Data non corretta" << "CFROMDATA";
    QTest::newRow("31/02") << "31/02" << "15/09" << "Impiegati" << "AB" << "Data non corretta" << "CFROMDATA";
    QTest::newRow("no contract") << "15/06" << "15/09" << "" << "AB" << "Orario estivo mancante" << "CBCONTR";
    // With both summer fields and the contract empty, the period checks pass, so only the code
    // "../AB" is refused.
    QTest::newRow("code leaves its folder") << "" << "" << "" << "../AB" << "Codice ditta non valido" << "CCODIT";
  }
  void refusedSavesWriteNothing() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, contract);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    const std::string before = snapshot();
    auto w = open();
    fill(*w, from, to, contract, code);
    // The path and scan box are changed as well, so the snapshot would catch a partial write of
    // the local file or the globals.
    type(w->CPATH, QString::fromStdString(exportDir));
    QTest::mouseClick(w->CBAUTOSCAN, Qt::LeftButton);
    QTest::mouseClick(w->SALVABUTTON, Qt::LeftButton);
    QCOMPARE(rec->texts(Kind::Error), std::vector<std::string>{message.toStdString()});
    QVERIFY(w->isVisible());
    // The refusal must move focus to the field at fault, which is compared by objectName.
    QCOMPARE(w->focusWidget()->objectName(), focus);
    QCOMPARE(snapshot(), before);
  }

  void failedWriteIsToldAndKeepsTheGlobals() {
    // Read before INIDATI is redirected; the local file must come out byte for byte the same.
    const std::string localBefore = testing::readAll(G().INILOC);
    // The shared settings file cannot be written: its folder is gone.
    G().INIDATI = folder->root() + "gone/rovu.ini";
    auto w = open();
    fill(*w, "15/06", "15/09", "Impiegati");
    type(w->CPATH, QString::fromStdString(exportDir));
    QTest::mouseClick(w->CBAUTOSCAN, Qt::LeftButton);
    QTest::mouseClick(w->SALVABUTTON, Qt::LeftButton);
    // The error names the path that could not be written.
    QCOMPARE(rec->texts(Kind::Error),
             std::vector<std::string>{"Impossibile salvare le preferenze in " + G().INIDATI});
    QVERIFY(w->isVisible());
    // Neither global takes the new value when the shared file fails, and the local file is not
    // written either.
    QCOMPARE(G().DIREXP, std::string());
    QVERIFY(G().SCANAVVIO);
    QCOMPARE(testing::readAll(G().INILOC), localBefore);
    // The save does not create the missing folder.
    QVERIFY(!fs::exists(folder->root() + "gone"));
  }

  void leavingSavesNothing() {
    const std::string before = snapshot();
    auto w = open();
    fill(*w, "15/06", "15/09", "Impiegati");
    // Leaving hides the window without writing anything the fields held.
    QTest::mouseClick(w->ABBANDONABUTTON, Qt::LeftButton);
    QVERIFY(!w->isVisible());
    QCOMPARE(snapshot(), before);
  }
};

QTEST_MAIN(PreferenzeTest)
#include "preferenze_ui_test.moc"
