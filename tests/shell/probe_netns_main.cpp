// Pings each host named on the command line with the real probe and prints
// one line per host: host, response, error code and milliseconds taken,
// separated by "|". Driven by probe_netns_test.sh inside network namespaces.
#include "shell/session/TCPIP.h"

#include <chrono>
#include <cstdio>

int main(int argc, char **argv) {
  vdz::TCPIP probe;
  for (int i = 1; i < argc; ++i) {
    const auto start = std::chrono::steady_clock::now();
    probe.PING(argv[i]);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    std::printf("%s|%s|%d|%lld\n", argv[i], probe.RESPONSE().c_str(), probe.errorCode(),
                static_cast<long long>(ms));
  }
  return 0;
}
