#include "shell/services/HourTexts.h"

#include "platform/textcodec.h"
#include "platform/xbase.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vdz {
namespace {

// Hours beyond any real total stop growing here instead of overflowing.
constexpr long long kMaxPart = 999999999;

// Digits after leading blanks and an optional sign; `negative` tells the sign.
long long readMagnitude(std::string_view s, bool &negative) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ')
    ++i;
  negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+'))
    negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    v = std::min(v * 10 + (s[i] - '0'), kMaxPart);
  return v;
}

long long readSigned(std::string_view s) {
  bool negative = false;
  const long long v = readMagnitude(s, negative);
  return negative ? -v : v;
}

// Signed minutes of an hour text: the sign in front of the hours applies to
// the whole value.
long long hourTextMinutes(std::string_view text) {
  if (AllTrim(text).empty())
    return 0;
  const size_t colon = text.find(':');
  bool negative = false;
  if (colon == std::string_view::npos)
    return readSigned(text) * 60;
  const long long hours = readMagnitude(text.substr(0, colon), negative);
  const long long minutes = readSigned(SubStr(text.substr(colon + 1), 1, 2));
  const long long total = hours * 60 + minutes;
  return negative ? -total : total;
}

std::string twoDigits(long long v) {
  return v < 10 ? "0" + std::to_string(v) : std::to_string(v);
}

// The parts of "h", "h:mm" or "h:mm:ss", each read as a number: hours before
// the first colon, minutes up to the second, seconds after it.
struct HourParts {
  double hours = 0, minutes = 0, seconds = 0;
  bool colon = false;
};

HourParts splitHourText(std::string_view text) {
  HourParts p;
  const size_t c1 = text.find(':');
  if (c1 == std::string_view::npos) {
    p.hours = Val(text);
    return p;
  }
  p.colon = true;
  p.hours = Val(text.substr(0, c1));
  const std::string_view rest = text.substr(c1 + 1);
  const size_t c2 = rest.find(':');
  p.minutes = Val(rest.substr(0, c2));
  p.seconds = c2 == std::string_view::npos ? 0 : Val(rest.substr(c2 + 1));
  return p;
}

// A whole number from the front of a stored hour part; a negative one reads 0.
long long wholeOrZero(std::string_view s) {
  bool negative = false;
  const long long v = readMagnitude(s, negative);
  return negative ? 0 : v;
}

} // namespace

