#include "shell/ui/ShellApplication.h"

#include "platform/dbf/table.h"
#include "platform/outside/messages.h"
#include "tables/TableServer.h"

namespace vdz::ui {

bool ShellApplication::notify(QObject *receiver, QEvent *event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const dbf::IndexDamaged &damage) {
    // The read stopped where it met the damage: what the event was showing
    // or computing is not to be trusted, and the operator is told why.
    tables::tellIndexDamaged(damage);
    return true;
  }
}

} // namespace vdz::ui
