// The recalculation dialog driven as an operator would: dates typed, an
// employee chosen, buttons clicked, boxes answered by the recorder.
#include "acquisition/RecalcDialog.h"

#include "platform/clock.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/lookups/Lookups.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/ui/MainWindow.h"
#include "support/fixed_clock.h"
#include "support/message_recorder.h"
#include "support/scratch.h"
#include "tables/TableServer.h"
#include "tools/mkdata/DataFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include <memory>
#include <optional>

using namespace vdz;
using Kind = outside::MessageRecorder::Kind;

namespace {

// The exact text the confirmation box must show: its lines are split by '\r', and "\r\r" leaves a
// blank line before the question.
const char *const kAsk = "Avviando il ricalcolo, le modifiche apportate e le ore\r"
                         "di presenza inserite manualmente andranno perdute !\r"
                         "Saranno conservate solo le ore con giustificativi.\r\r"
                         "Sei sicuro di voler continuare ?";

// One call of the recalculation run, as the hook installed in init records it. An empty name
// stands for the entry that selects every employee.
struct Call {
  Date first, last;
  std::string name;
};

// Replaces the date edit's text the way an operator does.
void type(QLineEdit *e, const QString &text) {
  // Selecting all and pressing Delete clears the old text, so the typed keys replace it instead of
  // being inserted into it. An empty text leaves the edit emptied.
  e->setFocus();
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Delete);
  QTest::keyClicks(e, text);
}

} // namespace

// initTestCase builds one data folder with three employees for all the tests. init and cleanup
// give each test a fresh message recorder, a clock fixed at 18/03/2026 10:00 and a recalculation
// hook that only records its arguments.
class RecalcDialogTest : public QObject {
  Q_OBJECT

  vdz::testing::ScratchFolder tmp{"vdz-ui"};
  // setDataFolder, setProgramFolder and the operator fields change G(), so it is copied here and
  // put back in cleanupTestCase.
  Globals saved;
  // Kept as pointers so that each test gets a new recorder and clock. cleanup resets the clock
  // before the recorder.
  std::unique_ptr<outside::ScopedRecorder> rec;
  std::unique_ptr<clock::ScopedFixedClock> fixed;
  std::vector<Call> calls;
  // The names padded to 35 characters, as the combo box holds them; setCurrentText and currentText
  // compare against these.
  std::string rossi, bianchi;

  std::vector<std::string> texts(Kind k) const { return rec->texts(k); }

private slots:
  void initTestCase() {
    saved = G();
    QVERIFY(tmp.made());
    const std::string data = tmp.path() + "/data";
    mkdata::DataFolderOptions opt;
    opt.dataFolder = data;
    QVERIFY(std::filesystem::create_directories(data));
    // createDataFolder returns an empty string when it succeeds.
    QCOMPARE(QString::fromStdString(mkdata::createDataFolder(opt)), QString());
    setDataFolder(G(), data);
    setProgramFolder(G(), tmp.path() + "/prog");
    G().NOMEOPER = "TESTER";
    G().LIVOPER = "M";
    tables::MACCOP t(tableFolders());
    // The employees are appended as ROSSI, BIANCHI, VERDI, but the tests expect BIANCHI at index 1
    // and VERDI at index 3, so the combo box lists them by name.
    for (const char *n : {"ROSSI MARIO", "BIANCHI ANNA", "VERDI LUCA"}) {
      QVERIFY(t.append().ok());
      QVERIFY(t.put("NOME", n).ok());
      QVERIFY(t.put("CODCO", " 1").ok());
    }
    QVERIFY(t.commit().ok());
    rossi = PadR("ROSSI MARIO", 35);
    bianchi = PadR("BIANCHI ANNA", 35);
  }
  void cleanupTestCase() { G() = saved; }

  void init() {
    rec = std::make_unique<outside::ScopedRecorder>();
    // 18/03/2026 is "today" for the date checks, so 19/03/26 counts as tomorrow.
    fixed = std::make_unique<clock::ScopedFixedClock>(clock::DateTime{Date::fromYmd(2026, 3, 18), 10, 0, 0});
    calls.clear();
    // Replaces the real hour computation so that a test sees its arguments without running it.
    setRecalcRun([this](const Date &first, const Date &last, std::string_view name) {
      calls.push_back({first, last, std::string(name)});
    });
  }
  void cleanup() {
    // An empty function puts the real computation back for whatever runs next.
    setRecalcRun({});
    fixed.reset();
    rec.reset();
  }

