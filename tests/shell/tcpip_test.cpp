/*
 * Tests the TCPIP probe's PING, mostly against a scripted network and in two tests against the
 * real one. ProbeTest points DIRPROG at a scratch folder for each test and restores it afterwards.
 * useFake installs a factory that gives each TCPIP a FakeNetwork bound to the fixture's Script.
 * Each test fills the Script, calls PING and checks RESPONSE, errorCode, lastError and the echo
 * requests the fake collected. The last test drives the probe through ScopedProbeScript, which
 * maps host names to answers or silence.
 */
#include "shell/session/TCPIP.h"

#include "platform/clock.h"
#include "shell/services/Globals.h"
#include "support/files.h"
#include "support/fixed_clock.h"
#include "support/probe_script.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

namespace vdz {
namespace {

namespace fs = std::filesystem;

// A network whose answers a test sets, keeping the requests it was given.
class FakeNetwork : public ProbeNetwork {
public:
  // The fake holds this by reference, so a change made between two PINGs reaches a probe that
  // already exists, as SuccessAfterFailureClearsTheError relies on.
  struct Script {
    int openError = 0;
    std::optional<icmp::Address> address = icmp::Address::fromDotted("192.0.2.7");
    icmp::EchoResult result;
    std::vector<icmp::EchoRequest> requests;
  };
  explicit FakeNetwork(Script &s) : s_(s) {}
  // A nonzero value is read as an errno; EchoServiceRefusedFailsEveryPing sets EPERM to make each
  // PING fail with it.
  int openEcho() override { return s_.openError; }
  std::optional<icmp::Address> resolve(const std::string &) override { return s_.address; }
  icmp::EchoResult echo(const icmp::Address &, const icmp::EchoRequest &r) override {
    s_.requests.push_back(r);
    return s_.result;
  }

private:
  // Refers to the fixture's script_, so a fake must not outlive its fixture; TearDown clears the
  // factory for that reason.
  Script &s_;
};

class ProbeTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = vdz::testing::makeScratchFolder("vdz-probe");
    ASSERT_FALSE(dir_.empty());
    savedProg_ = G().DIRPROG;
    G().DIRPROG = dir_.string() + "/";
  }
  void TearDown() override {
    // An empty factory brings back the default network, which the loopback and real-name tests use
    // because they never call useFake.
    setProbeNetworkFactory({});
    G().DIRPROG = savedProg_;
    fs::remove_all(dir_);
  }
  void useFake() {
    setProbeNetworkFactory([this] { return std::make_unique<FakeNetwork>(script_); });
  }
  std::string readLog() { return vdz::testing::readAll(probeErrorLogPath()); }

  FakeNetwork::Script script_;
  fs::path dir_;
  std::string savedProg_;
};

// Builds the EchoResult the fake returns, with no error number and a zero round trip unless given.
icmp::EchoResult echoResult(icmp::Status status, int error = 0,
                            std::chrono::microseconds rtt = {}) {
  icmp::EchoResult r;
  r.status = status;
  r.error = error;
  r.roundTrip = rtt;
  return r;
}

// The reported milliseconds are truncated: 400 us gives 0 and 1999900 us gives 1999. A timeout and
// a failed send both give -10, while an error reply and a system error without a number give -11.
// A system error with a number gives strerror and that number.
TEST_F(ProbeTest, OutcomesOfAPing) {
  using S = icmp::Status;
  using namespace std::chrono_literals;
  struct Case {
    const char *what;
    icmp::EchoResult result;
    std::string response;
    int code;
  } cases[] = {
      {"answer in 3 ms", echoResult(S::Reply, 0, 3ms), "Reply from 192.0.2.7: time =3 ms", 0},
      {"answer under 1 ms", echoResult(S::Reply, 0, 400us), "Reply from 192.0.2.7: time =0 ms",
       0},
      {"answer in 1999.9 ms", echoResult(S::Reply, 0, 1999900us),
       "Reply from 192.0.2.7: time =1999 ms", 0},
      {"no answer", echoResult(S::Timeout), "Timeout", -10},
      {"no route", echoResult(S::SendFailed, ENETUNREACH), "Timeout", -10},
      {"unreachable answered", echoResult(S::ErrorReply), "Failure ...", -11},
      {"system error", echoResult(S::SystemError, ENOBUFS), std::strerror(ENOBUFS), ENOBUFS},
      {"system error without a number", echoResult(S::SystemError, 0), "Failure ...", -11},
      {"socket refused", echoResult(S::NoSocket, EPERM), "Unable to Create File Handle", EPERM},
  };
  useFake();
  for (const auto &c : cases) {
    script_.result = c.result;
    TCPIP probe;
    // A fresh probe has an empty response before any PING.
    EXPECT_EQ(probe.RESPONSE(), "") << c.what;
    probe.PING("PC2");
    EXPECT_EQ(probe.RESPONSE(), c.response) << c.what;
    EXPECT_EQ(probe.errorCode(), c.code) << c.what;
    // lastError repeats the response only for a failure and is empty after a reply.
    EXPECT_EQ(probe.lastError(), c.code == 0 ? "" : c.response) << c.what;
  }
}

