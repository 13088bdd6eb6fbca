#pragma once
// Starting and stopping a test peer (a loopback server in a script of
// tests/fixtures) that says "PORT <n>" on its first line once it listens.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace vdz::test {

struct PeerProcess {
  pid_t pid = -1;
  int port = 0;
};

// Ends the peer with `sig` and collects it; nothing when it is not running.
inline void stopPeer(pid_t &pid, int sig = SIGTERM) {
  if (pid > 0) {
    ::kill(pid, sig);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
  }
}

// Starts `args` (the program first) and waits for its port; throws, naming
// `what`, when it does not start or says no port within 15 seconds.
inline PeerProcess startPeer(std::vector<std::string> args, const std::string &what) {
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (::pipe(fds) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addclose(&fa, fds[1]);
  PeerProcess peer;
  const int rc = posix_spawn(&peer.pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start " + what);
  }
  std::string line;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 200) > 0) {
      char buf[64];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0)
        break;
      line.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fds[0]);
  if (line.rfind("PORT ", 0) != 0) {
    stopPeer(peer.pid);
    throw std::runtime_error(what + " did not start: " + line);
  }
  peer.port = std::atoi(line.c_str() + 5);
  return peer;
}

} // namespace vdz::test
