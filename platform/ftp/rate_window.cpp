#include "platform/ftp/rate_window.h"

namespace vdz::ftp {
namespace {

// Arrivals within this time of a mark's first one join it: a window of 30 s
// keeps about 120 marks, whatever the speed.
constexpr std::chrono::milliseconds kMarkSpan{250};

} // namespace

RateWindow::RateWindow(long bytesPerSecond, long windowSeconds)
    : RateWindow(within({bytesPerSecond, windowSeconds})) {}

RateWindow::RateWindow(Bound taken)
    : bytesPerSecond_(taken.bytesPerSecond), windowSeconds_(taken.windowSeconds), window_(windowSeconds_) {}

void RateWindow::start(Clock::time_point at) {
  started_ = true;
  start_ = at;
  total_ = 0;
  marks_.assign(1, Mark{at, at, 0});
}

void RateWindow::received(Clock::time_point at, std::size_t bytes) {
  if (!started_ || bytes == 0)
    return;
  total_ += static_cast<std::int64_t>(bytes);
  if (marks_.size() > 1 && at - marks_.back().opened < kMarkSpan) {
    marks_.back().at = at;
    marks_.back().total = total_;
  } else {
    marks_.push_back(Mark{at, at, total_});
  }
}

bool RateWindow::tooSlow(Clock::time_point now) {
  if (!started_ || now - start_ < window_)
    return false;
  // The last mark at or before the window's start holds what had come by
  // then (the start's own mark at worst): drop the ones before it.
  const Clock::time_point from = now - window_;
  while (marks_.size() > 1 && marks_[1].at <= from)
    marks_.pop_front();
  const std::int64_t inWindow = total_ - marks_.front().total;
  // bytes < limit × window; at most 1e9 × 3600, so no overflow.
  return inWindow < static_cast<std::int64_t>(bytesPerSecond_) * windowSeconds_;
}

} // namespace vdz::ftp
