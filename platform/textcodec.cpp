/*
 * Converts between Windows-1252 bytes and UTF-8 through a 256-entry table built at compile time,
 * where bytes 0x80..0x9F come from kHigh and every other byte maps to the code point of equal
 * value. toUtf8 runs each byte through the table and appendUtf8. fromUtf8 and representable decode
 * the UTF-8 with nextCodePoint and map each code point back with unicodeToCp1252, so both
 * directions rest on kHigh.
 */
#include "platform/textcodec.h"

#include <array>

namespace vdz::textcodec {
namespace {

// Bytes 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr std::array<char32_t, 256> buildTable() {
  std::array<char32_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i)
    t[i] = (i >= 0x80 && i < 0xA0) ? char32_t(kHigh[i - 0x80]) : char32_t(i);
  return t;
}

constexpr std::array<char32_t, 256> kTable = buildTable();

} // namespace

char32_t cp1252ToUnicode(unsigned char byte) { return kTable[byte]; }

int unicodeToCp1252(char32_t cp) {
  // Code points equal to their byte answer at once; others are looked up by a linear search of the
  // 32 kHigh entries, so a C1 control that kHigh does not list gets -1.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
    return int(cp);
  for (unsigned i = 0; i < kHigh.size(); ++i)
    if (char32_t(kHigh[i]) == cp)
      return int(0x80 + i);
  return -1;
}

void appendUtf8(std::string &out, char32_t cp) {
  // Chooses 1 to 4 bytes by the size of cp: 0xE9 is below 0x800, so it takes two bytes, 0xC0|0x03
  // and 0x80|0x29, which gives C3 A9.
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

char32_t nextCodePoint(std::string_view s, size_t &pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int extra = 0;
  char32_t cp = 0;
  // The lead byte fixes how many continuation bytes follow and keeps its payload bits; a stray
  // continuation byte, or a byte of 0xF8 and above, falls to the else branch.
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    ++pos;
    return 0xFFFD;
  }
  // Bytes pos+1..pos+extra must lie inside the text; for a sequence cut off at the end, its lead
  // byte decodes as U+FFFD and decoding resumes at the next byte.
  if (pos + extra >= s.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms and surrogates are malformed too.
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // Each failure moves on by one byte only, so C0 80 (an overlong zero) yields two U+FFFD: one
  // here, and one for the lone 0x80 after it.
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += extra + 1;
  return cp;
}

std::string toUtf8(std::string_view in) {
  std::string out;
  // Reserves an eighth more than the input for multi-byte characters; a longer result only
  // reallocates.
  out.reserve(in.size() + in.size() / 8);
  for (unsigned char c : in)
    appendUtf8(out, kTable[c]);
  return out;
}

std::string fromUtf8(std::string_view in, char replacement) {
  std::string out;
  out.reserve(in.size());
  size_t pos = 0;
  while (pos < in.size()) {
    const char32_t cp = nextCodePoint(in, pos);
    const int b = unicodeToCp1252(cp);
    // Gives one byte for each decoded code point; U+FFFD from malformed input has no Windows-1252
    // byte, so it also becomes `replacement`.
    out.push_back(b < 0 ? replacement : char(b));
  }
  return out;
}

bool representable(std::string_view in) {
  size_t pos = 0;
  while (pos < in.size())
    if (unicodeToCp1252(nextCodePoint(in, pos)) < 0)
      return false;
  return true;
}

std::string escapeControls(std::string_view utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t c = nextCodePoint(utf8, pos);
    // CR, LF and TAB are tested before isControl, which also covers them, so they keep their short
    // forms; U+FFFD from malformed bytes is written back as UTF-8.
    if (c == U'\r')
      out += "\\r";
    else if (c == U'\n')
      out += "\\n";
    else if (c == U'\t')
      out += "\\t";
    else if (isControl(c))
      out += std::string("\\x") + kHex[(c >> 4) & 0xF] + kHex[c & 0xF];
    else if (c == 0x2028 || c == 0x2029)
      out += c == 0x2028 ? "\\u2028" : "\\u2029";
    else
      appendUtf8(out, c);
  }
  return out;
}

std::u32string toCodePoints(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size())
    out.push_back(nextCodePoint(utf8, pos));
  return out;
}

std::string fromCodePoints(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text)
    appendUtf8(out, c);
  return out;
}

} // namespace vdz::textcodec
