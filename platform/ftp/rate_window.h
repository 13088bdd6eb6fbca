#pragma once
// The low-speed bound of a download: the bytes received in the last window
// must reach limit × window.
//
// At any moment from one whole window after the transfer started, the bytes
// that came in the window ending now, (now - window, now], are counted; fewer
// than bytesPerSecond × window seconds and the transfer is too slow. So one
// that stops, one that trickles below the limit and one that sends bursts
// averaging below it are all caught within a window of their start or of the
// moment their pace fell, while a steady one above the limit, or bursts that
// average above it in every window, are never cut. libcurl's own check looks
// at a few seconds only, so each burst would reset it.
//
// A figure out of range (see bound.h) is not taken: the fallback bound's
// figure is used in its place.
#include "platform/ftp/bound.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace vdz::ftp {

class RateWindow {
public:
  using Clock = std::chrono::steady_clock;

  RateWindow(long bytesPerSecond, long windowSeconds);

  // The figures in use.
  long bytesPerSecond() const { return bytesPerSecond_; }
  long windowSeconds() const { return windowSeconds_; }

  // The transfer starts: its first window begins now.
  void start(Clock::time_point at);
  bool started() const { return started_; }
  void received(Clock::time_point at, std::size_t bytes);
  // Whether the bytes of the window ending at `now` fell short. Never before
  // a whole window has passed since the start.
  [[nodiscard]] bool tooSlow(Clock::time_point now);

private:
  explicit RateWindow(Bound taken);

  // Bytes received in all by `at`. Arrivals close together share one mark
  // (the later time, the later total): a window may then count a little
  // more than it had, never less, so no transfer is cut early.
  struct Mark {
    Clock::time_point opened;
    Clock::time_point at;
    std::int64_t total;
  };

  long bytesPerSecond_;
  long windowSeconds_;
  std::chrono::seconds window_;
  bool started_ = false;
  Clock::time_point start_;
  std::int64_t total_ = 0;
  std::deque<Mark> marks_;
};

} // namespace vdz::ftp
