// The window bases, the data window and list item operations, and the
// calendar, driven through their own buttons and keys.
#include "widgets/Calendario.h"
#include "widgets/FileDialogs.h"
#include "widgets/WindowBase.h"
#include "widgets/WindowExtensions.h"

#include "support/message_recorder.h"

#include <QCalendarWidget>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QTest>

#include <functional>

using namespace vdz;

namespace {

// Runs `step` on the modal window once it is up.
void whenModal(std::function<void(QWidget *)> step) {
  // A zero-delay timer fires only once the event loop runs, and here that is inside `exec()`, so
  // the active modal widget is the window under test. A failing `QVERIFY` returns only from this
  // lambda, and the failure is still recorded.
  QTimer::singleShot(0, [step] {
    QWidget *w = QApplication::activeModalWidget();
    QVERIFY(w);
    step(w);
  });
}

// Its only close control is an image button named "ANNULLA", showing the "ABBANDONA" picture. The
// tests close the list through it because Escape and the frame are refused.
class TestList : public ListWindow {
public:
  explicit TestList(const char *name, CloseBox box = CloseBox::None) : ListWindow(name, QSize(200, 100), box) {
    close_ = imageButton(this, "ANNULLA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(4, 4, 24, 22));
    connect(close_, &QPushButton::clicked, this, [this] { closeWindow(); });
  }
  QPushButton *close_;
};

} // namespace

class WindowsTest : public QObject {
  Q_OBJECT

private slots:
  // Without a close box the frame has no close button and no system menu, and the form is
  // application-modal. `imageButton` takes the object name, then the picture name, and gives a
  // button with a 32 x 32 icon, a tooltip and no text. Escape and `close()` are both refused, so
  // only clicking "SALVA" ends `exec()`, with `Accepted`.
  void formWithoutCloseBoxIgnoresEscapeAndTheFrame() {
    FormWindow form(nullptr, "PRESFORM", QSize(100, 60));
    QPushButton *save = imageButton(&form, "SALVA", "SALVA", QStringLiteral("Salva"), dlu(4, 4, 24, 22));
    connect(save, &QPushButton::clicked, &form, [&form] { form.closeWindow(QDialog::Accepted); });
    QCOMPARE(form.objectName(), QStringLiteral("PRESFORM"));
    QVERIFY(!(form.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(form.windowFlags() & Qt::WindowSystemMenuHint));
    QCOMPARE(form.windowModality(), Qt::ApplicationModal);
    QCOMPARE(save->property("image").toString(), QStringLiteral("SALVA"));
    QCOMPARE(save->toolTip(), QStringLiteral("Salva"));
    QVERIFY(save->text().isEmpty());
    QCOMPARE(save->iconSize(), QSize(32, 32));

    int result = -1;
    whenModal([&](QWidget *w) {
      QTest::keyClick(w, Qt::Key_Escape);
      QVERIFY(w->isVisible());
      // `close()` returns false when the window ignores the close event.
      QVERIFY(!w->close()); // the window manager's close
      QVERIFY(w->isVisible());
      QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("SALVA")), Qt::LeftButton);
    });
    result = form.exec();
    QCOMPARE(result, int(QDialog::Accepted));
  }

