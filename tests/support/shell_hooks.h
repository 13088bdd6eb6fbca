#pragma once
// Start-up hooks for tests. Every step a test does not set itself is a
// service the program does not have: it logs the skipped step and answers so
// that the start-up goes on (the session check says the session is valid).
#include "shell/startup/Startup.h"

namespace vdz::testing {

ShellHooks skippingHooks();

} // namespace vdz::testing
