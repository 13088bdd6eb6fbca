// The attendance window's monthly page driven as a user drives it: month
// and year selectors, the hand-over between the pages, typed day hours
// (one real message box), the paid hours dialog and the day detail.
#include "attendance/MonthlyPage.h"
#include "attendance/PresenWindow.h"

#include "widgets/DataBrowser.h"
#include "widgets/MaskedEditUi.h"

#include "attendance_fixture.h"
#include "support/read_only_look.h"
#include "platform/xbase.h"
#include "shell/ui/QtMessages.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QWheelEvent>
#include <QTest>

using namespace vdz;
namespace vt = vdz::testing;
using vdz::testing::d;
using Kind = outside::MessageRecorder::Kind;

class MonthlyUiTest : public QObject {
  Q_OBJECT

  std::unique_ptr<vt::AttendanceData> data;

  static size_t rowsOf(const char *name, const Date &day) {
    tables::ROVU t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    size_t n = 0;
    for (t.goTop(); !t.eof(); t.skip())
      n += AllTrim(t.get("NOME")) == name && t.date("DATA") == day;
    return n;
  }

  // Opens the window on today (5 May 2015) and shows the monthly page.
  static void toMonthly(PRESEN &win) {
    win.show();
    QVERIFY(QTest::qWaitForWindowActive(&win));
    win.TCGM->setCurrentIndex(1);
    QCOMPARE(win.SMODO(), std::string("M"));
  }
  static TCGM_MEN &page(PRESEN &win) { return *qobject_cast<TCGM_MEN *>(win.monthlyPage()->widget()); }

private slots:
  void init() {
    data = std::make_unique<vt::AttendanceData>();
    QCOMPARE(data->create(), std::string());
    registerMonthlyPage();
    tables::ROVU t(tableFolders());
    QCOMPARE(vt::addRow(t, {{"DATA", d(5)}, {"NOME", "ROSSI MARIO"}, {"COD", "102"}, {"OREC", " 8:00"}}),
             std::string());
  }
  void cleanup() {
    setMonthlyPageFactory({});
    data.reset();
  }

  void selectorsAndHandOver() {
    PRESEN win;
    toMonthly(win);
    TCGM_MEN &men = page(win);
    QVERIFY(win.CBMESE->isVisible() && win.SLANNO->isVisible() && !win.CPDATA->isVisible());
    QCOMPARE(win.NUOVOBUTTON->toolTip(), QStringLiteral("Inserimento automatico ore di presenza"));
    QVERIFY(win.MODIFICABUTTON->isEnabled() && win.ELIMINABUTTON->isEnabled());
    // The daily page stood on ROSSI's row: the grid shows him.
    QCOMPARE(men.SNOMEOK(), PadR("ROSSI MARIO", 35));
    QCOMPARE(men.LBNOME->currentItem()->text(), QStringLiteral("ROSSI MARIO"));
    QCOMPARE(men.COREO[4]->text(), QStringLiteral(" 8:00"));
    QCOMPARE(men.FTTOTT->text(), QStringLiteral("8:00"));
    QCOMPARE(men.FTG[2]->text(), QStringLiteral("DOMENICA"));
    QCOMPARE(men.NDAY(), 5);
    QCOMPARE(vt::readOnlyFaults(&win), QStringList());
    QVERIFY(vt::looksReadOnly(men.COREG[0]));
    // The spinner's arrows step from the year shown: up raises it.
    const auto arrow = [&](bool up) {
      QTest::mouseClick(win.VSP1, Qt::LeftButton, {},
                        QPoint(win.VSP1->width() - 4, up ? win.VSP1->height() / 4 : win.VSP1->height() * 3 / 4));
      return win.SLANNO->text();
    };
    QCOMPARE(win.SLANNO->text(), QStringLiteral("2015"));
    QCOMPARE(arrow(true), QStringLiteral("2016"));
    QCOMPARE(arrow(false), QStringLiteral("2015"));
    QCOMPARE(arrow(false), QStringLiteral("2014"));
    win.SLANNO->setText(QStringLiteral("2015"));

    // "Marzo" takes effect as soon as it is chosen.
    win.CBMESE->setFocus();
    win.CBMESE->setCurrentIndex(2);
    QCOMPARE(win.DDATA, Date::fromYmd(2015, 3, 1));
    QVERIFY(!men.COREO[30]->text().trimmed().isEmpty() || men.COREO[30]->isEnabled());
    // A year that gives no date: the grid waits, then the old year comes back.
    win.SLANNO->setFocus();
    win.SLANNO->setText(QStringLiteral("abc"));
    QVERIFY(!win.TCGM->isEnabled());
    win.CBMESE->setFocus();
    QCOMPARE(win.DDATA, Date::fromYmd(2015, 3, 1));
    QCOMPARE(win.SLANNO->text(), QStringLiteral("2015"));
    QVERIFY(win.TCGM->isEnabled());
    win.CBMESE->setFocus();
    win.CBMESE->setCurrentIndex(1);
    QCOMPARE(win.DDATA, Date::fromYmd(2015, 2, 1));
    QVERIFY(!men.COREO[28]->isEnabled());
    QVERIFY(men.FTG[28]->text().isEmpty());

    // Back to May; day 17 focused in the grid, then the daily page.
    win.CBMESE->setCurrentIndex(4);
    QCOMPARE(win.DDATA, d(1));
    men.COREO[16]->setFocus();
    QCOMPARE(men.NDAY(), 1);
    QVERIFY(men.COREO[28]->isEnabled());
    win.TCGM->setCurrentIndex(0);
    QCOMPARE(win.SMODO(), std::string("G"));
    QCOMPARE(win.DDATA, d(17));
    QCOMPARE(win.CPDATA->date(), QDate(2015, 5, 17));
    QCOMPARE(win.NUOVOBUTTON->toolTip(), QStringLiteral("Inserimento ore di presenza"));
    QVERIFY(!win.MODIFICABUTTON->isEnabled()); // nothing on the 17th
  }

