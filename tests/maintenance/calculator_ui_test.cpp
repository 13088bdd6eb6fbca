// The time calculator driven from the keyboard as a user drives it.
#include "maintenance/TmpCalcWindow.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace vdz;

class CalculatorUiTest : public QObject {
  Q_OBJECT

  static QStringList printed(const TMPCALC &w) {
    QStringList out;
    for (int i = 0; i < w.LWCALC->count(); ++i)
      if (!w.LWCALC->item(i)->text().isEmpty())
        out << w.LWCALC->item(i)->text();
    return out;
  }

  // Types hours, minutes and seconds and presses the key that has the focus
  // afterwards, as the fields hand it on.
  static void enter(TMPCALC &w, const char *h, const char *m, const char *s) {
    QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(h));
    QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(m));
    QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(s));
    Q_UNUSED(w);
  }

private slots:
  void typedEntriesHandTheFocusOnAndFillTheTape() {
    TMPCALC w;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(w.objectName(), QStringLiteral("TMPCALC"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Tempolatrice"));
    QCOMPARE(w.LWCALC->count(), 12);
    QVERIFY(w.CORE->hasFocus());

    // Two digits in each field move on; after the seconds "+" has the focus.
    enter(w, "01", "30", "00");
    QCOMPARE(QApplication::focusWidget(), w.PIU);
    QTest::keyClick(w.PIU, Qt::Key_Space);
    QVERIFY(w.CORE->hasFocus());
    QVERIFY(w.CORE->text().isEmpty());
    // With an operator pending the seconds hand over to "=".
    enter(w, "00", "45", "00");
    QCOMPARE(QApplication::focusWidget(), w.TOT);
    QTest::keyClick(w.TOT, Qt::Key_Space);
    QCOMPARE(printed(w), (QStringList{"    01:30:00 +", "    00:45:00 =", QString(14, '-'),
                                      "    02:15:00  "}));

    // "-" after the total, then a larger entry: the total goes negative and
    // carries on.
    QTest::mouseClick(w.MENO, Qt::LeftButton);
    QCOMPARE(printed(w).last(), QStringLiteral("    02:15:00 -"));
    enter(w, "03", "00", "00");
    QTest::mouseClick(w.TOT, Qt::LeftButton);
    QCOMPARE(printed(w).last(), QStringLiteral("   -00:45:00  "));
    QTest::mouseClick(w.PIU, Qt::LeftButton);
    enter(w, "01", "00", "00");
    QTest::mouseClick(w.TOT, Qt::LeftButton);
    QCOMPARE(printed(w).last(), QStringLiteral("    00:15:00  "));
    // The last line is in sight.
    QVERIFY(w.LWCALC->visualItemRect(w.LWCALC->item(w.LWCALC->count() - 1)).bottom() <=
            w.LWCALC->viewport()->height());

    QTest::mouseClick(w.CLS, Qt::LeftButton);
    QCOMPARE(w.LWCALC->count(), 12);
    QVERIFY(printed(w).isEmpty());
  }

  void minutesAbove59KeepTheFocus() {
    TMPCALC w;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClicks(w.CORE, "01");
    QVERIFY(w.CMIN->hasFocus());
    QTest::keyClicks(w.CMIN, "75");
    QVERIFY(w.CMIN->hasFocus()); // 75 does not hand on
    QTest::keyClick(w.CMIN, Qt::Key_Tab);
    QTRY_VERIFY(w.CMIN->hasFocus());
    w.CMIN->setText("15");
    QTest::keyClick(w.CMIN, Qt::Key_Tab);
    QTRY_VERIFY(w.CSEC->hasFocus());
    QTest::keyClicks(w.CSEC, "99");
    w.PIU->setFocus();
    QTRY_VERIFY(w.CSEC->hasFocus());
  }

  void offClosesTheWindow() {
    auto *w = new TMPCALC;
    w->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TMPCALC> alive(w);
    w->show();
    QTest::mouseClick(w->ABBANDONA, Qt::LeftButton);
    QTRY_VERIFY(alive.isNull());
  }
};

QTEST_MAIN(CalculatorUiTest)
#include "calculator_ui_test.moc"
