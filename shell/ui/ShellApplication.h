#pragma once
// The program's application object: damage of an index met by a read inside
// any window's event (dbf::IndexDamaged) ends that event with the Error that
// names the table's index, instead of leaving through Qt's event loop.
#include <QApplication>

namespace vdz::ui {

class ShellApplication : public QApplication {
public:
  ShellApplication(int &argc, char **argv) : QApplication(argc, argv) {}
  bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace vdz::ui
