#pragma once
// The runtime error handler: an uncaught exception (std::terminate) or a
// fatal signal (SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL) appends a short
// report to the program folder's "voerror.log" and ends the program. The
// next start offers to send that file.
#include <string>
#include <string_view>

namespace vdz {

// Installs the handlers; the report goes to `dirprog` + "voerror.log". The
// path and the fixed lines are prepared here, because the signal handler may
// only write what is ready.
void installErrorHandler(std::string_view dirprog);

// The report lines for a cause, "\r\n" ended, in UTF-8: a heading, the build
// and the time ("dd/mm/yy hh:mm:ss"), the cause.
std::string errorReport(std::string_view when, std::string_view cause);

} // namespace vdz
