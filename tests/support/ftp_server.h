#pragma once
#include "support/files.h"
#include "support/scratch.h"
// Starts the loopback FTP server of tests/fixtures/ftp for one test: a fresh
// folder, a user with a password of its own, a port chosen by the system.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace vdz::test {

struct FtpServerOptions {
  std::optional<long> truncateAfter; // downloads end cleanly after N bytes
  std::optional<long> dropAfter;     // downloads drop the connection after N bytes
  std::optional<long> storeLimit;    // uploads fail for lack of space after N bytes
};

class FtpTestServer {
public:
  explicit FtpTestServer(const FtpServerOptions &opt = {}) {
    namespace fs = std::filesystem;
    base_ = vdz::testing::makeScratchFolder("vdz-ftp");
    if (base_.empty())
      throw std::runtime_error("mkdtemp failed");
    root = base_ + "/remote/";
    local = base_ + "/local/";
    fs::create_directories(root);
    fs::create_directories(local);
    eventsFile_ = base_ + "/events.txt";
    user = "term";
    std::mt19937_64 rng(std::random_device{}());
    password = "pw" + std::to_string(rng() % 1000000000ULL);

    std::vector<std::string> args = {"/usr/bin/python3",
                                     std::string(VDZ_SOURCE_DIR) + "/tests/fixtures/ftp/ftp_server.py",
                                     "--root", root, "--user", user, "--password", password,
                                     "--events", eventsFile_};
    if (opt.truncateAfter)
      args.insert(args.end(), {"--truncate-after", std::to_string(*opt.truncateAfter)});
    if (opt.dropAfter)
      args.insert(args.end(), {"--drop-after", std::to_string(*opt.dropAfter)});
    if (opt.storeLimit)
      args.insert(args.end(), {"--store-limit", std::to_string(*opt.storeLimit)});
    std::vector<char *> argv;
    for (auto &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0)
      throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      throw std::runtime_error("cannot start the FTP server");
    }
    std::string line;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 200) > 0) {
        char buf[64];
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0)
          break;
        line.append(buf, static_cast<std::size_t>(n));
      }
    }
    close(fds[0]);
    if (line.rfind("PORT ", 0) != 0) {
      stop();
      throw std::runtime_error("the FTP server did not start: " + line);
    }
    port = std::atoi(line.c_str() + 5);
  }

  ~FtpTestServer() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  FtpTestServer(const FtpTestServer &) = delete;
  FtpTestServer &operator=(const FtpTestServer &) = delete;

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  // Lines the server wrote: "connect", "login <user>", "login refused <user>".
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    std::ifstream in(eventsFile_);
    for (std::string l; std::getline(in, l);)
      out.push_back(l);
    return out;
  }
  int count(const std::string &event) const {
    int n = 0;
    for (const auto &e : events())
      n += e == event;
    return n;
  }

  static void write(const std::string &path, const std::string &content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string read(const std::string &path) { return vdz::testing::readAll(path); }
  static std::string bytes(std::size_t n, unsigned seed = 7) {
    std::string s(n, '\0');
    std::mt19937 rng(seed);
    for (auto &c : s)
      c = static_cast<char>(rng() & 0xff);
    return s;
  }

  int port = 0;
  std::string root;  // the server's folder, "/" on the server
  std::string local; // a folder for the client's files
  std::string user;
  std::string password;

private:
  pid_t pid_ = -1;
  std::string base_;
  std::string eventsFile_;
};

} // namespace vdz::test
