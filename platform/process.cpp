/*
 * Starts a program through posix_spawn, with an argv of the program path followed by the
 * arguments, after stat and access confirm it is a regular executable file. The child is not
 * waited for; any failure comes back as an Italian reason.
 */
#include "platform/process.h"
#include "platform/reasons.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

namespace vdz::process {

Started start(const std::string &program, const std::vector<std::string> &args) {
  Started r;
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0)
    return {false, -1, program + ": " + systemReason(errno)};
  if (!S_ISREG(st.st_mode) || ::access(program.c_str(), X_OK) != 0)
    return {false, -1, program + ": non è un programma eseguibile"};

  std::vector<std::string> all;
  all.reserve(args.size() + 1);
  all.push_back(program);
  all.insert(all.end(), args.begin(), args.end());
  // argv points into the strings of `all`, which must outlive the spawn call; posix_spawn needs
  // the closing null.
  std::vector<char *> argv;
  for (auto &a : all)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  // posix_spawn reports its error as the return value, not in errno.
  if (rc != 0)
    return {false, -1, program + ": " + systemReason(rc)};
  r.ok = true;
  r.pid = pid;
  return r;
}

} // namespace vdz::process