  // Every way of changing the period refreshes the grid, its totals and the
  // print dialog's day at once; hours typed then land in the period shown.
  void periodChangeRefreshesAtOnce() {
    Date printed;
    setAttendanceReportOpener([&](QWidget *, tables::ROVU &, const Date &day, const std::string &) { printed = day; });
    PRESEN win;
    toMonthly(win);
    TCGM_MEN &men = page(win);
    QCOMPARE(men.FTTOTT->text(), QStringLiteral("8:00"));
    // Down arrow of the spinner: May 2014, whose 4th is a Sunday.
    QTest::mouseClick(win.VSP1, Qt::LeftButton, {}, QPoint(win.VSP1->width() - 4, win.VSP1->height() * 3 / 4));
    QCOMPARE(win.SLANNO->text(), QStringLiteral("2014"));
    QCOMPARE(win.DDATA, Date::fromYmd(2014, 5, 1));
    QCOMPARE(men.FTG[3]->text(), QStringLiteral("DOMENICA"));
    QVERIFY(men.FTTOTT->text() != QStringLiteral("8:00"));
    QTest::mouseClick(win.STAMPABUTTON, Qt::LeftButton);
    QCOMPARE(printed, Date::fromYmd(2014, 5, 1));
    // Hours typed on the 16th are stored in May 2014.
    men.COREO[15]->setFocus();
    QTest::keyClick(men.COREO[15], Qt::Key_Home);
    QTest::keyClicks(men.COREO[15], QStringLiteral("0400"));
    QTest::keyClick(men.COREO[15], Qt::Key_Tab);
    QCOMPARE(rowsOf("ROSSI MARIO", Date::fromYmd(2014, 5, 16)), size_t(1));
    QCOMPARE(rowsOf("ROSSI MARIO", d(16)), size_t(0));
    QCOMPARE(men.FTTOTT->text(), QStringLiteral("4:00"));

    // The wheel over the spinner and the keyboard in the month list.
    QWheelEvent up(QPointF(4, 4), win.VSP1->mapToGlobal(QPointF(4, 4)), {}, QPoint(0, 120), Qt::NoButton, {},
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(win.VSP1, &up);
    QCOMPARE(win.DDATA, Date::fromYmd(2015, 5, 1));
    QCOMPARE(men.FTTOTT->text(), QStringLiteral("8:00"));
    win.CBMESE->setFocus();
    QTest::keyClick(win.CBMESE, Qt::Key_Down);
    QCOMPARE(win.DDATA, Date::fromYmd(2015, 6, 1));

    // A year typed digit by digit: nothing can be typed into the grid nor
    // printed until it names a year, then the grid shows it.
    win.SLANNO->setFocus();
    win.SLANNO->selectAll();
    QTest::keyClicks(win.SLANNO, QStringLiteral("201"));
    QVERIFY(!win.TCGM->isEnabled() && !win.STAMPABUTTON->isEnabled() && !win.NUOVOBUTTON->isEnabled());
    QCOMPARE(win.DDATA, Date::fromYmd(2015, 6, 1));
    QTest::keyClicks(win.SLANNO, QStringLiteral("4"));
    QVERIFY(win.TCGM->isEnabled() && win.STAMPABUTTON->isEnabled());
    QCOMPARE(win.DDATA, Date::fromYmd(2014, 6, 1));
    QCOMPARE(win.VSP1->value(), 2014);
    setAttendanceReportOpener({});
  }

  void typedHoursWithARealMessageBox() {
    PRESEN win;
    toMonthly(win);
    TCGM_MEN &men = page(win);
    // Over a day: the Error as a real box, answered once it is active; the
    // box taking the focus is no leaving of the cell, and the focus comes
    // back to the cell.
    ui::QtMessageSink boxes;
    outside::setMessages(&boxes);
    QString shown;
    QTimer::singleShot(0, [&] {
      QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      QVERIFY(QTest::qWaitForWindowActive(box));
      shown = box->text();
      QTest::keyClick(box, Qt::Key_Return);
    });
    men.COREO[3]->setFocus();
    QTest::keyClick(men.COREO[3], Qt::Key_Home);
    QTest::keyClicks(men.COREO[3], QStringLiteral("2500"));
    QCOMPARE(men.COREO[3]->text(), QStringLiteral("25:00"));
    QTest::keyClick(men.COREO[3], Qt::Key_Tab);
    QTRY_COMPARE(shown, QStringLiteral("Non è possibile lavorare oltre 24 ore al giorno"));
    outside::setMessages(&data->messages);
    // The offscreen platform gives the window back no activation of its own.
    win.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&win));
    QTRY_VERIFY(men.COREO[3]->hasFocus());
    QCOMPARE(rowsOf("ROSSI MARIO", d(4)), size_t(0));
    QCOMPARE(men.FTTOTT->text(), QStringLiteral("8:00"));

