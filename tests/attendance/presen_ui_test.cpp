// The attendance window through the menu's dispatch, its daily page and the
// record form, driven as a user drives them.
#include "attendance/PresFormDialog.h"
#include "attendance/PresenWindow.h"

#include "widgets/BrowseRows.h"
#include "widgets/DataBrowser.h"

#include "attendance_fixture.h"
#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "shell/services/FileIni.h"
#include "shell/ui/MainWindow.h"
#include "support/shell_hooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTimer>
#include <QTest>

using namespace vdz;
namespace vt = vdz::testing;
using vdz::testing::d;
using Kind = outside::MessageRecorder::Kind;

namespace {

// Returns the first value RWVALINI gives back for the kCalc entry. The tests write that entry with
// the same call and true as its first argument, so this is how each case reads back what is
// stored.
std::string calc() { return RWVALINI(false, true, {IniEntry(ini::kCalc)}).front(); }

// ROVU's rows as "dd/mm/yy NAME ORE OREC".
std::vector<std::string> rovuRows() {
  // Read-only snapshot of ROVU in the table's current order. The computed row of the first test
  // shows the format: "04/05/15 BIANCHI ANNA 4:00 4:00", with ORE before OREC.
  tables::ROVU t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  std::vector<std::string> out;
  for (t.goTop(); !t.eof(); t.skip())
    out.push_back(t.date("DATA").text() + " " + AllTrim(t.get("NOME")) + " " + AllTrim(t.get("ORE")) + " " +
                  AllTrim(t.get("OREC")));
  return out;
}

// "Calc" and the attendance rows as they were when an attendance window
// was first shown.
class FirstShow : public QObject {
public:
  // Set by the first PRESEN Show event the filter sees; later shows are ignored, so the snapshots
  // below belong to the first one.
  bool seen = false;
  std::string calcThen;
  std::vector<std::string> rowsThen;

protected:
  // The filter is installed on qApp, so it sees events for every object. It acts only on a Show
  // whose target is a PRESEN. It returns false, so the event still reaches the window unchanged.
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (!seen && event->type() == QEvent::Show && qobject_cast<PRESEN *>(watched)) {
      seen = true;
      calcThen = calc();
      rowsThen = rovuRows();
    }
    return false;
  }
};

} // namespace

class PresenUiTest : public QObject {
  Q_OBJECT

  std::unique_ptr<vt::AttendanceData> data;

  // The MDI area lists subwindows in creation order by default, so the last one is the window the
  // latest dispatch opened. Returns null when the area is empty or that subwindow holds something
  // other than a PRESEN.
  PRESEN *openedWindow(MAINWINDOW &w) {
    const auto subs = w.mdiArea()->subWindowList();
    return subs.isEmpty() ? nullptr : qobject_cast<PRESEN *>(subs.last()->widget());
  }

private slots:
  void init() {
    data = std::make_unique<vt::AttendanceData>();
    // Each test gets a fresh data folder; create() reports success with an empty string.
    QCOMPARE(data->create(), std::string());
    shellHooks() = vt::skippingHooks();
    // Registration makes "_PRESEN" dispatchable from the menu. cleanup unregisters the same class
    // name so that the next init can register it again.
    registerAttendanceWindows();
  }
  void cleanup() {
    MAINWINDOW::unregisterWindowClass("PRESEN");
    data.reset();
  }

