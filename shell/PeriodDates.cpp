#include "shell/HourDate.h"

#include "platform/clock.h"
#include "platform/xbase.h"

namespace vdz {
namespace {

// A whole number from the front of a text: leading blanks, an optional sign,
// digits. Negative values read as 0, no digits as 0, and very long digit runs
// stop growing instead of overflowing.
long readWhole(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ')
    ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+'))
    negative = s[i++] == '-';
  long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    if (v < 100000000)
      v = v * 10 + (s[i] - '0');
  return negative ? 0 : v;
}

std::string twoDigits(long v) { return StrZero(static_cast<double>(v), 2); }

} // namespace

std::string ORA58(std::string_view text, bool seconds) {
  std::string result;
  const size_t colon = text.find(':');
  if (AllTrim(text) == ":") {
    result = "00:00";
  } else if (colon == std::string_view::npos) {
    const long m = readWhole(text);
    result = (m >= 1 && m <= 59) ? "00:" + twoDigits(m) : "00:00";
  } else {
    const long h = readWhole(text.substr(0, colon));
    const long m = readWhole(text.substr(colon + 1));
    if (h > 23)
      result = "24:00";
    else
      result = twoDigits(h) + ":" + (m > 59 ? std::string("00") : twoDigits(m));
  }
  if (seconds)
    result += ":00";
  return result;
}

std::string ORA4(std::string_view text) {
  if (!text.empty() && text.front() == '0')
    return " " + SubStr(text, 2, 4);
  return Left(text, 5);
}

Date FINEMESE(const Date &d) {
  if (d.empty())
    return {};
  for (int day = 31; day >= 28; --day) {
    const Date last = Date::fromYmd(d.year(), d.month(), day);
    if (!last.empty())
      return last;
  }
  return {};
}

Date LUNEDATA(const Date &d) {
  if (d.empty())
    return {};
  const int dow = d.dayOfWeek();
  return dow == 1 ? d - 6 : d - (dow - 2);
}

Date DOMEDATA(const Date &d) {
  if (d.empty())
    return {};
  const int dow = d.dayOfWeek();
  return dow == 1 ? d : d + (8 - dow);
}

int TESTDATE(const Date &from, const Date &to) {
  const Date today = clock::today();
  if (from.empty() || from > today)
    return 1;
  if (to.empty() || to > today || to < from)
    return 2;
  return 0;
}

int TESTDATE2(const Date &from, const Date &to) {
  if (from.empty())
    return 1;
  if (to.empty() || to < from)
    return 2;
  return 0;
}

} // namespace vdz
