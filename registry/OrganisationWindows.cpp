/*
 * Registers three window classes with MAINWINDOW by name. Each factory creates a fresh window and
 * shows it in the owner's MDI area, and ignores its string argument.
 */
#include "registry/OrganisationWindows.h"

#include "registry/DepartmentsWindow.h"
#include "registry/JobOrdersWindow.h"
#include "registry/OperatorsWindow.h"
#include "shell/ui/MainWindow.h"

namespace vdz {

void registerOrganisationWindows() {
  MAINWINDOW::registerWindowClass("COMMMAIN", [](MAINWINDOW &owner, std::string_view) {
    (new COMMMAIN())->showIn(owner.mdiArea());
  });
  MAINWINDOW::registerWindowClass("OPERATORI", [](MAINWINDOW &owner, std::string_view) {
    (new OPERATORI())->showIn(owner.mdiArea());
  });
  MAINWINDOW::registerWindowClass("REPARTI", [](MAINWINDOW &owner, std::string_view) {
    (new REPARTI())->showIn(owner.mdiArea());
  });
}

} // namespace vdz
