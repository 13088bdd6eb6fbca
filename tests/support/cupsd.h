/*
 * Builds a throwaway cupsd. The constructor makes a scratch folder with one subfolder per spooler
 * area and writes cupsd.conf and cups-files.conf with every path inside it. It then spawns
 * /usr/sbin/cupsd, polls until its port accepts connections, and only then points the process's
 * client environment at it. addQueue and lpstat run the admin tools through runProgram, with
 * output captured in the scratch tmp folder, and the destructor stops the daemon and deletes the
 * folder.
 */
#pragma once
// A private print spooler for one test binary: cupsd on 127.0.0.1 and a free
// port, every folder it writes inside a scratch folder, queues that print to
// /dev/null. The client side (CUPS_SERVER, HOME, CUPS_SERVERROOT) points at
// it for the whole process, so start it before the first spooler call: the
// spooler library reads those once per thread.
#include "support/files.h"
#include "support/peer_process.h"
#include "support/program_run.h"
#include "support/scratch.h"

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace vdz::test {

class PrivateCupsd {
public:
  PrivateCupsd() {
    namespace fs = std::filesystem;
    base_ = vdz::testing::makeScratchFolder("vdz-cups");
    if (base_.empty())
      throw std::runtime_error("mkdtemp failed");
    // The backends run as the spooler's user, not as root: they must reach
    // the spool folder.
    ::chmod(base_.c_str(), 0755);
    // Each area is also made readable and searchable by all, since create_directories applies the
    // process umask.
    for (const char *d : {"root", "state", "cache", "spool", "tmp", "log", "home", "client"}) {
      fs::create_directories(base_ + "/" + d);
      ::chmod((base_ + "/" + d).c_str(), 0755);
    }
    // The port is picked before the config is written because the Listen line needs it.
    port = freePort();
    const std::string root = base_ + "/root";
    std::ofstream(root + "/cupsd.conf") << "Listen 127.0.0.1:" << port << "\n"
                                        << "LogLevel warn\nBrowsing No\nWebInterface No\n"
                                           "DefaultAuthType None\n"
                                           "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                           "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                           "  </Limit>\n</Policy>\n";
    std::ofstream files(root + "/cups-files.conf");
    // When the test runs as root, cupsd is told to use the lp user; otherwise it keeps the test's
    // own user.
    if (::geteuid() == 0)
      files << "User lp\n";
    files << "FileDevice Yes\n"
          << "ServerRoot " << root << "\n"
          << "StateDir " << base_ << "/state\n"
          << "CacheDir " << base_ << "/cache\n"
          << "RequestRoot " << base_ << "/spool\n"
          << "TempDir " << base_ << "/tmp\n"
          << "ErrorLog " << base_ << "/log/error_log\n"
          << "AccessLog " << base_ << "/log/access_log\n"
          << "PageLog " << base_ << "/log/page_log\n"
          << "Printcap " << base_ << "/printcap\n";
    // Closed here so the file is complete on disk before cupsd reads it.
    files.close();

    std::vector<std::string> args = {"/usr/sbin/cupsd", "-f", "-c", root + "/cupsd.conf", "-s",
                                     root + "/cups-files.conf"};
    std::vector<char *> argv;
    for (auto &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    // -f keeps cupsd in the foreground, so pid_ is the daemon itself and stopPeer can end it; argv
    // points into args, which stays alive across the call.
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start cupsd");
    // The client variables are set only after the port answers, so a throw here leaves the
    // environment untouched.
    if (!awaitPort())
      throw std::runtime_error("cupsd did not listen: " + vdz::testing::readAll(base_ + "/log/error_log"));

    ::setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    ::setenv("HOME", (base_ + "/home").c_str(), 1);
    ::setenv("CUPS_SERVERROOT", (base_ + "/client").c_str(), 1);
  }

  ~PrivateCupsd() {
    stopPeer(pid_);
    std::error_code ec;
    // The error_code overload keeps remove_all from throwing out of the destructor.
    std::filesystem::remove_all(base_, ec);
  }
  PrivateCupsd(const PrivateCupsd &) = delete;
  PrivateCupsd &operator=(const PrivateCupsd &) = delete;

  // A queue that prints to /dev/null; FALSE when lpadmin refused it.
  bool addQueue(const std::string &name) const {
    return run({"/usr/sbin/lpadmin", "-p", name, "-E", "-v", "file:///dev/null"}).status == 0;
  }
  // What `lpstat` prints for `args`, standard error joined.
  std::string lpstat(std::vector<std::string> args) const {
    args.insert(args.begin(), "/usr/bin/lpstat");
    return run(std::move(args)).out;
  }

  int port = 0;

private:
  vdz::testing::ProgramRun run(std::vector<std::string> args) const {
    return vdz::testing::runProgram(std::move(args), base_ + "/tmp/out.txt", true);
  }

  // Binding loopback with port 0 (a{} zeroes sin_port) makes the kernel pick a free port, which
  // getsockname reads back; the socket is then closed so cupsd can bind that port, and any failure
  // leaves p at 0 and throws.
  static int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int p = 0;
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
      p = ntohs(a.sin_port);
    if (s >= 0)
      ::close(s);
    if (p == 0)
      throw std::runtime_error("no free port");
    return p;
  }

  bool awaitPort() const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
      // A new socket for each try, since a failed connect leaves a socket unusable; at 50 ms apart
      // the 15 s limit allows about 300 tries.
      const int s = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool up = s >= 0 && ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
      if (s >= 0)
        ::close(s);
      if (up)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string base_;
  pid_t pid_ = -1;
};

} // namespace vdz::test