  // With the close box shown, Escape ends `exec()` with `Rejected`.
  void formWithCloseBoxClosesOnEscape() {
    FormWindow form(nullptr, "STAMPANTE", QSize(100, 60), CloseBox::Shown);
    QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
    whenModal([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
    QCOMPARE(form.exec(), int(QDialog::Rejected));
  }

  // Lists open modeless inside the area. Escape and the frame's close are refused, and only their
  // own button or the shut-down closes them. The button's close is checked with `QTRY_VERIFY`
  // because that sub-window goes away later. `closeWindowsForShutDown` removes every remaining
  // list before it returns, including the one that has a close box.
  void listsAreChildWindowsThatCloseOnlyByTheirButtonsOrTheShutDown() {
    QMdiArea area;
    area.resize(800, 600);
    area.show();
    // Created without a parent. The `QPointer`s taken from `showIn` go null when each sub-window
    // is deleted, which is how closing is observed.
    auto *a = new TestList("CONTRA");
    auto *c = new TestList("DITTE", CloseBox::Shown);
    QPointer<QMdiSubWindow> subA = a->showIn(&area);
    QPointer<QMdiSubWindow> subC = c->showIn(&area);
    QCOMPARE(area.subWindowList().size(), 2);
    QCOMPARE(subA->widget()->objectName(), QStringLiteral("CONTRA"));
    QVERIFY(!(subA->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(subC->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!a->isWindow()); // modeless, inside the area

    QTest::keyClick(a, Qt::Key_Escape);
    QVERIFY(!subA->close()); // the frame's close
    QCoreApplication::processEvents();
    QVERIFY(subA);
    QVERIFY(subA->isVisible());

    QTest::mouseClick(a->close_, Qt::LeftButton);
    QTRY_VERIFY(subA.isNull());

    auto *b = new TestList("REPARTI");
    QPointer<QMdiSubWindow> subB = b->showIn(&area);
    closeWindowsForShutDown(&area);
    // Gone on return, not at the next turn of the event loop.
    QVERIFY(subB.isNull());
    QVERIFY(subC.isNull());
  }

  // `SETMODAL(w, true)` disables every sibling sub-window but `w`'s own, and leaves the area
  // enabled. `SETMODAL` with false re-enables all of them, even when called for a list other than
  // the one made modal.
  void setModalOverThreeSubWindows() {
    QMdiArea area;
    area.resize(800, 600);
    area.show();
    QList<QMdiSubWindow *> subs;
    QList<TestList *> lists;
    for (const char *name : {"CONTRA", "COMMMAIN", "MOVIMENTIFORM"}) {
      lists.push_back(new TestList(name));
      subs.push_back(lists.back()->showIn(&area));
    }
    QWidget outside; // not a sibling: stays as it is
    SETMODAL(lists[1], false); // never disabled: all stay enabled
    for (QMdiSubWindow *s : subs)
      QVERIFY(s->isEnabled());

    SETMODAL(lists[1], true);
    QVERIFY(!subs[0]->isEnabled());
    QVERIFY(subs[1]->isEnabled());
    QVERIFY(lists[1]->isEnabled());
    QVERIFY(!subs[2]->isEnabled());
    QVERIFY(area.isEnabled());

    SETMODAL(lists[2], false);
    for (QMdiSubWindow *s : subs)
      QVERIFY(s->isEnabled());
  }

  // For a list item this is its row. For a tree item it is its place among the items of the same
  // parent, so a child counts from 0 again. An item in no widget gives -1.
  void itemPositionsCountFromZero() {
    QListWidget list;
    list.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QCOMPARE(NITEMPOS(list.item(0)), 0);
    QCOMPARE(NITEMPOS(list.item(2)), 2);
    QTreeWidget tree;
    auto *top = new QTreeWidgetItem(&tree, {QStringLiteral("x")});
    auto *second = new QTreeWidgetItem(&tree, {QStringLiteral("y")});
    auto *child = new QTreeWidgetItem(top, {QStringLiteral("z")});
    QCOMPARE(NITEMPOS(top), 0);
    QCOMPARE(NITEMPOS(second), 1);
    QCOMPARE(NITEMPOS(child), 0);
    QListWidgetItem loose(QStringLiteral("w"));
    QCOMPARE(NITEMPOS(&loose), -1);
  }

  // `DGODATA` is filled only when "NUOVADATA" confirms. Confirming without a change gives the
  // start date as DD/MM/YY. "ANNULLA" and Escape leave it empty even after a new date was picked.
  void calendarHandsBackTheConfirmedDateOnly() {
    const Date start = Date::fromYmd(2026, 3, 14);
    {
      CALENDARIO cal(nullptr, start);
      QCOMPARE(cal.objectName(), QStringLiteral("CALENDARIO"));
      QVERIFY(cal.windowTitle().isEmpty());
      // The size is given in dialog units, so it is compared through the same `dluSize`
      // conversion.
      QCOMPARE(cal.size(), dluSize(135, 116));
      QVERIFY(!(cal.windowFlags() & Qt::WindowSystemMenuHint));
      QVERIFY(cal.DGODATA.empty());
      whenModal([](QWidget *w) {
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("NUOVADATA")), Qt::LeftButton);
      });
      cal.exec();
      QCOMPARE(cal.DGODATA.text(), std::string("14/03/26")); // untouched: the start date
    }
    {
      CALENDARIO cal(nullptr, start);
      whenModal([](QWidget *w) {
        auto *data = w->findChild<QCalendarWidget *>(QStringLiteral("DATA"));
        data->setSelectedDate(QDate(2026, 3, 20));
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("ANNULLA")), Qt::LeftButton);
      });
      cal.exec();
      QVERIFY(cal.DGODATA.empty());
    }
    {
      CALENDARIO cal(nullptr, start);
      whenModal([](QWidget *w) {
        w->findChild<QCalendarWidget *>(QStringLiteral("DATA"))->setSelectedDate(QDate(2026, 4, 2));
        QTest::keyClick(w, Qt::Key_Escape);
      });
      QCOMPARE(cal.exec(), int(QDialog::Rejected));
      QVERIFY(cal.DGODATA.empty());
    }
    {
      CALENDARIO cal(nullptr, start);
      whenModal([](QWidget *w) {
        w->findChild<QCalendarWidget *>(QStringLiteral("DATA"))->setSelectedDate(QDate(2026, 4, 2));
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("NUOVADATA")), Qt::LeftButton);
      });
      QCOMPARE(cal.exec(), int(QDialog::Accepted));
      QCOMPARE(cal.DGODATA.text(), std::string("02/04/26"));
    }
  }

  // A window's frame kept on the room it may use: moved in, shrunk only
  // where it is larger.
  void framesAreKeptInsideTheirRoom() {
    // A frame is moved back inside the room and shrunk only where it is larger. 195 + 600 = 795
    // passes 768, so y becomes 768 - 600 = 168. 1200 + 300 passes 1366, so x becomes 1066. A
    // height of 900 is cut to 768 at y 0. In a room starting at (50, 30), the frame at (0, 0)
    // moves to that corner.
    const QRect screen(0, 0, 1366, 768);
    struct Case {
      const char *name;
      QRect frame, kept;
    };
    for (const Case &c : {Case{"below the bottom", QRect(23, 195, 800, 600), QRect(23, 168, 800, 600)},
                          Case{"inside", QRect(10, 10, 800, 600), QRect(10, 10, 800, 600)},
                          Case{"left and above", QRect(-40, -5, 300, 200), QRect(0, 0, 300, 200)},
                          Case{"past the right", QRect(1200, 100, 300, 200), QRect(1066, 100, 300, 200)},
                          Case{"taller than the room", QRect(100, 50, 400, 900), QRect(100, 0, 400, 768)}})
      QVERIFY2(keptInside(c.frame, screen) == c.kept, c.name);
    QCOMPARE(keptInside(QRect(0, 0, 100, 100), QRect(50, 30, 1000, 700)), QRect(50, 30, 100, 100));
  }

  // A child window the document area places past its lower right corner is
  // brought back into view.
  void childWindowsStayInTheirArea() {
    // Six 400 x 240 lists are opened one after another. Each one's geometry must lie inside the
    // area's viewport, even where the area's own placement would push it past the lower right
    // corner.
    QMdiArea area;
    area.resize(800, 600);
    area.show();
    // Waits for the area to be exposed, so the viewport has its real size before the geometry is
    // checked against it.
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    for (int i = 0; i < 6; ++i) {
      auto *w = new ListWindow("LISTA", QSize(400, 240));
      QMdiSubWindow *sub = w->showIn(&area);
      QVERIFY2(area.viewport()->rect().contains(sub->geometry()), qPrintable(QString::number(i)));
    }
  }

  // The file dialog writes dates in Italian, day first, and its columns fit
  // their headings.
  void fileDialogInItalian() {
    // A file is given a known modification time, and column 3 of the detail view must show it as
    // "15/12/2026 09:17". `QTRY_VERIFY` waits because the dialog's file model fills in its rows
    // asynchronously.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("timbrature.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("01\n");
    // The data is flushed before the time is set, so closing the file has nothing left to write
    // that could change the time.
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(QDateTime(QDate(2026, 12, 15), QTime(9, 17)), QFileDevice::FileModificationTime));
    file.close();
    QFileDialog dialog(nullptr, QStringLiteral("Apri"), folder.path(), QStringLiteral("*.txt"));
    makeItalian(dialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(700, 400);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *details = dialog.findChild<QTreeView *>();
    QVERIFY(details);
    QModelIndex row;
    QTRY_VERIFY((row = details->model()->index(0, 3, details->rootIndex())).isValid());
    QCOMPARE(row.data().toString(), QStringLiteral("15/12/2026 09:17"));
    QHeaderView *header = details->header();
    // Column 0, the name column, is left out. Every other column must be at least as wide as its
    // heading's hint.
    for (int c = 1; c < header->count(); ++c)
      QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c), qPrintable(QString::number(c)));
  }

  // With no help service set, asking for help records an Italian warning. An installed service
  // receives the form's topic. The service is reset to null so later tests start without one.
  void helpGoesThroughTheHelpService() {
    outside::ScopedRecorder rec;
    FormWindow form(nullptr, "PREFERENZE", QSize(100, 60));
    form.setHelpTopic("Preferenze");
    form.AIUTO(); // no service: the operator is told
    QCOMPARE(rec.texts(outside::MessageRecorder::Kind::Warning),
             std::vector<std::string>{"La guida in linea non è installata."});
    std::string asked;
    setHelpService([&asked](QWidget *, std::string_view topic) { asked = topic; });
    form.AIUTO();
    QCOMPARE(asked, std::string("Preferenze"));
    setHelpService(nullptr);
  }
};

QTEST_MAIN(WindowsTest)
#include "windows_test.moc"
