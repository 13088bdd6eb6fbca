#pragma once
// A scripted network in place of the probe's ICMP echoes.
#include "shell/session/TCPIP.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vdz {

// A scripted network for tests of the probe's callers: names resolve and
// answer as set here, every other name gives no address.
class ProbeScript {
public:
  // `host` resolves to `dotted` and answers after `rttMs` milliseconds.
  void answers(const std::string &host, const std::string &dotted, std::uint32_t rttMs = 1);
  // `host` resolves to `dotted` and never answers.
  void silent(const std::string &host, const std::string &dotted);

  // errno with which the echo service refuses to open (0: it opens).
  int openError = 0;
  // Every host name the probes were asked to ping, in order.
  std::vector<std::string> pinged;

  std::unique_ptr<ProbeNetwork> makeNetwork();

private:
  struct Host {
    icmp::Address address;
    std::optional<std::uint32_t> rttMs;
  };
  friend class ScriptedProbeNetwork;
  std::map<std::string, Host> hosts_;
};

// Installs a script for every probe created within a scope.
class ScopedProbeScript : public ProbeScript {
public:
  ScopedProbeScript();
  ~ScopedProbeScript();
  ScopedProbeScript(const ScopedProbeScript &) = delete;
  ScopedProbeScript &operator=(const ScopedProbeScript &) = delete;
};

} // namespace vdz
