#pragma once
#include "support/files.h"
#include "support/peer_process.h"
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
#include <thread>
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
  std::optional<long> failAfter;     // downloads end after N bytes and are answered 451
  std::optional<long> listShort;     // LIST shows each file N bytes shorter than it is
  std::optional<long> storeLimit;    // uploads fail for lack of space after N bytes
  bool storeSilent = false;          // uploads are stored whole and never answered 226
  std::optional<long> readLimit;     // matching uploads are read at about N bytes a second
  std::optional<int> refuseLogins;   // the first N logins are refused
  // Every LIST goes wrong: "drop" (150, then the connection drops), "abort"
  // (150, data connection closed, 426), "stall" (150, then silence), "550".
  std::optional<std::string> listFault;
  std::optional<int> trickle;        // matching downloads send about N bytes a second
  // Matching downloads send `bytes` at once, then nothing for `pause`, and
  // again until their end.
  struct Burst {
    long bytes;
    double pauseSeconds;
  };
  std::optional<Burst> burst;
  // Matching downloads send N bytes (0: none after the 150 reply), then
  // nothing, holding the connection open.
  std::optional<long> stallAfter;
  // Which downloads trickle, burst or stall, and which uploads are read
  // slowly (a glob on the name).
  std::string trickleMatch = "*";
  bool faultOnce = false; // truncateAfter, dropAfter and failAfter hit the first download only
  // SIZE is refused: the client learns a file's size only from the listing.
  bool refuseSize = false;
  // The first SIZE or RETR (`command`) of the server's run appends `text` to
  // the file it names before the server answers; nothing else grows.
  struct Append {
    std::string command;
    std::string text;
  };
  std::optional<Append> append;
};

// Options with a few members set, for tables of cases (an aggregate
// initialiser would have to name every member):
// withOptions([](FtpServerOptions &o) { o.dropAfter = 6000; }).
template <class Set> FtpServerOptions withOptions(Set set) {
  FtpServerOptions o;
  set(o);
  return o;
}

// The server's one account, when a test needs a given one.
struct FtpAccount {
  std::string user;
  std::string password;
};

class FtpTestServer {
public:
  explicit FtpTestServer(const FtpServerOptions &opt = {}, const std::optional<FtpAccount> &account = {}) {
    namespace fs = std::filesystem;
    base_ = vdz::testing::makeScratchFolder("vdz-ftp");
    if (base_.empty())
      throw std::runtime_error("mkdtemp failed");
    root = base_ + "/remote/";
    local = base_ + "/local/";
    fs::create_directories(root);
    fs::create_directories(local);
    eventsFile_ = base_ + "/events.txt";
    std::mt19937_64 rng(std::random_device{}());
    user = account ? account->user : "term";
    password = account ? account->password : "pw" + std::to_string(rng() % 1000000000ULL);

    std::vector<std::string> args = {"/usr/bin/python3",
                                     std::string(VDZ_SOURCE_DIR) + "/tests/fixtures/ftp/ftp_server.py",
                                     "--root", root, "--user", user, "--password", password,
                                     "--events", eventsFile_};
    if (opt.truncateAfter)
      args.insert(args.end(), {"--truncate-after", std::to_string(*opt.truncateAfter)});
    if (opt.dropAfter)
      args.insert(args.end(), {"--drop-after", std::to_string(*opt.dropAfter)});
    if (opt.failAfter)
      args.insert(args.end(), {"--fail-after", std::to_string(*opt.failAfter)});
    if (opt.listShort)
      args.insert(args.end(), {"--list-short", std::to_string(*opt.listShort)});
    if (opt.storeLimit)
      args.insert(args.end(), {"--store-limit", std::to_string(*opt.storeLimit)});
    if (opt.readLimit)
      args.insert(args.end(), {"--read-limit", std::to_string(*opt.readLimit)});
    if (opt.refuseLogins)
      args.insert(args.end(), {"--refuse-logins", std::to_string(*opt.refuseLogins)});
    if (opt.listFault)
      args.insert(args.end(), {"--list-fault", *opt.listFault});
    if (opt.trickle)
      args.insert(args.end(), {"--trickle", std::to_string(*opt.trickle)});
    if (opt.burst) {
      std::ostringstream burst;
      burst << opt.burst->bytes << "," << opt.burst->pauseSeconds;
      args.insert(args.end(), {"--burst", burst.str()});
    }
    if (opt.stallAfter)
      args.insert(args.end(), {"--stall-after", std::to_string(*opt.stallAfter)});
    if (opt.faultOnce)
      args.emplace_back("--fault-once");
    if (opt.refuseSize)
      args.emplace_back("--refuse-size");
    if (opt.storeSilent)
      args.emplace_back("--store-silent");
    if (opt.append)
      args.insert(args.end(), {"--append-on", opt.append->command + "," + opt.append->text});
    if (opt.trickle || opt.burst || opt.stallAfter || opt.readLimit)
      args.insert(args.end(), {"--trickle-match", opt.trickleMatch});
    const PeerProcess peer = startPeer(std::move(args), "the FTP server");
    pid_ = peer.pid;
    port = peer.port;
  }

  ~FtpTestServer() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  FtpTestServer(const FtpTestServer &) = delete;
  FtpTestServer &operator=(const FtpTestServer &) = delete;

  void stop() { stopPeer(pid_); }

  // Lines the server wrote: "connect", "login <user>", "login refused <user>",
  // "sent <file name>" (a download that went out whole), "deleted <file name>",
  // "list <fault>" (a LIST answered with the fault).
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

  // The server logs its events as it gets to them: wait up to `ms` for at
  // least `atLeast` of them, then answer the count.
  int awaitCount(const std::string &event, int atLeast, int ms = 3000) const {
    for (int waited = 0; waited < ms; waited += 20) {
      if (count(event) >= atLeast)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return count(event);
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
