/*
 * Gives xBase string helpers for UTF-8 text by decoding it one code point at a time with
 * textcodec::nextCodePoint. Lengths, cuts and positions count characters, and byteOffset turns a
 * character index into a byte offset, so a cut never splits a multi-byte character. Case mapping
 * goes through upperCp and lowerCp, which mirror each other, and Str and StrZero round through
 * formatFixed.
 */
#include "platform/xbase.h"

#include "platform/textcodec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vdz {
namespace {

// Byte offset of the character with 0-based index `idx` (size() when past the end).
size_t byteOffset(std::string_view s, size_t idx) {
  // Each malformed byte is stepped over on its own and counts as one character, as in CharLen; for
  // "né" (6E C3 A9), index 2 gives 3, and index 5 also gives 3.
  size_t pos = 0;
  while (idx > 0 && pos < s.size()) {
    textcodec::nextCodePoint(s, pos);
    --idx;
  }
  return pos;
}

char32_t upperCp(char32_t c) {
  if (c >= 'a' && c <= 'z')
    return c - 32;
  // Upper and lower forms here are 32 apart; 0xF7 is skipped just as lowerCp skips 0xD7, and the
  // switch adds the pairs that lie outside this range.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
    return c - 32;
  switch (c) {
  case 0xFF: return 0x178;
  case 0x161: return 0x160;
  case 0x153: return 0x152;
  case 0x17E: return 0x17D;
  default: return c;
  }
}

char32_t lowerCp(char32_t c) {
  if (c >= 'A' && c <= 'Z')
    return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
    return c + 32;
  switch (c) {
  case 0x178: return 0xFF;
  case 0x160: return 0x161;
  case 0x152: return 0x153;
  case 0x17D: return 0x17E;
  default: return c;
  }
}

// A letter is any code point that either mapping changes, plus 0xDF, which maps to itself both
// ways; digits are not letters.
bool isLetter(char32_t c) { return upperCp(c) != c || lowerCp(c) != c || c == 0xDF; }

template <typename F> std::string mapChars(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size())
    textcodec::appendUtf8(out, f(textcodec::nextCodePoint(s, pos)));
  return out;
}

} // namespace

size_t CharLen(std::string_view s) {
  size_t n = 0;
  size_t pos = 0;
  while (pos < s.size()) {
    textcodec::nextCodePoint(s, pos);
    ++n;
  }
  return n;
}

std::string PadL(std::string_view s, size_t n, char fill) {
  const size_t len = CharLen(s);
  if (len >= n)
    return std::string(s.substr(0, byteOffset(s, n)));
  return std::string(n - len, fill) + std::string(s);
}

std::string PadR(std::string_view s, size_t n, char fill) {
  const size_t len = CharLen(s);
  if (len >= n)
    return std::string(s.substr(0, byteOffset(s, n)));
  return std::string(s) + std::string(n - len, fill);
}

std::string PadC(std::string_view s, size_t n, char fill) {
  const size_t len = CharLen(s);
  if (len >= n)
    return std::string(s.substr(0, byteOffset(s, n)));
  // The odd blank goes on the right: "ab" in 5 gets 1 blank on the left and 2 on the right.
  const size_t left = (n - len) / 2;
  return std::string(left, fill) + std::string(s) + std::string(n - len - left, fill);
}

std::string SubStr(std::string_view s, long start, size_t count) {
  const size_t len = CharLen(s);
  size_t from;
  if (start < 0) {
    const size_t back = size_t(-start);
    // With length 5, start -2 gives from 3, so "abcde" yields "de"; a start further back than the
    // length clamps to the first character.
    from = back > len ? 0 : len - back;
  } else {
    from = start == 0 ? 0 : size_t(start - 1);
  }
  if (from >= len)
    return {};
  const size_t b0 = byteOffset(s, from);
  if (count == std::string::npos)
    return std::string(s.substr(b0));
  const std::string_view rest = s.substr(b0);
  return std::string(rest.substr(0, byteOffset(rest, count)));
}

std::string Left(std::string_view s, size_t n) { return std::string(s.substr(0, byteOffset(s, n))); }

