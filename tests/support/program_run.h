#pragma once
// Runs a program of ours (vudadoze-tool, mostly) as a separate process, the
// way a user or a script does: no shell, its standard output kept.
#include <chrono>
#include <string>
#include <vector>

namespace vdz::testing {

struct ProgramRun {
  int status = -1; // the exit status; -1 when it did not start or did not exit
  std::string out;
  long peakKiB = 0; // the process's peak resident memory
  bool timedOut = false; // killed at the time limit
  std::vector<std::string> lines() const;
};

// `args[0]` is the program's path. Standard output goes through `outPath`;
// standard error joins it when `withStderr`, else stays the test's own. A
// program still running after `limit` (when one is given) is killed: a hang
// fails its test instead of holding it.
ProgramRun runProgram(std::vector<std::string> args, const std::string &outPath, bool withStderr = false,
                      std::chrono::milliseconds limit = {});

// vudadoze-tool at `tool` on the program folder `programDir`, with `args`.
ProgramRun runTool(const std::string &tool, const std::string &programDir, std::vector<std::string> args,
                   const std::string &outPath, bool withStderr = false, std::chrono::milliseconds limit = {});

} // namespace vdz::testing
