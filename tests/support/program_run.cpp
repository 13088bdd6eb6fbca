/*
 * Runs a program with standard output, and standard error if asked, sent to a file. It returns the
 * exit status, peak memory and the file's text. runTool puts the tool and its --program-dir option
 * in front of the arguments.
 */
#include "support/program_run.h"

#include "support/files.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

namespace vdz::testing {

std::vector<std::string> ProgramRun::lines() const {
  std::vector<std::string> v;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);)
    v.push_back(l);
  return v;
}

ProgramRun runProgram(std::vector<std::string> args, const std::string &outPath, bool withStderr,
                      std::chrono::milliseconds limit) {
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (withStderr)
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  ProgramRun r;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
    int st = 0;
    struct rusage use {};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pid_t done = 0;
    // With a positive limit the child is polled every 10 ms. One still running at the deadline is
    // killed, reaped and marked timed out, with no status or memory filled in. A limit of zero or
    // less waits without end.
    while (limit.count() > 0 && (done = wait4(pid, &st, WNOHANG, &use)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
      if (limit.count() > 0) {
        r.timedOut = true;
        kill(pid, SIGKILL);
      }
      done = wait4(pid, &st, 0, &use);
    }
    if (done == pid && !r.timedOut) {
      // A child ended by a signal gets status -1. ru_maxrss is the peak resident size, which Linux
      // gives in KiB.
      r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      r.peakKiB = use.ru_maxrss;
    }
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = readAll(outPath);
  return r;
}

ProgramRun runTool(const std::string &tool, const std::string &programDir, std::vector<std::string> args,
                   const std::string &outPath, bool withStderr, std::chrono::milliseconds limit) {
  args.insert(args.begin(), {tool, "--program-dir", programDir});
  return runProgram(std::move(args), outPath, withStderr, limit);
}

} // namespace vdz::testing
