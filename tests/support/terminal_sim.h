#pragma once
// Starts the loopback clock terminal of tests/fixtures/terminal for one test,
// scripted by the test: TCP and UDP on 127.0.0.1, a port chosen by the
// system. See terminal_sim.py for what the script means.
#include "support/peer_process.h"
#include "support/scratch.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vdz::test {

struct TerminalScript {
  // One command's reply in place of the usual one.
  struct Reply {
    std::string status = "A";
    std::string data;
    bool silent = false;
    bool close = false;
    // The first half of the usual reply, or a reply of "A" and this many
    // digits without terminator; then the connection is closed (`close`)
    // or the terminal falls silent.
    bool partial = false;
    long long endless = 0;
    // Bytes that are no frame (no STX, no address), ended by the
    // framing's terminator.
    bool garbage = false;

    static Reply answer(std::string status, std::string data = {}) { return {std::move(status), std::move(data)}; }
    static Reply silence() { return {"", "", true, false}; }
    static Reply closing() { return {"", "", false, true}; }
    static Reply cutShort(bool thenClose) { return {"", "", false, thenClose, true}; }
    static Reply unending(long long bytes, bool thenClose) { return {"", "", false, thenClose, false, bytes}; }
    static Reply garbled() { return {"", "", false, false, false, 0, true}; }
  };

  std::string address = "7";
  std::string mode = "1";
  std::string login = "Pàss-9";
  std::vector<std::string> records;
  std::optional<long long> announce;
  long long free = 500;
  long long total = 1000;
  std::string date; // "": the terminal's own today
  std::string time; // "": its own time
  // "LI", "RN", "RG", "RH", "RC", "NRFREE", "NRTOTAL", "DATE", "TIME", or
  // "RG#2" for the second "RG" only (counted over the terminal's life, so
  // a later connection does not meet it again).
  std::map<std::string, Reply> replies;
  bool split = false;
  // A reply over TCP holding this text is sent up to its end, the rest
  // cutDelayMs later.
  std::string cutAfter;
  int cutDelayMs = 0;
  // The records are a memory that "RH" empties (see terminal_sim.py).
  bool confirm = false;
  // Frame-mode "1" replies end with a bare ETX.
  bool unsummed = false;
  std::string trail;
  std::string watch; // the file whose size each "RH" logs
  std::string frames; // the file where each request frame is written in hexadecimal
};

class TerminalSimulator {
public:
  explicit TerminalSimulator(const TerminalScript &script) {
    base_ = vdz::testing::makeScratchFolder("vdz-term");
    if (base_.empty())
      throw std::runtime_error("mkdtemp failed");
    log_ = base_ + "/commands.txt";
    const std::string scriptPath = base_ + "/script.json";
    std::ofstream(scriptPath, std::ios::binary) << json(script);

    const PeerProcess peer = startPeer({"/usr/bin/python3",
                                        std::string(VDZ_SOURCE_DIR) + "/tests/fixtures/terminal/terminal_sim.py",
                                        "--script", scriptPath},
                                       "the terminal simulator");
    pid_ = peer.pid;
    port = peer.port;
  }

  ~TerminalSimulator() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  TerminalSimulator(const TerminalSimulator &) = delete;
  TerminalSimulator &operator=(const TerminalSimulator &) = delete;

  // Ends the terminal at once, as a power cut would.
  void kill() { stop(SIGKILL); }

  // The commands received so far, one a line. The logout has no reply, so
  // it may still be on its way: with `untilLogout` the log is read again
  // until its last line is "LO" or a few seconds have passed.
  std::vector<std::string> commands(bool untilLogout = true) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      std::vector<std::string> out;
      std::ifstream in(log_);
      for (std::string l; std::getline(in, l);)
        out.push_back(l);
      if (!untilLogout || (!out.empty() && out.back() == "LO") || std::chrono::steady_clock::now() > until)
        return out;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  int port = 0;

private:
  void stop(int sig = SIGTERM) { stopPeer(pid_, sig); }

  static std::string quote(const std::string &s) {
    std::string out = "\"";
    for (const char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += ch;
      } else if (c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      } else {
        out += ch;
      }
    }
    return out + "\"";
  }

  std::string json(const TerminalScript &s) const {
    std::ostringstream o;
    o << "{\"address\":" << quote(s.address) << ",\"mode\":" << quote(s.mode) << ",\"login\":" << quote(s.login)
      << ",\"free\":" << s.free << ",\"total\":" << s.total << ",\"split\":" << (s.split ? "true" : "false")
      << ",\"trail\":" << quote(s.trail) << ",\"log\":" << quote(log_)
      << ",\"cut_after\":" << quote(s.cutAfter) << ",\"cut_delay_ms\":" << s.cutDelayMs
      << ",\"confirm\":" << (s.confirm ? "true" : "false") << ",\"unsummed\":" << (s.unsummed ? "true" : "false");
    if (s.announce)
      o << ",\"announce\":" << *s.announce;
    if (!s.date.empty())
      o << ",\"date\":" << quote(s.date);
    if (!s.time.empty())
      o << ",\"time\":" << quote(s.time);
    if (!s.watch.empty())
      o << ",\"watch\":" << quote(s.watch);
    if (!s.frames.empty())
      o << ",\"frames\":" << quote(s.frames);
    o << ",\"records\":[";
    for (size_t i = 0; i < s.records.size(); ++i)
      o << (i ? "," : "") << quote(s.records[i]);
    o << "],\"replies\":{";
    bool first = true;
    for (const auto &[key, r] : s.replies) {
      o << (first ? "" : ",") << quote(key) << ":{";
      first = false;
      if (r.partial || r.endless > 0)
        o << (r.partial ? std::string("\"partial\":true") : "\"long\":" + std::to_string(r.endless))
          << ",\"then\":" << (r.close ? "\"close\"" : "\"silent\"");
      else if (r.silent)
        o << "\"silent\":true";
      else if (r.garbage)
        o << "\"garbage\":true";
      else if (r.close)
        o << "\"close\":true";
      else
        o << "\"status\":" << quote(r.status) << ",\"data\":" << quote(r.data);
      o << "}";
    }
    o << "}}";
    return o.str();
  }

  pid_t pid_ = -1;
  std::string base_;
  std::string log_;
};

} // namespace vdz::test
