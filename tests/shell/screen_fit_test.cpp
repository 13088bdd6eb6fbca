// The main window and the forms over it on a 1366x768 screen: where the
// desktop puts them, they end up whole on the available area.
#include "shell/services/Globals.h"
#include "shell/ui/MainWindow.h"
#include "widgets/WindowBase.h"

#include "support/message_recorder.h"
#include "support/scratch.h"
#include "support/shell_hooks.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>

using namespace vdz;

class ScreenFitTest : public QObject {
  Q_OBJECT

  vdz::testing::ScratchFolder tmp{"vdz-screen"};
  std::unique_ptr<outside::ScopedRecorder> rec;

  static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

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
  ScreenFitTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "screen_fit_test.moc"
