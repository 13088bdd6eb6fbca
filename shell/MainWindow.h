#pragma once
#include <QMainWindow>

namespace vdz {

// The shell window of the program.
class MAINWINDOW : public QMainWindow {
  Q_OBJECT
public:
  explicit MAINWINDOW(QWidget *parent = nullptr);
};

} // namespace vdz
