#pragma once
// A fixed, movable time in place of the OS clock.
#include "platform/clock.h"

namespace vdz::clock {

// A fixed, movable time for a test's lifetime.
class ScopedFixedClock {
public:
  explicit ScopedFixedClock(DateTime at);
  ~ScopedFixedClock();
  ScopedFixedClock(const ScopedFixedClock &) = delete;
  ScopedFixedClock &operator=(const ScopedFixedClock &) = delete;

  void set(DateTime at) { at_ = at; }
  // Moves the time forward, across midnight when needed.
  void advanceSeconds(double s);
  const DateTime &current() const { return at_; }

private:
  DateTime at_;
};

} // namespace vdz::clock
