// The low-speed bound of downloads, on a clock of its own: the update's
// default figures (1,024 bytes a second over 30 s) and the FTP terminals'
// (100 over 30 s) against bursts, trickles and steady transfers, figures
// out of range, and a random model against a count of every byte.
#include "platform/ftp/rate_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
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

// Runs a transfer for `length` under a bound of `limit` bytes a second over
// `window` seconds, checked every 100 ms as the session does (at least every
// 200 ms): `bytesAt(ms)` is what arrives at that moment. Answers when it was
// stopped, if it was.
std::optional<milliseconds> stopped(const std::function<long(long)> &bytesAt, milliseconds length, long limit,
                                    long window) {
  RateWindow w(limit, window);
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

std::function<long(long)> every(long periodMs, long bytes) {
  return [=](long ms) { return ms % periodMs == 0 ? bytes : 0L; };
}

struct Transfer {
  const char *what;
  std::function<long(long)> bytesAt;
  std::optional<milliseconds> from, to; // when it must stop; none: never
  milliseconds length = std::chrono::minutes(10);
};

void expectStops(const Transfer &c, long limit, long window) {
  SCOPED_TRACE(c.what);
  const std::optional<milliseconds> at = stopped(c.bytesAt, c.length, limit, window);
  ASSERT_EQ(at.has_value(), c.from.has_value());
  if (at) {
    EXPECT_GE(*at, *c.from);
    EXPECT_LE(*at, *c.to);
  }
}

TEST(RateWindow, TheUpdatesBoundAgainstBurstsTricklesAndSteadyTransfers) {
  const Transfer cases[] = {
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
  for (const auto &c : cases)
    expectStops(c, 1024, 30);
}

// A terminal on a slow link sends its whole file, 21,000 bytes at a steady
// 300 or 600 bytes a second; one that stops or trickles is let go at 30 s.
TEST(RateWindow, TheTerminalsBoundAgainstSlowLinksStallsAndTrickles) {
  const Transfer cases[] = {
      {"nothing after the server's acceptance", every(1000, 0), milliseconds(30000), milliseconds(30000)},
      {"2 bytes a second", every(1000, 2), milliseconds(30000), milliseconds(30000)},
      {"a steady 90 bytes a second", every(100, 9), milliseconds(30000), milliseconds(30000)},
      {"2,000 bytes every 25 s (80 a second)", every(25000, 2000), milliseconds(30000), milliseconds(30000)},
      {"21,000 bytes at a steady 300 bytes a second", every(100, 30), std::nullopt, std::nullopt,
       milliseconds(70000)},
      {"21,000 bytes at a steady 600 bytes a second", every(100, 60), std::nullopt, std::nullopt,
       milliseconds(35000)},
      {"300 bytes a second in bursts of 3,000 every 10 s", every(10000, 3000), std::nullopt, std::nullopt,
       milliseconds(70000)},
      {"300 bytes a second for a minute, then nothing", [](long ms) { return ms < 60000 && ms % 100 == 0 ? 30L : 0L; },
       milliseconds(60000), milliseconds(90000)},
  };
  for (const auto &c : cases)
    expectStops(c, 100, 30);
}

// A figure of 0 or less would switch the bound off, a huge one overflowed
// the window's arithmetic: each gives the update's figure (never 1 byte a
// second, which a trickle passes), the other figure kept when it is in
// range, and a transfer is never cut before a whole window.
TEST(RateWindow, AFigureOutOfRangeGivesItsDefault) {
  const struct {
    long limit, window;
    long usedLimit, usedWindow;
  } cases[] = {
      {0, 0, 1024, 30},
      {-5, -5, 1024, 30},
      {400000000000000, 10000000000, 1024, 30},
      {LONG_MAX, LONG_MAX, 1024, 30},
      {LONG_MIN, LONG_MIN, 1024, 30},
      {kMaxBytesPerSecond + 1, kMaxWindowSeconds + 1, 1024, 30},
      {0, 12, 1024, 12},
      {100, 0, 100, 30},
      {kMaxBytesPerSecond, kMaxWindowSeconds, kMaxBytesPerSecond, kMaxWindowSeconds},
      {1, 1, 1, 1},
      {1024, 45, 1024, 45},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " bytes a second over " + std::to_string(c.window) + " s");
    RateWindow w(c.limit, c.window);
    EXPECT_EQ(w.bytesPerSecond(), c.usedLimit);
    EXPECT_EQ(w.windowSeconds(), c.usedWindow);
    w.start(kStart);
    EXPECT_FALSE(w.tooSlow(kStart + milliseconds(70)));
    EXPECT_FALSE(w.tooSlow(kStart + std::chrono::seconds(c.usedWindow) - milliseconds(1)));
    EXPECT_TRUE(w.tooSlow(kStart + std::chrono::seconds(c.usedWindow))) << "nothing came in a whole window";
    // A trickle of 2 bytes a second is cut unless 1 byte a second was asked.
    RateWindow trickle(c.limit, c.window);
    trickle.start(kStart);
    for (long s = 1; s <= c.usedWindow; ++s)
      trickle.received(kStart + std::chrono::seconds(s) - milliseconds(500), 2);
    EXPECT_EQ(trickle.tooSlow(kStart + std::chrono::seconds(c.usedWindow)), c.usedLimit > 2);
  }
}

// The largest figures ask 3.6e12 bytes of a window: counted to the byte.
TEST(RateWindow, TheLargestFiguresCountEveryByte) {
  RateWindow w(kMaxBytesPerSecond, kMaxWindowSeconds);
  const std::size_t owed = static_cast<std::size_t>(kMaxBytesPerSecond) * kMaxWindowSeconds;
  w.start(kStart);
  w.received(kStart + std::chrono::seconds(1), owed - 1);
  const auto end = kStart + std::chrono::seconds(kMaxWindowSeconds);
  EXPECT_FALSE(w.tooSlow(end - milliseconds(1)));
  EXPECT_TRUE(w.tooSlow(end)) << "one byte short";
  w.received(kStart + std::chrono::seconds(1), 1);
  EXPECT_FALSE(w.tooSlow(end));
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
    RateWindow w(limit, windowMs / 1000);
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
