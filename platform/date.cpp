#include "platform/date.h"

#include <cstdio>
#include <optional>

namespace vdz {
namespace {

// Days from civil and back (proleptic Gregorian), after H. Hinnant's formulas.
long daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(long z, int &y, int &m, int &d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yoe + era * 400 + (m <= 2));
}

bool allDigits(std::string_view s) {
  if (s.empty())
    return false;
  for (char c : s)
    if (c < '0' || c > '9')
      return false;
  return true;
}

// The digits of a date part as a number; none when they are not all digits
// or the number is larger than any year, month or day can be. Reading stops
// there, so a long run of digits never overflows.
std::optional<int> toInt(std::string_view s) {
  if (!allDigits(s))
    return std::nullopt;
  int v = 0;
  for (char c : s) {
    v = v * 10 + (c - '0');
    if (v > 9999)
      return std::nullopt;
  }
  return v;
}

} // namespace

bool Date::isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int Date::daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12)
    return 0;
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

Date Date::fromYmd(int y, int m, int d) {
  Date r;
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m))
    return r;
  r.days_ = daysFromCivil(y, m, d);
  r.valid_ = true;
  return r;
}

Date Date::fromDayNumber(long n) {
  Date r;
  r.days_ = n;
  r.valid_ = true;
  return r;
}

Date Date::fromDtos(std::string_view s) {
  if (s.size() != 8)
    return {};
  const auto y = toInt(s.substr(0, 4)), m = toInt(s.substr(4, 2)), d = toInt(s.substr(6, 2));
  if (!y || !m || !d)
    return {};
  return fromYmd(*y, *m, *d);
}

Date Date::fromText(std::string_view s) {
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  const size_t a = s.find('/');
  if (a == std::string_view::npos)
    return {};
  const size_t b = s.find('/', a + 1);
  if (b == std::string_view::npos)
    return {};
  const std::string_view ds = s.substr(0, a), ms = s.substr(a + 1, b - a - 1), ys = s.substr(b + 1);
  if (ds.size() > 2 || ms.size() > 2 || (ys.size() != 2 && ys.size() != 4))
    return {};
  const auto d = toInt(ds), m = toInt(ms), yy = toInt(ys);
  if (!d || !m || !yy)
    return {};
  int y = *yy;
  if (ys.size() == 2)
    y += y >= kEpoch % 100 ? 1900 : 2000;
  return fromYmd(y, *m, *d);
}

int Date::year() const {
  if (!valid_)
    return 0;
  int y, m, d;
  civilFromDays(days_, y, m, d);
  return y;
}

int Date::month() const {
  if (!valid_)
    return 0;
  int y, m, d;
  civilFromDays(days_, y, m, d);
  return m;
}

int Date::day() const {
  if (!valid_)
    return 0;
  int y, m, d;
  civilFromDays(days_, y, m, d);
  return d;
}

int Date::dayOfWeek() const {
  if (!valid_)
    return 0;
  // 1 January 1970 was a Thursday (5).
  long w = (days_ + 4) % 7; // 0 = Sunday
  if (w < 0)
    w += 7;
  return int(w) + 1;
}

std::string Date::dtos() const {
  if (!valid_)
    return std::string(8, ' ');
  int y, m, d;
  civilFromDays(days_, y, m, d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  return buf;
}

std::string Date::text() const {
  if (!valid_)
    return "  /  /  ";
  int y, m, d;
  civilFromDays(days_, y, m, d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", d, m, y % 100);
  return buf;
}

std::string Date::longText() const {
  if (!valid_)
    return {};
  int y, m, d;
  civilFromDays(days_, y, m, d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d, m, y);
  return buf;
}

Date Date::addDays(long n) const {
  if (!valid_)
    return {};
  return fromDayNumber(days_ + n);
}

} // namespace vdz
