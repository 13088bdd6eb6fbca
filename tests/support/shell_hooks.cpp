#include "support/shell_hooks.h"

#include "shell/session/Session.h"

namespace vdz::testing {

ShellHooks skippingHooks() {
  return ShellHooks{
      .readInstallation =
          [] {
            logSkippedStep("impostazioni di installazione");
            return std::optional<InstallSettings>(InstallSettings{});
          },
      .PASSWORD =
          [](const InstallSettings &) {
            logSkippedStep("PASSWORD");
            return true;
          },
      .OKGUSE = [] { return true; },
      .GEGUSE =
          [](bool lOpen, bool) {
            if (lOpen)
              logSkippedStep("GEGUSE");
            return true;
          },
      .netName = [] { return WorkstationName(); },
      .ACLock = [](std::string_view, std::string_view) {},
      .InitStd =
          [] {
            logSkippedStep("TESTCUST");
            return true;
          },
      .UPGD =
          [] {
            logSkippedStep("UPGD");
            return true;
          },
      .TESTDBF = [] { logSkippedStep("TESTDBF"); },
      .TESTFONT = [] { logSkippedStep("TESTFONT"); },
      .TESTERROR = [] { logSkippedStep("TESTERROR"); },
      .UNATANT = [] { logSkippedStep("UNATANT"); },
      .hasTerminals =
          [] {
            logSkippedStep("lettura terminali all'avvio");
            return false;
          },
  };
}

} // namespace vdz::testing
