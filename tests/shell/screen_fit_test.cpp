// The main window, the forms over it, the help and the message boxes on a
// 1366x768 screen: where the desktop puts them, they end up whole on the
// available area, and a box too long for it scrolls its text.
#include "shell/services/Globals.h"
#include "shell/ui/Help.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/QtMessages.h"
#include "widgets/MessageBoxes.h"
#include "widgets/WindowBase.h"

#include "support/message_recorder.h"
#include "support/scratch.h"
#include "support/shell_hooks.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>

using namespace vdz;

class ScreenFitTest : public QObject {
  Q_OBJECT

  vdz::testing::ScratchFolder tmp{"vdz-screen"};
  std::unique_ptr<outside::ScopedRecorder> rec;

  static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
  static QString where(const QWidget *w) {
    const QRect r = w->frameGeometry();
    return QStringLiteral("%1 %2,%3 %4x%5").arg(w->objectName()).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
  }

  // Checks the open box and closes it, whether the checks pass or not: FALSE
  // when the box is not the program's own.
  bool answered(void (ScreenFitTest::*check)(ScreenMessageBox *)) {
    auto *modal = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    auto *box = qobject_cast<ScreenMessageBox *>(modal);
    if (box)
      (this->*check)(box);
    if (modal && modal->isVisible())
      modal->done(0);
    return box;
  }
  void checkLongBox(ScreenMessageBox *box) {
    QPushButton *ok = box->findChild<QPushButton *>();
    QVERIFY(ok && ok->text() == QStringLiteral("OK"));
    QTRY_VERIFY2(available().contains(box->frameGeometry()), qPrintable(where(box)));
    QVERIFY(ok->isVisible());
    QVERIFY(available().contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
    // The whole text is there, to be scrolled to its last line.
    QVERIFY(box->text().endsWith(QStringLiteral("badge 000130")));
    QScrollArea *scroll = box->scrolledText();
    QVERIFY(scroll && scroll->isVisible());
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    // Its lines whole across: only the height scrolls.
    QVERIFY(scroll->widget()->minimumSizeHint().width() <= scroll->viewport()->width());
    QTest::mouseClick(ok, Qt::LeftButton);
  }
  void checkShortBox(ScreenMessageBox *box) {
    QVERIFY(!box->scrolledText());
    QTRY_VERIFY2(available().contains(box->frameGeometry()), qPrintable(where(box)));
  }

private slots:
  void init() {
    QVERIFY(tmp.made());
    const std::string root = tmp.path() + "/";
    std::filesystem::create_directories(root + "prog");
    std::filesystem::create_directories(root + "dati");
    G() = Globals{};
    setProgramFolder(G(), root + "prog");
    setDataFolder(G(), root + "dati");
    G().NOMEOPER = "ROSSI";
    G().LIVOPER = "Z";
    rec = std::make_unique<outside::ScopedRecorder>();
    shellHooks() = vdz::testing::skippingHooks();
  }
  void cleanup() { rec.reset(); }

  void mainWindowPlacedLowIsBroughtOnScreen() {
    QCOMPARE(available(), QRect(0, 0, 1366, 768));
    ShellFace face;
    face.openMainWindow();
    MAINWINDOW &w = *face.window();
    QVERIFY(!w.isMaximized());
    QVERIFY(available().contains(w.frameGeometry()));
    // Where the desktop put it on the reported screen.
    w.move(23, 195);
    QTRY_VERIFY2(available().contains(w.frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(w.frameGeometry().x())
                                .arg(w.frameGeometry().y())
                                .arg(w.frameGeometry().width())
                                .arg(w.frameGeometry().height())));
  }

  void formNearTheBottomIsBroughtOnScreen() {
    FormWindow form(nullptr, "PROVA", QSize(200, 120), CloseBox::Shown);
    form.move(1300, 700);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(available().contains(form.frameGeometry()));
  }

  void helpWindowPlacedLowIsBroughtOnScreen() {
    QWidget owner;
    owner.setGeometry(100, 250, 600, 400);
    owner.show();
    QVERIFY(showHelpTopic(&owner, kHelpIndexTopic));
    auto *help = owner.findChild<HelpWindow *>();
    QVERIFY(help);
    // Where the desktop put it, centred on its owner.
    help->move(help->x(), 183);
    QTRY_VERIFY2(available().contains(help->frameGeometry()), qPrintable(where(help)));
    help->close();
  }

  // A warning listing 130 lines, owned by a window low on the screen: the
  // box stays on the screen, its text scrolls and OK can be clicked.
  void longWarningKeepsOkOnScreen() {
    QWidget owner;
    owner.setGeometry(200, 420, 500, 300);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    std::string text = "Il file contiene righe con una data impossibile:";
    for (int i = 1; i <= 130; ++i)
      text += "\rRiga " + std::to_string(i) + ": 31/02/2026 08:00 badge 000" + std::to_string(i);
    bool seen = false;
    QTimer::singleShot(0, [&] { seen = answered(&ScreenFitTest::checkLongBox); });
    ui::QtMessageSink().Warning(&owner, text);
    QVERIFY(seen);
  }

  // A short box is an ordinary box.
  void shortWarningDoesNotScroll() {
    bool seen = false;
    QTimer::singleShot(0, [&] { seen = answered(&ScreenFitTest::checkShortBox); });
    ui::QtMessageSink().Warning(nullptr, "Una riga.\rE un'altra.");
    QVERIFY(seen);
  }
};

int main(int argc, char *argv[]) {
  // The screen of the report: 1366x768, through the offscreen platform's
  // screen description.
  QTemporaryDir dir;
  const QString config = dir.filePath(QStringLiteral("screen.json"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(R"({"screens":[{"name":"S","x":0,"y":0,"width":1366,"height":768,)"
                 R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})") < 0)
    return 2;
  file.close();
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
  QApplication app(argc, argv);
  keepWindowsOnScreen();
  ScreenFitTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "screen_fit_test.moc"
