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

} // namespace vdz::clock
