/*
 * Qt tests for ProgressWindow, the dialog that NewPROGWIN returns once installProgressWindows has
 * set the factory. Each slot gets a fresh factory from init and has it cleared by cleanup. The
 * tests cover the window's texts and bar, event pumping on a move, refusal to be closed by the
 * operator, and window modality that follows the active window without the dialog being its child.
 */
#include "shell/ui/ProgressWindow.h"

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QScreen>
#include <QWindow>
#include <QTest>

using namespace vdz;

class ProgressWindowTest : public QObject {
  Q_OBJECT

  static ProgressWindow *face(const std::unique_ptr<PROGWIN> &w) {
    // Null when the factory made some other PROGWIN, which the callers catch with QVERIFY.
    return dynamic_cast<ProgressWindow *>(w.get());
  }

private slots:
  void init() { installProgressWindows(); }
  void cleanup() { setProgWinFactory({}); }

  void showsCaptionTextAndBar() {
    auto win = NewPROGWIN();
    ProgressWindow *dlg = face(win);
    QVERIFY(dlg);
    QCOMPARE(dlg->windowTitle(), QString());
    QCOMPARE(dlg->progressBar()->minimum(), 0);
    QCOMPARE(dlg->progressBar()->maximum(), 100);

    win->Show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    win->SetCaption("Importazione dati");
    win->SetMessage("Record n. 12\rAttendere...");
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Importazione dati"));
    // A \r in the message becomes a line break in the label.
    QCOMPARE(dlg->messageLabel()->text(), QStringLiteral("Record n. 12\nAttendere..."));

    PROGSET(*win, 1, 10);
    QCOMPARE(dlg->progressBar()->minimum(), 1);
    QCOMPARE(dlg->progressBar()->maximum(), 10);
    QCOMPARE(dlg->progressBar()->value(), 1);
    for (int i = 0; i < 15; ++i)
      PROGMOV(*win, 1);
    QCOMPARE(dlg->progressBar()->value(), 10); // full, not past the end
    PROGSET(*win, 1, 3);
    QCOMPARE(dlg->progressBar()->value(), 1);
    QCOMPARE(dlg->progressBar()->maximum(), 3);

    // Text line above the bar, both inside the window; centred on the screen.
    const QRect text = dlg->messageLabel()->geometry();
    const QRect bar = dlg->progressBar()->geometry();
    QVERIFY(dlg->rect().contains(text));
    QVERIFY(dlg->rect().contains(bar));
    QVERIFY(text.bottom() < bar.top());
    // The dialog is a wide strip, more than three times as wide as it is tall.
    QVERIFY(dlg->width() > dlg->height() * 3);
    const QPoint off = dlg->frameGeometry().center() - dlg->screen()->availableGeometry().center();
    // Centred on the screen's available area within 2 pixels.
    QVERIFY2(off.manhattanLength() <= 2, qPrintable(QStringLiteral("%1,%2").arg(off.x()).arg(off.y())));
  }

  void movingLetsPendingEventsRun() {
    auto win = NewPROGWIN();
    win->Show();
    PROGSET(*win, 1, 5);
    bool ran = false;
    // A queued call runs only when events are processed, so ran turning true shows that PROGMOV
    // lets pending events run.
    QMetaObject::invokeMethod(qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
    QVERIFY(!ran);
    PROGMOV(*win, 1);
    QVERIFY(ran);
  }

  void operatorCannotCloseIt() {
    auto win = NewPROGWIN();
    ProgressWindow *dlg = face(win);
    win->Show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    // Neither Escape nor close() hides the dialog, and it has no close button.
    QTest::keyClick(dlg, Qt::Key_Escape);
    QVERIFY(dlg->isVisible());
    dlg->close();
    QVERIFY(dlg->isVisible());
    QVERIFY(!(dlg->windowFlags() & Qt::WindowCloseButtonHint));
    // The operation's end takes it away.
    QPointer<ProgressWindow> gone(dlg);
    // Destroying the PROGWIN deletes the dialog, which the QPointer shows by going null.
    win.reset();
    QVERIFY(gone.isNull());
  }

  void modalToTheActiveWindowWithoutBeingOwned() {
    QMainWindow main;
    main.show();
    QApplication::setActiveWindow(&main);
    QVERIFY(QTest::qWaitForWindowActive(&main));

    auto win = NewPROGWIN();
    ProgressWindow *dlg = face(win);
    QVERIFY(dlg);
    // No parent widget, yet the active main window is set as its transient parent once shown, and
    // it is the active modal widget until destroyed.
    QCOMPARE(dlg->parentWidget(), nullptr);
    QCOMPARE(dlg->windowModality(), Qt::WindowModal);
    win->Show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    QCOMPARE(dlg->windowHandle()->transientParent(), main.windowHandle());
    QCOMPARE(QApplication::activeModalWidget(), static_cast<QWidget *>(dlg));
    win.reset();
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
  }

  void outlivesTheWindowItWasModalTo() {
    auto main = std::make_unique<QMainWindow>();
    main->show();
    QApplication::setActiveWindow(main.get());
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    auto win = NewPROGWIN();
    win->Show();
    QPointer<ProgressWindow> dlg(face(win));
    // Deleting the main window leaves the dialog alive, since it was never its child.
    main.reset(); // the operation still owns its window
    QVERIFY(!dlg.isNull());
    PROGSET(*win, 1, 2);
    PROGMOV(*win, 1);
    QCOMPARE(dlg->progressBar()->value(), 2);
    win.reset();
    QVERIFY(dlg.isNull());
  }

  void withoutAnActiveWindowItIsApplicationModal() {
    QApplication::setActiveWindow(nullptr);
    // Without an active window, the dialog blocks the whole application.
    ProgressWindow dlg;
    QCOMPARE(dlg.windowModality(), Qt::ApplicationModal);
  }
};

// QTEST_MAIN runs the private slots in order. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_MAIN(ProgressWindowTest)
#include "progresswindow_test.moc"
