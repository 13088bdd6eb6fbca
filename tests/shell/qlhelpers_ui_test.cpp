// The Qt side of the QL helpers: the warning box and the event pump.
#include "shell/ui/QlHelpersUi.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QTest>

using namespace vdz;

namespace {

struct SeenBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
  QWidget *parent = nullptr;
  Qt::WindowModality modality = Qt::NonModal;
};

// Looks at the box once it is up and closes it with its OK button.
void inspectAndClose(SeenBox *seen) {
  // The zero-delay timer fires once the caller's box has started its modal loop. If no modal
  // message box is active yet, it re-arms itself and looks again on a later pass.
  QTimer::singleShot(0, [seen] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box) {
      inspectAndClose(seen);
      return;
    }
    seen->caption = box->windowTitle();
    seen->text = box->text();
    seen->icon = box->icon();
    for (auto *b : box->buttons())
      seen->buttons << b->text();
    seen->parent = box->parentWidget();
    seen->modality = box->windowModality();
    // Clicking OK ends the box's modal loop, so the helper under test returns, and the test
    // expects that return to be 1.
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
}

} // namespace

class QlHelpersUiTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() { ui::installQlHelpers(); }
  void cleanupTestCase() {
    // Both are reset to empty values, so nothing that installQlHelpers set up outlives the test
    // case.
    setEventPump({});
    setTextBoxHandler({});
  }

  void warningBoxWithoutOwner() {
    SeenBox seen;
    inspectAndClose(&seen);
    // The carriage return in the input must reach the box as a newline.
    QCOMPARE(ui::QL_WARNINGBOX(QStringLiteral("Errore di rete\rRiprovare")), 1);
    QCOMPARE(seen.caption, QStringLiteral("Warning"));
    QCOMPARE(seen.text, QStringLiteral("Errore di rete\nRiprovare"));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons.size(), 1);
    QVERIFY(seen.parent == nullptr);
    QCOMPARE(seen.modality, Qt::ApplicationModal);
  }

  void ownerIsTheWindowOrItsWindowProperty() {
    QWidget window;
    window.show();
    QObject holder;
    // The holder is no widget, but it carries the window in its WINDOW property. It should resolve
    // to that window, while a plain object or a null owner gives no parent.
    holder.setProperty("WINDOW", QVariant::fromValue<QObject *>(&window));
    QObject plain;
    struct {
      QObject *owner;
      QWidget *expected;
    } cases[] = {{&window, &window}, {&holder, &window}, {&plain, nullptr}, {nullptr, nullptr}};
    for (const auto &c : cases) {
      QCOMPARE(ui::ownerWindow(c.owner), c.expected);
      SeenBox seen;
      inspectAndClose(&seen);
      QCOMPARE(ui::QL_TEXTBOX(QlBoxKind::Warning, QStringLiteral("x"), c.owner), 1);
      QCOMPARE(seen.parent, c.expected);
    }
  }

  // The core's box goes through the installed handler to a real box.
  void coreWarningShowsAQtBox() {
    QWidget window;
    window.show();
    SeenBox seen;
    inspectAndClose(&seen);
    // This call goes through the core's QL_WARNINGBOX, with the shown window as its owner.
    QCOMPARE(QL_WARNINGBOX("The FTP session was terminated.", static_cast<QlOwner>(&window)), 1);
    QCOMPARE(seen.caption, QStringLiteral("Warning"));
    QCOMPARE(seen.text, QStringLiteral("The FTP session was terminated."));
    QCOMPARE(seen.parent, &window);
  }

  void pumpRunsPendingEventsAndDoesNotWait() {
    int ran = 0;
    QTimer::singleShot(0, [&] { ++ran; });
    // A timer callback and a deferred deletion are left pending, for the pump to run.
    QPointer<QObject> doomed = new QObject;
    doomed->deleteLater();
    QElapsedTimer t;
    t.start();
    QL_APPEXECWHILEEVENT();
    QCOMPARE(ran, 1);
    QL_APPEXECWHILEEVENT(); // nothing pending: returns at once
    // Under a second in all shows that neither pump call waited for new events.
    QVERIFY(t.elapsed() < 1000);
    QCOMPARE(ran, 1);
  }
};

// QTEST_MAIN creates the QApplication that the boxes, timers and modal lookup depend on.
QTEST_MAIN(QlHelpersUiTest)
#include "qlhelpers_ui_test.moc"
