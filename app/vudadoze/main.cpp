#include "shell/ErrorHandler.h"
#include "shell/MainWindow.h"
#include "shell/ProgressWindow.h"
#include "shell/QlHelpersUi.h"
#include "shell/QtMessages.h"
#include "shell/Startup.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char *argv[]) {
  vdz::installErrorHandler(vdz::executableFolder());
  QApplication app(argc, argv);
  QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
  vdz::ui::installQtMessages();
  vdz::ui::installQlHelpers();
  vdz::installProgressWindows();
  vdz::ShellFace face;
  return vdz::START(face);
}
