#include "shell/MainWindow.h"

namespace vdz {

MAINWINDOW::MAINWINDOW(QWidget *parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("vudadoze"));
  resize(800, 600);
}

} // namespace vdz