  // The four cases share one folder, so each one starts from what the previous one left. Only
  // "computed" turns the two punches into a ROVU row, and "not a date" still sees that row.
  void pendingComputationOfferedBeforeTheWindow() {
    // Bianchi punched in and out on Monday, not yet computed.
    {
      tables::MOPERS t(tableFolders());
      for (const char *time : {"08:00:00", "12:00:00"})
        QCOMPARE(vt::addRow(t, {{"COD", "101"}, {"NOME", "BIANCHI ANNA"}, {"DATA", d(4)}, {"ORA", time}, {"OK", " "}}),
                 std::string());
    }
    // The 08:00 and 12:00 punches of the 4th give 4:00, which appears as both ORE and OREC.
    const std::vector<std::string> computed = {"04/05/15 BIANCHI ANNA 4:00 4:00"};
    struct Case {
      const char *name, *calc;
      std::vector<bool> answers;
      size_t questions;
      const char *calcAfter;
      std::vector<std::string> rowsAtShow; // the cases run in this order on one folder
    };
    for (const Case &c : {Case{"none pending", "", {}, 0, "", {}},
                          Case{"declined", "04/05/15", {false}, 1, "04/05/15", {}},
                          Case{"computed", "04/05/15", {true}, 1, "", computed},
                          Case{"not a date", "4 maggio", {}, 0, "4 maggio", computed}}) {
      // The case's kCalc is written before the main window exists, so dispatch finds it when it
      // checks for pending computation.
      RWVALINI(true, true, {IniEntry(ini::kCalc, c.calc)});
      data->messages.clear();
      // Answers are queued before dispatch. A case with an empty list expects no question at all,
      // which the count check below confirms.
      for (bool a : c.answers)
        data->messages.answer(a);
      FirstShow shown;
      // The filter must be in place before dispatch, or the window's first show would pass unseen.
      qApp->installEventFilter(&shown);
      MAINWINDOW w;
      w.resize(1100, 700);
      w.show();
      w.SET_MENU();
      QVERIFY2(w.dispatch("_PRESEN"), c.name);
      QCOMPARE(data->messages.texts(Kind::Conferma).size(), c.questions);
      if (c.questions)
        QCOMPARE(data->messages.texts(Kind::Conferma).front(),
                 std::string("Le ore di presenza non sono aggiornate dal 04/05/15.\r\rAvviando il calcolo, le "
                             "modifiche apportate e le ore\rdi presenza inserite manualmente dal 04/05/15 andranno "
                             "perdute !\rSaranno conservate solo le ore con giustificativi.\r\rVuoi avviarne il "
                             "calcolo ?"));
      // Declining keeps "04/05/15" and computing clears it. A value that is not a date, such as "4
      // maggio", is left as it stands with no question asked.
      QCOMPARE(calc(), std::string(c.calcAfter));
      qApp->removeEventFilter(&shown);
      QVERIFY2(shown.seen, c.name);
      // Together with the rows checked next, this shows that the question and the computation both
      // finish before the window first appears.
      QCOMPARE(shown.calcThen, std::string(c.calcAfter));
      QCOMPARE(shown.rowsThen, c.rowsAtShow);
      PRESEN *win = openedWindow(w);
      QVERIFY2(win, c.name);
      QCOMPARE(win->windowTitle(), QStringLiteral("Ore di Presenza"));
      QCOMPARE(win->DDATA, d(5));
      QCOMPARE(win->SMODO(), std::string("G"));
      // At its own size in the area, every column of the list in sight.
      QCOMPARE(win->size(), dluSize(522, 305));
      QVERIFY(QTest::qWaitForWindowExposed(win));
      const DATABROWSER *list = win->dailyPage()->PRESBROW;
      // When the header is no wider than the viewport, every column fits without horizontal
      // scrolling.
      QVERIFY(list->horizontalHeader()->length() <= list->viewport()->width());
    }
  }