TEST_F(ProbeTest, NameWithoutUsableAddress) {
  useFake();
  for (auto address : {std::optional<icmp::Address>{}, icmp::Address::fromDotted("0.0.0.0")}) {
    script_.address = address;
    TCPIP probe;
    probe.PING("PC2");
    EXPECT_EQ(probe.RESPONSE(), "Error resolving IP");
    EXPECT_EQ(probe.errorCode(), TCPIP::kErrorResolving);
  }
  EXPECT_TRUE(script_.requests.empty()) << "no echo goes out without an address";
}

TEST_F(ProbeTest, EchoRequestCarriesTheProbeSettings) {
  useFake();
  script_.result = echoResult(icmp::Status::Reply);
  TCPIP probe;
  // The first PING carries the defaults: a 2000 ms timeout, TTL 64 and a 56-byte payload; the
  // fields set afterwards apply only to the next PING.
  probe.PING("PC2");
  probe.timeOut = 500;
  probe.dataSize = 10;
  probe.timeToLive = 300; // sent as one byte: the largest it can hold
  probe.PING("PC2");
  ASSERT_EQ(script_.requests.size(), 2u);
  EXPECT_EQ(script_.requests[0].timeout, std::chrono::milliseconds(2000));
  EXPECT_EQ(script_.requests[0].ttl, 64);
  EXPECT_EQ(script_.requests[0].payload.size(), 56u);
  EXPECT_EQ(script_.requests[0].payload.back(), ' ') << "padded with blanks";
  EXPECT_EQ(script_.requests[1].timeout, std::chrono::milliseconds(500));
  EXPECT_EQ(script_.requests[1].payload.size(), 10u);
  EXPECT_EQ(script_.requests[1].ttl, 255);
}

TEST_F(ProbeTest, SuccessAfterFailureClearsTheError) {
  useFake();
  TCPIP probe;
  script_.result = echoResult(icmp::Status::Timeout);
  probe.PING("PC2");
  ASSERT_EQ(probe.errorCode(), TCPIP::kTimeout);
  script_.result = echoResult(icmp::Status::Reply, 0, std::chrono::milliseconds(12));
  probe.PING("PC2");
  EXPECT_EQ(probe.RESPONSE(), "Reply from 192.0.2.7: time =12 ms");
  EXPECT_EQ(probe.errorCode(), 0);
  EXPECT_EQ(probe.lastError(), "");
  // roundTrip keeps the last reply's milliseconds as an unsigned value.
  EXPECT_EQ(probe.roundTrip(), 12u);
}

TEST_F(ProbeTest, EchoServiceRefusedFailsEveryPing) {
  useFake();
  script_.openError = EPERM;
  TCPIP probe;
  // The open failure is already known at construction, before any PING.
  EXPECT_EQ(probe.lastError(), "Unable to Create File Handle");
  for (int i = 0; i < 2; ++i) {
    probe.PING("PC2");
    EXPECT_EQ(probe.RESPONSE(), "Unable to Create File Handle");
    EXPECT_EQ(probe.errorCode(), EPERM);
  }
  // A refused echo service sends no request at all.
  EXPECT_TRUE(script_.requests.empty());
  // A name that resolves to nothing is still told as such.
  script_.address.reset();
  probe.PING("PC2");
  EXPECT_EQ(probe.RESPONSE(), "Error resolving IP");
  EXPECT_FALSE(fs::exists(probeErrorLogPath())) << "a refusal is no unexpected error";
}