    // A value typed and then a button clicked: saved before the button acts.
    QTest::keyClick(men.COREO[3], Qt::Key_Home);
    QTest::keyClicks(men.COREO[3], QStringLiteral("0730"));
    QCOMPARE(men.COREO[3]->text(), QStringLiteral("07:30"));
    QTest::mouseClick(win.STAMPABUTTON, Qt::LeftButton);
    QCOMPARE(rowsOf("ROSSI MARIO", d(4)), size_t(1));
    QCOMPARE(men.FTTOTT1->text(), QStringLiteral("15:30"));
    QCOMPARE(men.NDAY(), 4);
    // Elimina on the day left last, without a question.
    QTest::mouseClick(win.ELIMINABUTTON, Qt::LeftButton);
    QCOMPARE(rowsOf("ROSSI MARIO", d(4)), size_t(0));
    QCOMPARE(men.FTTOTT->text(), QStringLiteral("8:00"));
    QVERIFY(data->messages.entries().empty());
  }

  void paidHoursDialog() {
    PRESEN win;
    toMonthly(win);
    TCGM_MEN &men = page(win);
    struct Case {
      const char *name;
      bool all, save;
      size_t rossiDays, bianchiDays; // days of May with rows afterwards
    };
    for (const Case &c : {Case{"all, then Abbandona", true, false, 1, 0}, Case{"Salva as it opens", false, true, 21, 0},
                          Case{"all", true, true, 21, 21}}) {
      bool checked = false;
      QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<NEWPREMEN *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Inserimento automatico ore retribuite"));
        QCOMPARE(dialog->size(), dluSize(263, 82)); // the designed size, converted once
        QCOMPARE(dialog->RBADDETTO->text(), QStringLiteral("ROSSI MARIO"));
        QVERIFY(dialog->RBADDETTO->isChecked());
        if (c.all)
          QTest::mouseClick(dialog->RBTUTTI, Qt::LeftButton);
        QTest::mouseClick(c.save ? dialog->SALVABUTTON : dialog->ABBANDONABUTTON, Qt::LeftButton);
        checked = true;
      });
      QTest::mouseClick(win.NUOVOBUTTON, Qt::LeftButton);
      QVERIFY2(checked, c.name);
      size_t rossi = 0, bianchi = 0;
      for (int day = 1; day <= 31; ++day) {
        rossi += rowsOf("ROSSI MARIO", d(day)) > 0;
        bianchi += rowsOf("BIANCHI ANNA", d(day)) > 0;
      }
      QCOMPARE(rossi, c.rossiDays);
      QCOMPARE(bianchi, c.bianchiDays);
    }
    QCOMPARE(men.FTTOTT->text(), QStringLiteral("168:00"));
  }

  void dayDetail() {
    {
      tables::ROVU t(tableFolders());
      for (int day : {6, 7})
        QCOMPARE(vt::addRow(t, {{"DATA", d(day)}, {"NOME", "ROSSI MARIO"}, {"OREC", " 8:00"}, {"GASS", "   2"},
                                {"DESAS", "Permesso"}, {"ASSDAL", d(6)}, {"ASSAL", d(7)}}),
                 std::string());
    }
    PRESEN win;
    toMonthly(win);
    TCGM_MEN &men = page(win);
    men.COREG[5]->setFocus(); // left to the button: its day is selected
    // Abbandona at once: LOK stays FALSE and the grid is not refilled.
    men.COREG[5]->setText(QStringLiteral("x"));
    QTimer::singleShot(0, [&] {
      auto *dialog = qobject_cast<VIEWPREMEN *>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      QCOMPARE(dialog->windowTitle(), QStringLiteral("Mercoledì 06/05/15 dettaglio ore di ROSSI MARIO"));
      QCOMPARE(dialog->VIEWPBROWSE->model()->rowCount(), 1);
      QCOMPARE(dialog->VIEWPBROWSE->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Giustificativo"));
      QTest::mouseClick(dialog->ABBANDONABUTTON, Qt::LeftButton);
    });
    QTest::mouseClick(win.MODIFICABUTTON, Qt::LeftButton);
    QCOMPARE(men.COREG[5]->text(), QStringLiteral("x"));

    // Elimina of the day's one row of a period: that day alone goes.
    QTimer::singleShot(0, [&] {
      auto *dialog = qobject_cast<VIEWPREMEN *>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      QVERIFY(dialog->ELIMINABUTTON->isEnabled());
      QTest::mouseClick(dialog->ELIMINABUTTON, Qt::LeftButton);
      QVERIFY(dialog->LOK);
      QVERIFY(!dialog->ELIMINABUTTON->isEnabled() && !dialog->MODIFICABUTTON->isEnabled());
      QVERIFY(dialog->NUOVOBUTTON->isEnabled());
      QTest::mouseClick(dialog->ABBANDONABUTTON, Qt::LeftButton);
    });
    QTest::mouseClick(win.MODIFICABUTTON, Qt::LeftButton);
    QCOMPARE(rowsOf("ROSSI MARIO", d(6)), size_t(0));
    QCOMPARE(rowsOf("ROSSI MARIO", d(7)), size_t(1));
    QCOMPARE(men.COREG[5]->text(), QString()); // refilled
    QVERIFY(data->messages.entries().empty());
  }
};

QTEST_MAIN(MonthlyUiTest)
#include "monthly_ui_test.moc"
