#pragma once
// Printing a finished file through the CUPS spooler.
#include <chrono>
#include <string>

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

} // namespace vdz::printers
