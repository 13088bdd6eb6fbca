/*
 * Drives the TIMESLE edit: key presses, typed digits, pastes and plain edits rewrite the text,
 * pass it through DURATIONVALID and raise the modified flag before moving the caret. With n hour
 * digits, caret offsets 0 to n-1 stand before hour digits, n before the colon, and n+1 and n+2
 * before the minutes.
 */
#include "widgets/TimeSle.h"

#include "platform/textcodec.h"
#include "platform/xbase.h"

#include <algorithm>

namespace vdz::widgets {

using textcodec::fromCodePoints;
using textcodec::toCodePoints;

namespace {

// The digits after leading blanks, up to the first other character, at most
// `limit`.
long long leadingDigits(std::u32string_view field, long long limit) {
  size_t i = 0;
  while (i < field.size() && field[i] == U' ')
    ++i;
  long long v = 0;
  for (; i < field.size() && field[i] >= U'0' && field[i] <= U'9'; ++i)
    v = std::min(v * 10 + (field[i] - U'0'), limit);
  return v;
}

std::u32string_view field(std::u32string_view s, size_t from, size_t count) {
  return from >= s.size() ? std::u32string_view() : s.substr(from, count);
}

} // namespace

std::string DURATIONVALID(std::string_view text, int hourDigits) {
  // Fewer than one hour digit counts as one; maxHours is 10^n, capped near 10^12, so n = 2 allows
  // hours up to 99.
  const size_t n = size_t(std::max(hourDigits, 1));
  const std::u32string s = toCodePoints(text);
  long long maxHours = 1;
  for (size_t i = 0; i < n && maxHours < 1'000'000'000'000LL; ++i)
    maxHours *= 10;
  const long long hours = leadingDigits(field(s, 0, n), maxHours - 1);
  // Minutes start one past the colon's place, whatever character stands there.
  const long long minutes = leadingDigits(field(s, n + 1, 2), 59);
  return PadL(std::to_string(hours), n, '0') + ":" + PadL(std::to_string(minutes), 2, '0');
}

void TimeSle::setCaret(int offset) { caret_ = std::clamp(offset, 0, int(CharLen(text_))); }

void TimeSle::replaceAt(int position, char digit) {
  std::u32string s = toCodePoints(text_);
  if (position >= 1 && size_t(position) <= s.size())
    s[size_t(position) - 1] = char32_t(digit);
  text_ = DURATIONVALID(fromCodePoints(s), hourDigits_);
  modified_ = true;
}

bool TimeSle::keyDown(TimeKey key) {
  const int n = hourDigits_;
  int p = caret_;
  switch (key) {
  case TimeKey::Up:
  case TimeKey::Down: return true;
  case TimeKey::Backspace:
    // With n = 2, "12:|34" (caret 3) zeroes the last hour digit, giving "10:34" with the caret at
    // 1.
    if (p > 0) {
      if (p == n + 1) // just after the colon: the last hour digit
        --p;
      replaceAt(p, '0');
      setCaret(p - 1);
    }
    return true;
  case TimeKey::Delete:
  case TimeKey::Space:
    replaceAt(p + 1, '0');
    // Just before the last hour digit the caret jumps over the colon after zeroing it.
    if (p == n - 1)
      ++p;
    setCaret(p + 1);
    return true;
  case TimeKey::Other: return false;
  }
  return false;
}

void TimeSle::typeChar(char32_t ch) {
  if (ch < U'0' || ch > U'9')
    return;
  const int n = hourDigits_;
  int p = caret_;
  char d = char(ch);
  // With n = 2, a "7" typed first becomes "2", and after that a "9" becomes "3" because the text
  // starts with "2".
  if (p == n - 2 && d > '2')
    d = '2'; // tens of hours
  else if (p == n - 1 && d > '3' && !text_.empty() && text_[0] == '2')
    d = '3'; // at most 23 hours by typing
  else if (p == n + 1 && d > '5')
    d = '5'; // tens of minutes
  replaceAt(p + 1, d);
  if (p == n - 1)
    ++p; // over the colon
  setCaret(p + 1);
}

void TimeSle::paste(std::string_view clipboardText, int start, int end) {
  std::u32string s = toCodePoints(text_);
  // The selection is ordered and clamped, so a reversed one works. Places stay fixed: pasting "7"
  // over "12" in "12:34" gives "7:34", normalised to "07:04".
  const size_t a = size_t(std::clamp(std::min(start, end), 0, int(s.size())));
  const size_t b = size_t(std::clamp(std::max(start, end), 0, int(s.size())));
  const std::u32string clip = toCodePoints(clipboardText);
  s.replace(a, b - a, clip);
  edited(fromCodePoints(s), int(a + clip.size()));
}

void TimeSle::edited(std::string_view text, int caret) {
  text_ = DURATIONVALID(text, hourDigits_);
  modified_ = true;
  setCaret(caret);
}

// (0, 0) clears the selection; the modified flag stays raised.
std::pair<int, int> TimeSle::focusLost() {
  if (modified_)
    text_ = DURATIONVALID(text_, hourDigits_);
  return {0, 0};
}

} // namespace vdz::widgets
