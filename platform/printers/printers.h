#pragma once
// Printing a finished file through the CUPS spooler.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace vdz::printers {

struct PrintOutcome {
  bool ok = false;
  int job = 0;       // the spooler's job number, when one was made
  std::string error; // why it failed, in Italian
};

// Sends `path` to `printer` (empty: the user's default destination, as
// lpoptions sets it) as one job of `copies` copies, with the destination's
// saved options, and waits until the spooler holds the job in its queue (or
// has already printed it), at most `timeout`. A job that the spooler cancels
// or aborts, or that does not show up in time, is a failure.
PrintOutcome printFile(const std::string &path, int copies, std::chrono::milliseconds timeout,
                       const std::string &printer = {});

// The spooler's account of a failure in Italian: `status` its IPP status,
// `text` its own words (English, or the system's text for a connection that
// failed). Known reasons are said in Italian; any other follows an Italian
// sentence.
std::string spoolerReason(int status, std::string_view text);

// The printers the spooler knows, in its order; empty when it cannot be
// reached. Per-user instances (printer/instance) are not listed.
std::vector<std::string> GETPRINTERLIST();
// The user's default printer as lpoptions keeps it, else the server's
// default; empty when there is none or the spooler cannot be reached.
std::string GETDEFPRINTER();
// Makes `name` the user's default printer, for every program (the user's
// lpoptions; the server-wide one for root). FALSE and nothing changed for an
// empty name, a printer the spooler does not know, or a file that cannot be
// written.
[[nodiscard]] bool SETDEFPRINTER(std::string_view name);

} // namespace vdz::printers
