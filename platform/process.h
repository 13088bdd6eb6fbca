#pragma once
// Starting another program: an argument list, never a shell command line.
#include <string>
#include <vector>

namespace vdz::process {

struct Started {
  bool ok = false;
  int pid = -1;
  std::string error; // why it could not start, in Italian
};

// Starts `program` with `args` (argv[1] on) in the current folder and
// environment; does not wait for it. A program that is missing or not
// executable is reported, not started.
[[nodiscard]] Started start(const std::string &program, const std::vector<std::string> &args);

} // namespace vdz::process