std::string ORA58(std::string_view text, bool seconds) {
  std::string result;
  const size_t colon = text.find(':');
  if (AllTrim(text) == ":") {
    result = "00:00";
  } else if (colon == std::string_view::npos) {
    const long long m = wholeOrZero(text);
    result = (m >= 1 && m <= 59) ? "00:" + twoDigits(m) : "00:00";
  } else {
    const long long h = wholeOrZero(text.substr(0, colon));
    const long long m = wholeOrZero(text.substr(colon + 1));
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

std::string SUMORE(std::string_view cFirst, std::string_view cSecond, bool lAdd) {
  const long long a = hourTextMinutes(cFirst);
  const long long b = hourTextMinutes(cSecond);
  const long long total = lAdd ? a + b : a - b;
  const long long magnitude = total < 0 ? -total : total;
  return (total < 0 ? "-" : "") + std::to_string(magnitude / 60) + ":" + twoDigits(magnitude % 60);
}

namespace {

// Seconds of "[-]h:mm:ss"; each part is read up to its first non-digit.
long long durationSeconds(std::string_view text) {
  const std::string t = AllTrim(text);
  std::string_view v(t);
  const bool negative = !v.empty() && v.front() == '-';
  if (negative)
    v.remove_prefix(1);
  long long parts[3] = {0, 0, 0};
  for (int i = 0; i < 3 && !v.empty(); ++i) {
    std::size_t n = 0;
    while (n < v.size() && v[n] >= '0' && v[n] <= '9' && n < 12)
      parts[i] = parts[i] * 10 + (v[n++] - '0');
    const std::size_t colon = v.find(':');
    if (colon == std::string_view::npos)
      break;
    v.remove_prefix(colon + 1);
  }
  const long long total = parts[0] * 3600 + parts[1] * 60 + parts[2];
  return negative ? -total : total;
}

} // namespace

std::string SUMORE2(std::string_view cTime1, std::string_view cTime2, bool lAdd) {
  const long long a = durationSeconds(cTime1);
  const long long b = durationSeconds(cTime2);
  const long long total = lAdd ? a + b : a - b;
  const long long magnitude = total < 0 ? -total : total;
  const long long hours = magnitude / 3600;
  const std::string hourText = hours < 10 ? "0" + std::to_string(hours) : std::to_string(hours);
  return (total < 0 ? "-" : "") + hourText + ":" + twoDigits((magnitude / 60) % 60) + ":" +
         twoDigits(magnitude % 60);
}

std::string STRORA(std::string_view cText) {
  const std::string text = AllTrim(cText);
  if (text.empty())
    return {};

  int group = 0;      // value of the current digit group
  int groupDigits = 0;
  std::string hours;  // "h:" once a separator was seen
  bool separated = false;

  size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = textcodec::nextCodePoint(text, pos);
    const bool digit = c >= U'0' && c <= U'9';
    if (digit && groupDigits < 2) {
      group = group * 10 + static_cast<int>(c - U'0');
      ++groupDigits;
      continue;
    }
    // Anything else, or a third digit in a row, separates hours from minutes
    // and is dropped; a second separator ends the text.
    if (separated)
      break;
    hours = std::to_string(group) + ":";
    separated = true;
    group = 0;
    groupDigits = 0;
  }

  const std::string result = separated ? hours + twoDigits(group) : twoDigits(group) + ":00";
  if (result == "0:00" || result == "00:00")
    return {};
  return result;
}

std::uint64_t MSECS(std::string_view cText, bool lSeconds) {
  const HourParts p = splitHourText(cText);
  double value = 0;
  if (!p.colon)
    value = p.hours * (lSeconds ? 3600 : 60);
  else
    value = lSeconds ? p.hours * 3600 + p.minutes * 60 + p.seconds : p.hours * 60 + p.minutes;
  // Decimal hours such as 1.1 land a hair below the whole number they mean.
  value = std::floor(value + 1e-6);
  if (!(value > 0))
    return 0;
  if (value >= 1.8e19)
    return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::int64_t hourTextSeconds(std::string_view text) {
  if (Left(AllTrim(text), 1) == "-")
    return 0;
  return static_cast<std::int64_t>(MSECS(ORA58(text, true), true));
}

std::int64_t timeOfDaySeconds(std::string_view time) {
  const HourParts p = splitHourText(time);
  return static_cast<std::int64_t>(p.hours) * 3600 + static_cast<std::int64_t>(p.minutes) * 60 +
         static_cast<std::int64_t>(p.seconds);
}

std::string timeText(std::int64_t seconds) {
  if (seconds < 0)
    seconds = 0;
  return twoDigits(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60) + ":" + twoDigits(seconds % 60);
}

std::string ROUNDMIN(std::string_view time, int stepMinutes, int stepSeconds, bool roundDown) {
  const int step = stepMinutes != 0 ? stepMinutes : stepSeconds / 60;
  const std::int64_t whole = timeOfDaySeconds(time) / 60; // seconds are ignored
  std::int64_t hours = whole / 60;
  std::int64_t minutes = whole % 60;
  if (step > 0) {
    std::int64_t q = minutes / step;
    if (!roundDown && minutes % step != 0)
      ++q;
    minutes = q * step;
    hours += minutes / 60;
    minutes %= 60;
  }
  return twoDigits(hours) + ":" + twoDigits(minutes) + ":00";
}

} // namespace vdz
