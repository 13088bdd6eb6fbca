/*
 * Lets a ProbeScript stand in for the probe's network. resolve records each name it is asked for
 * and remembers that name's scripted entry. The next echo then replies with that entry's round
 * trip, or times out. ScopedProbeScript installs the factory for its own lifetime and removes it
 * afterwards.
 */
#include "support/probe_script.h"

#include <chrono>

namespace vdz {

class ScriptedProbeNetwork : public ProbeNetwork {
public:
  explicit ScriptedProbeNetwork(ProbeScript &script) : script_(script) {}
  int openEcho() override { return script_.openError; }
  std::optional<icmp::Address> resolve(const std::string &host) override {
    script_.pinged.push_back(host);
    // echo ignores its arguments and answers for the host resolved last, so each echo needs a
    // resolve before it. An unknown or silent host times out.
    lastHost_ = script_.hosts_.find(host);
    if (lastHost_ == script_.hosts_.end())
      return std::nullopt;
    return lastHost_->second.address;
  }
  icmp::EchoResult echo(const icmp::Address &, const icmp::EchoRequest &) override {
    icmp::EchoResult r;
    if (lastHost_ == script_.hosts_.end() || !lastHost_->second.rttMs) {
      r.status = icmp::Status::Timeout;
      return r;
    }
    r.status = icmp::Status::Reply;
    r.roundTrip = std::chrono::milliseconds(*lastHost_->second.rttMs);
    return r;
  }

private:
  ProbeScript &script_;
  std::map<std::string, ProbeScript::Host>::const_iterator lastHost_ = script_.hosts_.end();
};

void ProbeScript::answers(const std::string &host, const std::string &dotted,
                          std::uint32_t rttMs) {
  hosts_[host] = {icmp::Address::fromDotted(dotted).value_or(icmp::Address{}), rttMs};
}

void ProbeScript::silent(const std::string &host, const std::string &dotted) {
  hosts_[host] = {icmp::Address::fromDotted(dotted).value_or(icmp::Address{}), std::nullopt};
}

std::unique_ptr<ProbeNetwork> ProbeScript::makeNetwork() {
  return std::make_unique<ScriptedProbeNetwork>(*this);
}

ScopedProbeScript::ScopedProbeScript() {
  setProbeNetworkFactory([this] { return makeNetwork(); });
}

ScopedProbeScript::~ScopedProbeScript() { setProbeNetworkFactory({}); }

} // namespace vdz