  void opensOnThisMonthAndEveryEmployee_data() {
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // With the clock on day 18 the range opens as 01/03/26 to 18/03/26; on day 1 both ends are
    // 01/03/26.
    QTest::newRow("mid-month") << 18 << "01/03/26" << "18/03/26";
    QTest::newRow("first of the month") << 1 << "01/03/26" << "01/03/26";
  }
  void opensOnThisMonthAndEveryEmployee() {
    QFETCH(int, day);
    QFETCH(QString, from);
    QFETCH(QString, to);
    // Set before the dialog is built, because the dialog takes its default dates when it is
    // constructed.
    fixed->set({Date::fromYmd(2026, 3, day), 10, 0, 0});
    RICALC dlg(nullptr);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Ricalcolo ore presenza"));
    QCOMPARE(dlg.CFROMDATA->text(), from);
    QCOMPARE(dlg.CTODATA->text(), to);
    QCOMPARE(dlg.CBNOME->currentText(), QString::fromUtf8(kTuttiEntry));
    // Four items: the entry for every employee plus the three employees.
    QCOMPARE(dlg.CBNOME->count(), 4);
    QCOMPARE(dlg.CBNOME->itemText(0), QString::fromUtf8(kTuttiEntry));
    QCOMPARE(dlg.CBNOME->itemText(1).trimmed(), QStringLiteral("BIANCHI ANNA"));
    QCOMPARE(dlg.CBNOME->itemText(3).trimmed(), QStringLiteral("VERDI LUCA"));
    QCOMPARE(dlg.CONFERMABUTTON->toolTip(), QStringLiteral("Avvia il ricalcolo"));
    QCOMPARE(dlg.ANNULLABUTTON->toolTip(), QStringLiteral("Abbandona"));
    QCOMPARE(dlg.AIUTOBUTTON->toolTip(), QStringLiteral("Aiuto"));
    QVERIFY(dlg.CONFERMABUTTON->text().isEmpty());
  }