TEST_F(ProbeTest, UnexpectedErrorAtCreationIsLogged) {
  // The fixed clock supplies the date 05/03/24 in the log entry below.
  clock::ScopedFixedClock at({Date::fromYmd(2024, 3, 5), 10, 0, 0});
  setProbeNetworkFactory([]() -> std::unique_ptr<ProbeNetwork> {
    // The log writes the newline as a backslash and an n, and writes the UTF-8 è as the single
    // byte E8.
    throw std::runtime_error("rete\nnon disponibile \xC3\xA8");
  });
  {
    TCPIP probe;
    probe.PING("PC2");
    EXPECT_EQ(probe.RESPONSE().rfind("Reply from", 0), std::string::npos);
  }
  { TCPIP again; }
  const std::string entry = "05/03/24 Unexpected Error Recorded\r\n"
                            "Entity: TCPIP:INIT\r\n"
                            "        rete\\nnon disponibile \xE8\r\n";
  EXPECT_EQ(readLog(), entry + entry);
}

// The real network, loopback only.
TEST_F(ProbeTest, LoopbackAnswersOrTheMachineRefusesIcmp) {
  TCPIP probe;
  // Blanks around the name are ignored.
  probe.PING("  127.0.0.1  ");
  if (probe.errorCode() == 0) {
    EXPECT_TRUE(std::regex_match(probe.RESPONSE(),
                                 std::regex(R"(Reply from 127\.0\.0\.1: time =[0-9]+ ms)")))
        << probe.RESPONSE();
  } else {
    // Neither an ICMP datagram socket nor a raw one is allowed here.
    EXPECT_EQ(probe.RESPONSE(), "Unable to Create File Handle");
    // Which of the two errors the refused socket gives depends on the machine.
    EXPECT_TRUE(probe.errorCode() == EPERM || probe.errorCode() == EACCES) << probe.errorCode();
  }
}

TEST_F(ProbeTest, UnresolvableNameOnTheRealNetwork) {
  TCPIP probe;
  // Empty and blank names fail in the same way as a name that cannot be resolved.
  for (const char *name : {"nonexistent.invalid", "", "   "}) {
    probe.PING(name);
    EXPECT_EQ(probe.RESPONSE(), "Error resolving IP") << "'" << name << "'";
    EXPECT_EQ(probe.errorCode(), -9);
  }
}

TEST_F(ProbeTest, ScriptForTheProbesCallers) {
  std::vector<std::string> responses;
  {
    ScopedProbeScript script;
    // PC2 answers in 3 ms and PC3 stays silent, which gives Timeout. PC4 has no entry and fails to
    // resolve, and "PC2 " is trimmed before it is recorded in pinged.
    script.answers("PC2", "192.0.2.2", 3);
    script.silent("PC3", "192.0.2.3");
    TCPIP probe;
    for (const char *host : {"PC2", "PC3", "PC4", "PC2 "}) {
      probe.PING(host);
      responses.push_back(probe.RESPONSE());
    }
    EXPECT_EQ(script.pinged, (std::vector<std::string>{"PC2", "PC3", "PC4", "PC2"}));
  }
  EXPECT_EQ(responses, (std::vector<std::string>{"Reply from 192.0.2.2: time =3 ms", "Timeout",
                                                 "Error resolving IP",
                                                 "Reply from 192.0.2.2: time =3 ms"}));
  ScopedProbeScript refusing;
  refusing.answers("PC2", "192.0.2.2");
  // The open error overrides the scripted answer, so even PC2 is refused.
  refusing.openError = EACCES;
  TCPIP probe;
  probe.PING("PC2");
  EXPECT_EQ(probe.RESPONSE(), "Unable to Create File Handle");
}

} // namespace
} // namespace vdz