std::string Right(std::string_view s, size_t n) {
  const size_t len = CharLen(s);
  if (n >= len)
    return std::string(s);
  return std::string(s.substr(byteOffset(s, len - n)));
}

std::string LTrim(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

std::string RTrim(std::string_view s) {
  const size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string AllTrim(std::string_view s) { return LTrim(RTrim(s)); }

std::string Upper(std::string_view s) { return mapChars(s, upperCp); }
std::string Lower(std::string_view s) { return mapChars(s, lowerCp); }

bool IsLetter(char32_t c) { return isLetter(c); }
char32_t UpperChar(char32_t c) { return upperCp(c); }

std::string Proper(std::string_view s) {
  bool wordStart = true;
  return mapChars(s, [&](char32_t c) {
    // Digits and the apostrophe stay inside a word, but an apostrophe also starts a new one:
    // "O'NEIL" gives "O'Neil" and "2ND" gives "2nd".
    const bool letter = isLetter(c) || (c >= '0' && c <= '9') || c == '\'';
    const char32_t r = letter ? (wordStart ? upperCp(c) : lowerCp(c)) : c;
    wordStart = !letter || c == '\'';
    return r;
  });
}

double Val(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ')
    ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    neg = s[i] == '-';
    ++i;
  }
  double v = 0;
  // No exponent or thousands separator is read: " -1.25x" builds 1, adds 0.2 and then 0.05, stops
  // at "x" and gives -1.25.
  while (i < s.size() && s[i] >= '0' && s[i] <= '9')
    v = v * 10 + (s[i++] - '0');
  if (i < s.size() && s[i] == '.') {
    ++i;
    double scale = 0.1;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      v += (s[i++] - '0') * scale;
      scale /= 10;
    }
  }
  return neg ? -v : v;
}

namespace {
std::string formatFixed(double value, int dec) {
  if (dec < 0)
    dec = 0;
  const double scale = std::pow(10.0, dec);
  // Round half away from zero on the decimal value, not on its binary
  // approximation: a tiny relative nudge keeps 2.675 from becoming 2.67.
  double x = value * scale;
  // Scaled by 100, 2.675 is 267.4999… in binary; a nudge of about 2.7e-10 lifts it past 267.5, so
  // the result rounds to 268. The floor of 1.0 keeps the nudge at 1e-12 for small values, and
  // copysign pushes negatives away from zero alike.
  x += std::copysign(std::max(1.0, std::fabs(x)) * 1e-12, x);
  double r = std::round(x) / scale;
  // -0.001 at 2 decimals rounds to -0.0, which compares equal to 0 and so is replaced by +0.
  if (r == 0)
    r = 0; // no "-0"
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", dec, r);
  return buf;
}
} // namespace

std::string Str(double value, int len, int dec) {
  if (len <= 0)
    return {};
  std::string t = formatFixed(value, dec);
  // Str(3.14159, 6, 2) gives "  3.14"; Str(12345, 4) needs 5 characters and gives "****".
  if (int(t.size()) > len)
    return std::string(size_t(len), '*');
  return std::string(size_t(len) - t.size(), ' ') + t;
}

std::string StrZero(double value, int len, int dec) {
  std::string t = Str(value, len, dec);
  if (!t.empty() && t[0] == '*')
    return t;
  const bool neg = t.find('-') != std::string::npos;
  // Blanks and the minus sign become zeros, and then the sign goes first: Str(-5, 4) is "  -5",
  // which becomes "0005" and then "-005".
  for (char &c : t)
    if (c == ' ' || c == '-')
      c = '0';
  if (neg)
    t[0] = '-';
  return t;
}

size_t At(std::string_view needle, std::string_view hay) {
  if (needle.empty())
    return 0;
  const size_t b = hay.find(needle);
  if (b == std::string_view::npos)
    return 0;
  // The search runs on bytes, and the byte prefix is counted in characters: "!" in "né!" starts at
  // byte 3, but the 3 bytes before it are 2 characters, so the result is 3.
  return CharLen(hay.substr(0, b)) + 1;
}

std::string Replicate(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i)
    out += s;
  return out;
}

} // namespace vdz
