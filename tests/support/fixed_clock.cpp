/*
 * The constructor makes the clock read at_ until the destructor clears the source.
 */
#include "support/fixed_clock.h"

#include <cmath>

namespace vdz::clock {

ScopedFixedClock::ScopedFixedClock(DateTime at) : at_(at) {
  setSource([this] { return at_; });
}

ScopedFixedClock::~ScopedFixedClock() { setSource(nullptr); }

void ScopedFixedClock::advanceSeconds(double s) {
  double total = at_.secondsOfDay() + s;
  // floor also borrows days when s is negative; e.g. 86000 s into the day plus 1000 gives one day
  // and 00:10:00.
  long days = long(std::floor(total / 86400.0));
  total -= days * 86400.0;
  const long whole = long(total);
  at_.date = at_.date.addDays(days);
  at_.hour = int(whole / 3600);
  at_.minute = int(whole / 60 % 60);
  at_.second = int(whole % 60);
  at_.millisecond = int(std::lround((total - whole) * 1000)) % 1000;
}

} // namespace vdz::clock
