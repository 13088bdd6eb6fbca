#include "platform/clock.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace vdz::clock {
namespace {

std::function<DateTime()> &source() {
  static std::function<DateTime()> s;
  return s;
}

DateTime systemNow() {
  using namespace std::chrono;
  const auto tp = system_clock::now();
  const std::time_t t = system_clock::to_time_t(tp);
  std::tm tm{};
  localtime_r(&t, &tm);
  DateTime r;
  r.date = Date::fromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  r.hour = tm.tm_hour;
  r.minute = tm.tm_min;
  r.second = tm.tm_sec;
  r.millisecond = int(duration_cast<milliseconds>(tp.time_since_epoch()).count() % 1000);
  return r;
}

} // namespace

DateTime now() { return source() ? source()() : systemNow(); }

Date today() { return now().date; }

std::string timeText() {
  const DateTime t = now();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return buf;
}

double seconds() { return now().secondsOfDay(); }

void setSource(std::function<DateTime()> s) { source() = std::move(s); }

} // namespace vdz::clock