  // The program's main window opens with room for this, its widest child
  // window, or maximised when the screen is smaller.
  void mainWindowOpensWithRoomForIt() {
    ShellFace face;
    face.openMainWindow();
    MAINWINDOW &w = *face.window();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.dispatch("_PRESEN"));
    PRESEN *win = openedWindow(w);
    QVERIFY(win);
    // The parent of the PRESEN is its MDI subwindow frame. Unless the main window is maximised,
    // that frame must lie wholly inside the area's viewport.
    const QWidget *frame = win->parentWidget();
    QVERIFY(w.isMaximized() || w.mdiArea()->viewport()->rect().contains(frame->geometry()));
  }

  // With LIVOPER set to "C", dispatch may either report failure or return without a window. Both
  // outcomes pass, but no PRESEN subwindow may exist afterwards.
  void departmentHeadRefused() {
    G().LIVOPER = "C";
    MAINWINDOW w;
    w.SET_MENU();
    QVERIFY(!w.dispatch("_PRESEN") || !openedWindow(w));
    QVERIFY(!openedWindow(w));
  }

  void dailyPageAndForm() {
    {
      tables::ROVU t(tableFolders());
      QCOMPARE(vt::addRow(t, {{"DATA", d(5)}, {"NOME", "ROSSI MARIO"}, {"COD", "102"}, {"OREC", " 8:00"}}),
               std::string());
    }
    PRESEN win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    // SNOME holds the name padded to 35 characters: 11 letters plus 24 spaces.
    QCOMPARE(win.SNOME, std::string("ROSSI MARIO") + std::string(24, ' '));
    QVERIFY(win.MODIFICABUTTON->isEnabled());
    QCOMPARE(win.dailyPage()->PRESBROW->model()->rowCount(), 1);
    QCOMPARE(win.dailyPage()->PRESBROW->model()->headerData(8, Qt::Horizontal).toString(), QStringLiteral("Ore R."));
    // The job order and the hours line up on the right, headings too.
    const QAbstractItemModel *list = win.dailyPage()->PRESBROW->model();
    for (int c = 0; c < list->columnCount(); ++c) {
      // Column 1 and every column from 6 onward must be right-aligned. The others must carry no
      // horizontal alignment flag, both in the cells and in the headings.
      const Qt::Alignment side = (c == 1 || c >= 6) ? Qt::AlignRight : Qt::Alignment();
      QCOMPARE(Qt::Alignment(list->index(0, c).data(Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask, side);
      QCOMPARE(Qt::Alignment(list->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt()) &
                   Qt::AlignHorizontal_Mask,
               side);
    }

    // Another day, empty: Modifica and Elimina go grey.
    win.CPDATA->setDate(QDate(2015, 5, 6));
    QVERIFY(!win.MODIFICABUTTON->isEnabled());
    QVERIFY(!win.ELIMINABUTTON->isEnabled());
    // A day with no rows also clears the selected name.
    QVERIFY(win.SNOME.empty());

    // A new row through the form.
    bool checked = false;
    // The single shot fires once NUOVO's modal loop is running, so the form is the active modal
    // widget. A failing QVERIFY inside the lambda returns only from the lambda, which is why the
    // checked flag is tested afterwards.
    QTimer::singleShot(0, [&] {
      auto *form = qobject_cast<PRESFORM *>(QApplication::activeModalWidget());
      QVERIFY(form);
      QCOMPARE(form->windowTitle(), QStringLiteral("Inserimento presenze del giorno 06/05/15"));
      // Only the two fixture employees are offered.
      QCOMPARE(form->CBNOME->count(), 2);
      QCOMPARE(form->CBCOMM->itemText(0), QStringLiteral("Argine")); // sorted
      QVERIFY(!form->CBGIUST->isEnabled());
      form->CBNOME->setCurrentIndex(1);
      // setCurrentIndex does not emit activated, so the signal is emitted by hand to run the
      // handlers a user's pick would run. The code, site, line and category fields then fill in
      // from the choices.
      emit form->CBNOME->activated(1);
      QCOMPARE(form->CCOD->text(), QStringLiteral("102"));
      form->CBCOMM->setCurrentIndex(1);
      emit form->CBCOMM->activated(1);
      QCOMPARE(form->CCOMM->text().trimmed(), QStringLiteral("7"));
      QCOMPARE(form->CCANT->text(), QStringLiteral("Pisa"));
      QCOMPARE(form->CLINEA->text(), QStringLiteral("Linea 1"));
      QCOMPARE(form->CCAT->text(), QStringLiteral("Edile"));
      // Checking CBASS enables the justification combo, and unchecking it disables the combo and
      // the from-date field again.
      QTest::mouseClick(form->CBASS, Qt::LeftButton);
      QVERIFY(form->CBGIUST->isEnabled());
      QTest::mouseClick(form->CBASS, Qt::LeftButton);
      QVERIFY(!form->CFROMDATA->isEnabled());
      QTest::keyClicks(form->COREC, QStringLiteral("7x3"));
      // The letter is rejected as it is typed, so "7x3" leaves "73".
      QCOMPARE(form->COREC->text(), QStringLiteral("73"));
      form->COREC->clear();
      QTest::keyClicks(form->COREC, QStringLiteral("6"));
      QTest::mouseClick(form->SALVABUTTON, Qt::LeftButton);
      checked = true;
    });
    win.NUOVO();
    QVERIFY(checked);
    // The list is polled rather than read at once, until the saved row shows up for the 6th.
    QTRY_COMPARE(win.dailyPage()->PRESBROW->model()->rowCount(), 1);
    // The list is filtered again and the buttons are recomputed from the result before Modifica's
    // state is checked.
    win.GBOTT(win.dailyPage()->FILTRA());
    QVERIFY(win.MODIFICABUTTON->isEnabled());

    // Modify on a row another operator holds: the Warning, Salva disabled.
    vt::actAs("ALTRO", "PC2");
    // Acting as ALTRO on PC2, the test holds the current record with BRec, which reports success
    // as an empty string. It then switches back to TESTER on PC1, so the form opens on a row held
    // by someone else.
    QCOMPARE(outside::BRec(*win.OPRES().engine(), win.OPRES().recNo(), 5, "PRESFORM:POSTINIT"), std::string());
    vt::actAs("TESTER", "PC1");
    checked = false;
    QTimer::singleShot(0, [&] {
      auto *form = qobject_cast<PRESFORM *>(QApplication::activeModalWidget());
      QVERIFY(form);
      QCOMPARE(form->windowTitle(), QStringLiteral("Modifica presenze del giorno 06/05/15"));
      QVERIFY(!form->SALVABUTTON->isEnabled());
      QVERIFY(!form->CBNOME->isEnabled());
      QCOMPARE(form->COREC->text(), QStringLiteral("6"));
      QTest::mouseClick(form->ABBANDONABUTTON, Qt::LeftButton);
      checked = true;
    });
    win.MODIFICA();
    QVERIFY(checked);
    // The recorder keeps the warning's line breaks as "\r".
    QCOMPARE(data->messages.texts(Kind::Warning),
             std::vector<std::string>{"L'utente ALTRO sta visualizzando i dati selezionati !\r"
                                      "NON è possibile effetuare modifiche."});

    // Printing without the report dialog built: the day and row stay.
    const uint32_t at = win.OPRES().recNo();
    // STAMPA runs with no report opener set. Both the current record and the date must be
    // unchanged afterwards.
    win.STAMPA();
    QCOMPARE(win.OPRES().recNo(), at);
    QCOMPARE(win.DDATA, d(6));
    // A picture of the window is saved in the data folder's root for inspection.
    win.grab().save(QString::fromStdString(data->folder_.root() + "presen.png"));
  }
};

QTEST_MAIN(PresenUiTest)
#include "presen_ui_test.moc"