  void wrongDatesAreRefused_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("focus");
    // The focus shows which date is refused. When the start is after the end, the end is refused;
    // when the start is after today (19/03 > 18/03), the start is refused even though it is also
    // after the end.
    QTest::newRow("start after end") << "10/03/26" << "09/03/26" << "CTODATA";
    QTest::newRow("end tomorrow") << "01/03/26" << "19/03/26" << "CTODATA";
    QTest::newRow("start tomorrow") << "19/03/26" << "18/03/26" << "CFROMDATA";
    QTest::newRow("end emptied") << "01/03/26" << "" << "CTODATA";
    // A two-digit year of 56 is read as 2056, which lies after today.
    QTest::newRow("year 56 is 2056") << "01/03/56" << "18/03/26" << "CFROMDATA";
    QTest::newRow("no such day") << "01/03/26" << "30/02/26" << "CTODATA";
    QTest::newRow("start emptied") << "" << "18/03/26" << "CFROMDATA";
    QTest::newRow("start half typed") << "01/03" << "18/03/26" << "CFROMDATA";
  }
  void wrongDatesAreRefused() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, focus);
    RICALC dlg(nullptr);
    dlg.show();
    type(dlg.CFROMDATA, from);
    type(dlg.CTODATA, to);
    dlg.CBNOME->setCurrentText(QString::fromStdString(rossi));
    // Read back from the edits instead of taken from the row, so the check only asks that a
    // refusal leaves the fields as they were.
    const QString typedFrom = dlg.CFROMDATA->text(), typedTo = dlg.CTODATA->text();

    QTest::mouseClick(dlg.CONFERMABUTTON, Qt::LeftButton);

    QCOMPARE(texts(Kind::Error), std::vector<std::string>{"Data non corretta"});
    // The error box belongs to the dialog; no confirmation is asked and nothing is run.
    QCOMPARE(rec->entries().front().owner, static_cast<outside::Owner>(static_cast<const QWidget *>(&dlg)));
    QVERIFY(texts(Kind::Conferma).empty());
    QVERIFY(calls.empty());
    QVERIFY(dlg.focusWidget());
    QCOMPARE(dlg.focusWidget()->objectName(), focus);
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.CFROMDATA->text(), typedFrom);
    QCOMPARE(dlg.CTODATA->text(), typedTo);
    QCOMPARE(dlg.CBNOME->currentText(), QString::fromStdString(rossi));
    QVERIFY(dlg.ANNULLABUTTON->isEnabled());
  }

  void confirmedRunsTheComputationAndCloses_data() {
    // Index 0 is the entry for every employee, which passes an empty name.
    QTest::addColumn<int>("employee"); // index in CBNOME
    QTest::addColumn<QString>("name");
    QTest::newRow("one employee") << 1 << QString::fromStdString(bianchi);
    QTest::newRow("every employee") << 0 << QString();
  }
  void confirmedRunsTheComputationAndCloses() {
    QFETCH(int, employee);
    QFETCH(QString, name);
    RICALC dlg(nullptr);
    dlg.show();
    type(dlg.CFROMDATA, "02/02/26");
    type(dlg.CTODATA, "28/02/26");
    dlg.CBNOME->setCurrentIndex(employee);
    // The recorder answers yes to the next confirmation box.
    rec->answer(true);
    // While the computation runs the dialog can be neither abandoned nor
    // closed.
    bool annullaEnabled = true, visibleAfterClose = false;
    // Looks at the dialog from inside the run: Abbandona must be disabled, and reject() must not
    // hide the dialog. Once the run ends, the result is Accepted, the dialog is hidden and
    // Abbandona is enabled again.
    setRecalcRun([&](const Date &first, const Date &last, std::string_view n) {
      calls.push_back({first, last, std::string(n)});
      annullaEnabled = dlg.ANNULLABUTTON->isEnabled();
      dlg.reject();
      visibleAfterClose = dlg.isVisible();
    });

    QTest::mouseClick(dlg.CONFERMABUTTON, Qt::LeftButton);

    QCOMPARE(texts(Kind::Conferma), std::vector<std::string>{kAsk});
    QVERIFY(texts(Kind::Error).empty());
    QCOMPARE(calls.size(), size_t(1));
    QCOMPARE(calls[0].first, Date::fromYmd(2026, 2, 2));
    QCOMPARE(calls[0].last, Date::fromYmd(2026, 2, 28));
    QCOMPARE(QString::fromStdString(calls[0].name), name);
    QVERIFY(!annullaEnabled);
    QVERIFY(visibleAfterClose);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY(!dlg.isVisible());
    QVERIFY(dlg.ANNULLABUTTON->isEnabled());
  }

  void answeringNoKeepsTheDialogAndItsValues() {
    RICALC dlg(nullptr);
    dlg.show();
    type(dlg.CFROMDATA, "05/03/26");
    dlg.CBNOME->setCurrentText(QString::fromStdString(rossi));
    // A "no" to the confirmation keeps the dialog and stores nothing.
    rec->answer(false);

    QTest::mouseClick(dlg.CONFERMABUTTON, Qt::LeftButton);

    QCOMPARE(texts(Kind::Conferma).size(), size_t(1));
    QVERIFY(calls.empty());
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.CFROMDATA->text(), QStringLiteral("05/03/26"));
    // Only the start was typed, so the end keeps its default of today.
    QCOMPARE(dlg.CTODATA->text(), QStringLiteral("18/03/26"));
    QCOMPARE(dlg.CBNOME->currentText(), QString::fromStdString(rossi));
    QVERIFY(dlg.ANNULLABUTTON->isEnabled());

    // Abbandona closes it without computing.
    QTest::mouseClick(dlg.ANNULLABUTTON, Qt::LeftButton);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(calls.empty());
  }

  // Without a replacement the dialog runs the real hour computation, which
  // clears the pending date after a whole run from before it.
  void confirmedRunsTheHourComputation() {
    // Without a hook the dialog runs the real computation.
    setRecalcRun({});
    RWVALINI(true, true, {IniEntry(ini::kCalc, "05/03/26")});
    // Checks that the pending date was stored before the run, so the empty value read afterwards
    // comes from the run.
    QCOMPARE(QString::fromStdString(RWVALINI(false, true, {IniEntry(ini::kCalc)}).front()), QStringLiteral("05/03/26"));
    RICALC dlg(nullptr);
    dlg.show();
    // The default range starts on 01/03/26, before the pending 05/03/26, so the run covers it.
    rec->answer(true);
    QTest::mouseClick(dlg.CONFERMABUTTON, Qt::LeftButton);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(QString::fromStdString(RWVALINI(false, true, {IniEntry(ini::kCalc)}).front()), QString());
  }

  void theMenuCommandOpensTheDialog() {
    registerRecalcWindows();
    QVERIFY(MAINWINDOW::hasWindowClass("RICALC"));
    MAINWINDOW w;
    QString caption;
    const QWidget *parent = nullptr;
    // dispatch does not return while the modal dialog is open. This timer fires inside the
    // dialog's event loop, records its caption and parent, and clicks Abbandona so that dispatch
    // can return.
    QTimer::singleShot(0, [&] {
      auto *dlg = qobject_cast<RICALC *>(QApplication::activeModalWidget());
      if (!dlg)
        return;
      caption = dlg->windowTitle();
      parent = dlg->parentWidget();
      QTest::mouseClick(dlg->ANNULLABUTTON, Qt::LeftButton);
    });
    QVERIFY(w.dispatch("_RICALC"));
    QCOMPARE(caption, QStringLiteral("Ricalcolo ore presenza"));
    QCOMPARE(parent, static_cast<const QWidget *>(&w));
    QVERIFY(calls.empty());
    // Unregisters the class that registerRecalcWindows added, leaving the main window's registry
    // as it was before.
    MAINWINDOW::unregisterWindowClass("RICALC");
  }
};

// QTEST_MAIN supplies main with a QApplication for the widgets. The moc file included below
// compiles the Q_OBJECT class declared in this source.
QTEST_MAIN(RecalcDialogTest)
#include "recalc_dialog_test.moc"
