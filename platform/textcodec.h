#pragma once
// Windows-1252 <-> UTF-8. Text in memory is UTF-8; every file shared with an
// installation (tables, INI, logs, punch files, exports, PDF strings) holds
// Windows-1252. Convert only at those boundaries.
#include <cstdint>
#include <string>
#include <string_view>

namespace vdz::textcodec {

// Unicode code point of a Windows-1252 byte. The five bytes the code page
// leaves undefined map to the C1 control of the same value, so every byte
// survives a round trip.
char32_t cp1252ToUnicode(unsigned char byte);

// Windows-1252 byte of a code point, or -1 when the code page has none.
int unicodeToCp1252(char32_t cp);

std::string toUtf8(std::string_view cp1252);

// Characters the code page cannot hold, and malformed UTF-8 bytes, become
// `replacement`.
std::string fromUtf8(std::string_view utf8, char replacement = '?');

// True when every character of the UTF-8 text exists in Windows-1252.
bool representable(std::string_view utf8);

// Decodes one code point at `pos` and advances it; malformed bytes decode as
// U+FFFD one byte at a time.
char32_t nextCodePoint(std::string_view utf8, size_t &pos);

void appendUtf8(std::string &out, char32_t cp);

// A UTF-8 text as one code point per element, for work that indexes
// characters, and back.
std::u32string toCodePoints(std::string_view utf8);
std::string fromCodePoints(std::u32string_view text);

// C0 and C1 control characters and DEL (TAB and line ends included).
constexpr bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// The UTF-8 text with its control characters written out as text, so that
// it stays on one line of a log whatever it came from: CR "\r", LF "\n",
// TAB "\t", the others "\x" and two hex digits; U+2028 and U+2029 "\u2028",
// "\u2029".
std::string escapeControls(std::string_view utf8);

} // namespace vdz::textcodec
