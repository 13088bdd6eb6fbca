/*
 * Implements the network probe behind TCPIP. Each probe takes its ProbeNetwork from an installable
 * factory, or the socket-based one when none is set, and opens the echo service once in its
 * constructor; a failure there is remembered, not thrown. PING then resolves the host, sends one
 * echo and turns every outcome, including exceptions, into a response text and an error code.
 * Construction errors go to a log file in the program folder.
 */
#include "shell/session/TCPIP.h"

#include "platform/clock.h"
#include "platform/fsutil.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>

namespace vdz {
namespace {

// What the echo data says: anyone capturing the packets sees who sent them.
constexpr const char *kEchoText = "vudadoze - verifica postazione";

class SocketProbeNetwork : public ProbeNetwork {
public:
  int openEcho() override {
    pinger_ = std::make_unique<icmp::Pinger>();
    return pinger_->isOpen() ? 0 : pinger_->openError();
  }
  std::optional<icmp::Address> resolve(const std::string &host) override {
    return icmp::resolveIPv4(host);
  }
  icmp::EchoResult echo(const icmp::Address &to, const icmp::EchoRequest &request) override {
    // A network whose openEcho was never called answers NoSocket instead of failing.
    if (!pinger_) {
      icmp::EchoResult r;
      r.status = icmp::Status::NoSocket;
      return r;
    }
    return pinger_->echo(to, request);
  }

private:
  std::unique_ptr<icmp::Pinger> pinger_;
};

ProbeNetworkFactory &currentFactory() {
  // Function-local static: empty until setProbeNetworkFactory installs one, shared by every later
  // probe.
  static ProbeNetworkFactory factory;
  return factory;
}

std::unique_ptr<ProbeNetwork> makeNetwork() {
  if (currentFactory())
    return currentFactory()();
  return makeSocketProbeNetwork();
}

void appendLines(const std::string &path, const std::vector<std::string> &lines) {
  std::string out;
  for (const auto &line : lines)
    out += textcodec::fromUtf8(textcodec::escapeControls(line)) + "\r\n";
  if (fsutil::appendFile(path, out))
    return;
  // The probe has no window to tell; standard error is the last resort.
  std::fprintf(stderr, "Impossibile scrivere %s\n", path.c_str());
}

void logUnexpected(const std::string &description) {
  appendLines(probeErrorLogPath(), {clock::today().text() + " Unexpected Error Recorded",
                                    "Entity: TCPIP:INIT", std::string(8, ' ') + description});
}

std::string systemText(int code) {
  char buf[256] = {};
  // The GNU strerror_r returns its text, which need not be in buf.
  const char *text = strerror_r(code, buf, sizeof buf);
  // A null text yields an empty string, never a crash on construction.
  return text ? text : "";
}

} // namespace

void setProbeNetworkFactory(ProbeNetworkFactory factory) { currentFactory() = std::move(factory); }

std::unique_ptr<ProbeNetwork> makeSocketProbeNetwork() {
  return std::make_unique<SocketProbeNetwork>();
}

std::string probeErrorLogPath() { return G().DIRPROG + "KV3DBErrors.log"; }

TCPIP::TCPIP() {
  try {
    if (STARTWINSOCK())
      return;
    // With no network installed, net_ stays null and every later PING reports "Error resolving
    // IP".
    net_ = makeNetwork();
    if (!net_)
      throw std::runtime_error("nessun servizio di rete");
    // The refusing errno is kept so that each later ping can report the same cause.
    if (const int refused = net_->openEcho(); refused != 0) {
      errorCode_ = refused;
      lastError_ = "Unable to Create File Handle";
      return;
    }
    echoOpen_ = true;
  } catch (const std::exception &e) {
    logUnexpected(e.what());
  } catch (...) {
    logUnexpected("unknown error");
  }
}

TCPIP::~TCPIP() = default;

bool TCPIP::STARTWINSOCK() { return false; }

void TCPIP::fail(std::string text, int code) {
  lastError_ = std::move(text);
  // Setting the response to the error text guarantees a failed ping never reads as "Reply from".
  response_ = lastError_;
  errorCode_ = code;
}

void TCPIP::PING(const std::string &cHost) {
  try {
    pingOnce(AllTrim(cHost));
  } catch (const std::system_error &e) {
    const int code = e.code().value();
    // A system_error with a zero or negative code has no system text, so the generic failure is
    // used.
    fail(code > 0 ? systemText(code) : "Failure ...", code);
  } catch (...) {
    fail("Failure ...", kFailure);
  }
}

void TCPIP::pingOnce(const std::string &host) {
  std::optional<icmp::Address> address;
  if (net_)
    address = net_->resolve(host);
  // An all-zero address is treated as unresolved.
  if (!address || address->networkOrder == 0) {
    fail("Error resolving IP", kErrorResolving);
    return;
  }

  // A probe whose echo service never opened fails every ping the same way.
  if (!echoOpen_) {
    if (errorCode_ > 0)
      fail("Unable to Create File Handle", errorCode_);
    else
      fail("Failure ...", kFailure);
    return;
  }

  // Cleared only once the echo can really be sent, so earlier failures keep their codes.
  lastError_.clear();
  response_.clear();
  errorCode_ = 0;

  icmp::EchoRequest request;
  request.timeout = std::chrono::milliseconds(timeOut);
  // Clamped to one byte: a timeToLive of 300 is sent as 255.
  request.ttl = static_cast<std::uint8_t>(timeToLive > 255 ? 255 : timeToLive);
  // The fixed text is padded to dataSize characters, 56 by default.
  request.payload = PadR(kEchoText, dataSize);

  const icmp::EchoResult result = net_->echo(*address, request);
  switch (result.status) {
  case icmp::Status::Reply:
    // The duration's count divided by 1000 and truncated: 1500 gives 1.
    roundTrip_ = static_cast<std::uint32_t>(result.roundTrip.count() / 1000);
    response_ = "Reply from " + address->dotted() + ": time =" + std::to_string(roundTrip_) + " ms";
    return;
  case icmp::Status::Timeout:
  // A send that failed is reported the same as no answer.
  case icmp::Status::SendFailed:
    fail("Timeout", kTimeout);
    return;
  case icmp::Status::ErrorReply:
    fail("Failure ...", kFailure);
    return;
  case icmp::Status::NoSocket:
    fail("Unable to Create File Handle", result.error > 0 ? result.error : kFailure);
    return;
  case icmp::Status::SystemError:
    if (result.error > 0)
      fail(systemText(result.error), result.error);
    else
      fail("Failure ...", kFailure);
    return;
  }
}

} // namespace vdz
