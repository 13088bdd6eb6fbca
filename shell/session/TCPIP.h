#pragma once
// The network probe: one ICMP echo to a workstation's network name, so that
// the session register can tell whether another workstation is still on.
// Callers read RESPONSE(); only a workstation that answered gives a text
// beginning with "Reply from". The probe never shows a message.
#include "platform/icmp/icmp.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vdz {

// The network calls behind the probe; the real one works on platform/icmp,
// tests install a script.
class ProbeNetwork {
public:
  virtual ~ProbeNetwork() = default;
  // Opens the echo service: 0, or the errno that refused it.
  virtual int openEcho() = 0;
  virtual std::optional<icmp::Address> resolve(const std::string &host) = 0;
  virtual icmp::EchoResult echo(const icmp::Address &to, const icmp::EchoRequest &request) = 0;
};

using ProbeNetworkFactory = std::function<std::unique_ptr<ProbeNetwork>()>;
// The network each new probe gets; an empty factory restores the real one.
void setProbeNetworkFactory(ProbeNetworkFactory factory);
std::unique_ptr<ProbeNetwork> makeSocketProbeNetwork();

class TCPIP {
public:
  // Outcome codes of a failed ping (other failures carry an errno).
  static constexpr int kErrorResolving = -9;
  static constexpr int kTimeout = -10;
  static constexpr int kFailure = -11;

  TCPIP();
  ~TCPIP();
  TCPIP(const TCPIP &) = delete;
  TCPIP &operator=(const TCPIP &) = delete;

  // Nothing needs starting here; kept for callers that check it. TRUE
  // would mean failure.
  bool STARTWINSOCK();
  // One echo request to cHost (trailing and leading blanks ignored); the
  // outcome is read through RESPONSE() and errorCode().
  void PING(const std::string &cHost);
  const std::string &RESPONSE() const { return response_; }

  int errorCode() const { return errorCode_; }
  const std::string &lastError() const { return lastError_; }
  // Milliseconds of the last answered echo.
  std::uint32_t roundTrip() const { return roundTrip_; }

  std::uint32_t dataSize = 56;  // bytes of echo data
  std::uint32_t timeOut = 2000; // milliseconds to wait for the reply
  std::uint32_t timeToLive = 64;

private:
  void fail(std::string text, int code);
  void pingOnce(const std::string &host);

  std::unique_ptr<ProbeNetwork> net_;
  bool echoOpen_ = false;
  std::string response_;
  std::string lastError_;
  int errorCode_ = 0;
  std::uint32_t roundTrip_ = 0;
};

// The probe's own error log in the program folder ("KV3DBErrors.log").
std::string probeErrorLogPath();

} // namespace vdz
