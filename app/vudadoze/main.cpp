#include "shell/MainWindow.h"

#include <QApplication>

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  vdz::MAINWINDOW w;
  w.show();
  return app.exec();
}
