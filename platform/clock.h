#pragma once
// The system's idea of "now". Logic asks this, never the OS clock directly,
// so tests can fix or move time without waiting.
#include "platform/date.h"

#include <functional>
#include <string>

namespace vdz::clock {

struct DateTime {
  Date date;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  // Seconds since midnight, with the milliseconds as a fraction.
  double secondsOfDay() const { return hour * 3600 + minute * 60 + second + millisecond / 1000.0; }
};

// Local date and time.
DateTime now();
Date today();
// "hh:mm:ss" of now().
std::string timeText();
// Seconds since midnight of now(), fractional.
double seconds();

// Replaces the time source (nullptr restores the OS clock).
void setSource(std::function<DateTime()> source);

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
