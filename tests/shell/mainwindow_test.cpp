#include "shell/MainWindow.h"

#include <QtTest>

class MainWindowTest : public QObject {
  Q_OBJECT
private slots:
  void opensWithCaption() {
    vdz::MAINWINDOW w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("vudadoze"));
  }
};

QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
