// The maintenance started from the main window after a window that holds
// tables was used: the windows it closes let go of their tables before the
// rebuild, so a workstation alone with its data folder rebuilds at the first
// confirmation; a table another program holds is still called busy.
#include "attendance/IngressiWindow.h"
#include "attendance/MonthlyPage.h"
#include "attendance/PresenWindow.h"
#include "maintenance/MaintenanceWindows.h"
#include "registry/CodeTableWindow.h"
#include "registry/EmployeesWindow.h"
#include "registry/OrganisationWindows.h"
#include "rules/CassenWindow.h"
#include "rules/ContractsWindow.h"
#include "shell/startup/Menu.h"
#include "shell/ui/MainWindow.h"
#include "support/data_folder.h"
#include "support/message_recorder.h"
#include "support/other_workstation.h"
#include "support/progress_recorder.h"
#include "support/shell_hooks.h"
#include "tables/TableList.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QCheckBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace vdz;
namespace vt = vdz::testing;
using Kind = outside::MessageRecorder::Kind;

class MaintenanceAfterWindowsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<vt::ScratchDataFolder> folder;
  std::unique_ptr<outside::ScopedRecorder> rec;
  std::unique_ptr<ScopedProgressRecorder> progress;
  std::unique_ptr<MAINWINDOW> main;

  // The maintenance from its menu command, confirmed once with only the
  // index rebuild ticked; false when its dialog did not show.
  bool runMaintenance() {
    QAction *item = main->action(menu1::findEvent("_MANUTENZIONE")->id);
    if (!item || !item->isEnabled())
      return false;
    bool seen = false;
    auto confirm = [&] {
      auto *d = qobject_cast<MANUSYS *>(QApplication::activeModalWidget());
      if (!d)
        return;
      seen = true;
      for (QCheckBox *c : {d->CBDELEXP, d->CBTIMES, d->CBDELREC})
        c->setChecked(false);
      QTest::mouseClick(d->AVVIABUTTON, Qt::LeftButton);
    };
    // From the menu, inside the event loop, as an operator starts it: what
    // a closed window leaves to the loop would not be done before the
    // rebuild then.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
      QTimer::singleShot(0, confirm);
      item->trigger();
      loop.quit();
    });
    loop.exec();
    return seen;
  }

  // The boxes of a kind, as text a failure shows.
  QStringList boxes(Kind kind) const {
    QStringList out;
    for (const std::string &t : rec->texts(kind))
      out << QString::fromStdString(t);
    return out;
  }

  // Whether the last rebuild went through `table`, by the captions of its window.
  bool rebuilt(const std::string &table) const {
    const std::vector<std::string> &c = progress->last().captions;
    return std::find(c.begin(), c.end(), "Ricostruzione indice " + G().DIRARC + table) != c.end();
  }
  bool rebuiltAll() const {
    for (const tables::DEFARCHIVIO &row : tables::FILEAPP())
      if (row.hasIndex && !rebuilt(row.name))
        return false;
    return true;
  }

private slots:
  void initTestCase() {
    registerAttendanceWindows();
    registerMonthlyPage();
    registerAttendanceCheckWindows();
    registerCodeWindows();
    registerCodeTableWindows();
    registerContractWindows();
    registerOrganisationWindows();
    registerEmployeeWindows();
    registerMaintenanceWindows();
  }
  void init() {
    folder = std::make_unique<vt::ScratchDataFolder>();
    QCOMPARE(QString::fromStdString(folder->create(true)), QString());
    vt::actAs("amministratore", "PC1");
    G().LIVOPER = "Z";
    G().INAVVIO = false;
    shellHooks() = vt::skippingHooks();
    rec = std::make_unique<outside::ScopedRecorder>();
    progress = std::make_unique<ScopedProgressRecorder>();
    main = std::make_unique<MAINWINDOW>();
    main->resize(1300, 720);
    main->show();
    main->SET_MENU();
  }
  void cleanup() {
    main.reset();
    progress.reset();
    rec.reset();
    folder.reset();
  }

  void everyWindowLetsGoOfItsTablesBeforeTheRebuild_data() {
    QTest::addColumn<QString>("event");
    QTest::newRow("Ingressi") << "_INGRESSI";
    QTest::newRow("Ore di presenza") << "_PRESEN";
    QTest::newRow("Verifica settimanale") << "_VERISETT";
    QTest::newRow("Addetti") << "_MAOP";
    QTest::newRow("Contratti") << "_CONTRA";
    QTest::newRow("Giustificativi") << "_CASSEN";
    QTest::newRow("Assenze parziali") << "_ACPART";
    QTest::newRow("Festività") << "_FESTE";
    QTest::newRow("Commesse") << "_COMMESSE";
    QTest::newRow("Operatori") << "_OPERATORI";
    QTest::newRow("Reparti") << "_REPARTI";
    QTest::newRow("Ditte") << "_DITTE";
    QTest::newRow("Cantieri") << "_CANTIERI";
    QTest::newRow("Linee") << "_LINEE";
  }
  void everyWindowLetsGoOfItsTablesBeforeTheRebuild() {
    QFETCH(QString, event);
    QVERIFY(main->dispatch(event.toStdString()));
    const auto subs = main->mdiArea()->subWindowList();
    QCOMPARE(subs.size(), 1);
    QVERIFY(QTest::qWaitForWindowExposed(subs.front()));
    QVERIFY(rec->entries().empty());

    QVERIFY(runMaintenance());
    QCOMPARE(boxes(Kind::Error), QStringList());
    QCOMPARE(boxes(Kind::Warning), QStringList());
    QVERIFY(rebuiltAll());
    QVERIFY(main->mdiArea()->subWindowList().isEmpty());
    // The keyboard is the main window's again once the run's windows went.
    QTRY_COMPARE(QApplication::activeWindow(), main.get());
  }

  // Another program's open is what makes a table busy, as before.
  void aTableAnotherProgramHoldsIsStillBusy() {
    // Started first: a child forked later would share the window's open files.
    vt::OtherWorkstation other([] {
      static tables::ROVU *held = new tables::ROVU(tableFolders());
      return held->isOpen();
    });
    QVERIFY(other.ready());
    QVERIFY(main->dispatch("_INGRESSI"));
    QVERIFY(runMaintenance());
    QCOMPARE(boxes(Kind::Error), QStringList{QString::fromUtf8("L' archivio [S] ROVU è occupato,\rla ricostruzione "
                                                               "dell' indice è fallita !!\rAVVIARE di nuovo la "
                                                               "MANUTENZIONE prima di lavorare.")});
    QVERIFY(rebuilt("mopers"));
  }
};

QTEST_MAIN(MaintenanceAfterWindowsTest)
#include "after_windows_test.moc"
