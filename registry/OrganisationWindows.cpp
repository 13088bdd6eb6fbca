#include "registry/OrganisationWindows.h"

#include "registry/OperatorsWindow.h"
#include "shell/ui/MainWindow.h"

namespace vdz {

void registerOrganisationWindows() {
  MAINWINDOW::registerWindowClass("OPERATORI", [](MAINWINDOW &owner, std::string_view) {
    (new OPERATORI())->showIn(owner.mdiArea());
  });
}

} // namespace vdz
