#include "acquisition/HourTexts.h"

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

} // namespace

std::string SUMORE(std::string_view cFirst, std::string_view cSecond, bool lAdd) {
  const long long a = hourTextMinutes(cFirst);
  const long long b = hourTextMinutes(cSecond);
  const long long total = lAdd ? a + b : a - b;
  const long long magnitude = total < 0 ? -total : total;
  return (total < 0 ? "-" : "") + std::to_string(magnitude / 60) + ":" + twoDigits(magnitude % 60);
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
  double value = 0;
  const size_t colon = cText.find(':');
  if (colon == std::string_view::npos) {
    value = Val(cText) * (lSeconds ? 3600 : 60);
  } else {
    const double hours = Val(cText.substr(0, colon));
    const std::string_view rest = cText.substr(colon + 1);
    const size_t second = rest.find(':');
    const double minutes = Val(rest.substr(0, second));
    const double secs = second == std::string_view::npos ? 0 : Val(rest.substr(second + 1));
    value = lSeconds ? hours * 3600 + minutes * 60 + secs : hours * 60 + minutes;
  }
  // Decimal hours such as 1.1 land a hair below the whole number they mean.
  value = std::floor(value + 1e-6);
  if (!(value > 0))
    return 0;
  if (value >= 1.8e19)
    return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

} // namespace vdz
