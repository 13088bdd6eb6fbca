// The low-speed bound of downloads, on a clock of its own: the installation's
// figures (1,024 bytes a second over 30 s) against bursts, trickles and
// steady transfers, and a random model against a count of every byte.
#include "platform/ftp/rate_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vdz::ftp {
namespace {

using std::chrono::milliseconds;
using Clock = RateWindow::Clock;

const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours(1);

// Runs a transfer for `length`, checked every 100 ms as the session does
// (at least every 200 ms): `bytesAt(ms)` is what arrives at that moment.
// Answers when it was stopped, if it was.
std::optional<milliseconds> stopped(const std::function<long(long)> &bytesAt, milliseconds length) {
  RateWindow w(1024, std::chrono::seconds(30));
  w.start(kStart);
  for (long ms = 0; ms <= length.count(); ms += 100) {
    const Clock::time_point now = kStart + milliseconds(ms);
    if (const long n = bytesAt(ms); n > 0)
      w.received(now, static_cast<std::size_t>(n));
    if (w.tooSlow(now))
      return milliseconds(ms);
  }
  return std::nullopt;
}

TEST(RateWindow, TheInstallationsBoundAgainstBurstsTricklesAndSteadyTransfers) {
  const auto every = [](long periodMs, long bytes) {
    return [=](long ms) { return ms % periodMs == 0 ? bytes : 0L; };
  };
  const struct {
    const char *what;
    std::function<long(long)> bytesAt;
    std::optional<milliseconds> from, to; // when it must stop; none: never
  } cases[] = {
      {"8,000 bytes every 25 s (320 a second)", every(25000, 8000), milliseconds(30000), milliseconds(30000)},
      {"2 bytes a second", every(1000, 2), milliseconds(30000), milliseconds(30000)},
      {"nothing after the server's acceptance", every(1000, 0), milliseconds(30000), milliseconds(30000)},
      {"a steady 1,000 bytes a second", every(100, 100), milliseconds(30000), milliseconds(30000)},
      {"a steady 2,048 bytes a second", every(100, 205), std::nullopt, std::nullopt},
      {"a steady 1,100 bytes a second", every(100, 110), std::nullopt, std::nullopt},
      {"40,000 bytes every 25 s (1,600 a second)", every(25000, 40000), std::nullopt, std::nullopt},
      {"2,048 bytes a second for a minute, then nothing",
       [](long ms) { return ms < 60000 && ms % 100 == 0 ? 205L : 0L; }, milliseconds(60000), milliseconds(90000)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<milliseconds> at = stopped(c.bytesAt, std::chrono::minutes(10));
    ASSERT_EQ(at.has_value(), c.from.has_value());
    if (at) {
      EXPECT_GE(*at, *c.from);
      EXPECT_LE(*at, *c.to);
    }
  }
}

// Whatever arrives, at any check: a window that brought limit × window is
// never cut, and one that is not cut brought it at most one mark's span
// (250 ms) earlier; nothing is cut before a whole window has passed.
TEST(RateWindow, RandomArrivalsAgainstACountOfEveryByte) {
  const char *fromEnv = std::getenv("VDZ_SEED");
  const unsigned seed = fromEnv && *fromEnv ? unsigned(std::strtoul(fromEnv, nullptr, 10)) : std::random_device{}();
  std::printf("RateWindow seed %u (VDZ_SEED=%u repeats it)\n", seed, seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const auto uniform = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };

  for (int run = 0; run < 200; ++run) {
    const long limit = uniform(1, 4096);
    const long windowMs = uniform(1, 40) * 1000;
    RateWindow w(limit, milliseconds(windowMs));
    w.start(kStart);
    std::vector<long> times, totals; // each arrival's ms, and the bytes by then
    // Phases of a given pace: silence, trickles, bursts, floods.
    long ms = 0;
    const long end = windowMs * uniform(2, 6);
    long phaseEnd = 0;
    long gapMax = 0, sizeMax = 0;
    while (ms < end) {
      if (ms >= phaseEnd) {
        phaseEnd = ms + uniform(100, windowMs);
        gapMax = uniform(1, 3000);
        sizeMax = uniform(0, 3) == 0 ? 0 : uniform(1, limit * 4);
      }
      ms += uniform(1, gapMax);
      const Clock::time_point now = kStart + milliseconds(ms);
      if (const long n = sizeMax > 0 ? uniform(1, sizeMax) : 0; n > 0) {
        w.received(now, static_cast<std::size_t>(n));
        times.push_back(ms);
        totals.push_back((totals.empty() ? 0 : totals.back()) + n);
      }
      // The bytes that arrived after `from`.
      const auto since = [&](long from) {
        const auto after = std::upper_bound(times.begin(), times.end(), from);
        const long before = after == times.begin() ? 0 : totals[static_cast<size_t>(after - times.begin()) - 1];
        return (totals.empty() ? 0 : totals.back()) - before;
      };
      const bool slow = w.tooSlow(now);
      const long owed = limit * windowMs; // in bytes × 1000
      SCOPED_TRACE("run " + std::to_string(run) + " at " + std::to_string(ms) + " ms, limit " +
                   std::to_string(limit) + ", window " + std::to_string(windowMs) + " ms");
      if (ms < windowMs) {
        ASSERT_FALSE(slow);
      } else if (slow) {
        ASSERT_LT(since(ms - windowMs) * 1000, owed);
      } else {
        ASSERT_GE(since(ms - windowMs - 250) * 1000, owed);
      }
      if (slow)
        break; // the session stops there
    }
  }
}

} // namespace
} // namespace vdz::ftp
