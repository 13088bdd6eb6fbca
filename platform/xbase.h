#pragma once
// String helpers with the xBase semantics the table values follow. They work
// on UTF-8 text and count characters, never bytes, so a field of width 30
// holds 30 characters whatever their encoding.
#include <string>
#include <string_view>

namespace vdz {

// Number of characters (code points) of a UTF-8 text.
size_t CharLen(std::string_view s);

// Left-pad / right-pad to n characters with `fill`; a longer text is cut to
// its first n characters.
std::string PadL(std::string_view s, size_t n, char fill = ' ');
std::string PadR(std::string_view s, size_t n, char fill = ' ');
// Centred in n characters, the extra blank on the right.
std::string PadC(std::string_view s, size_t n, char fill = ' ');

// Characters from the 1-based position `start`, at most `count` of them
// (all the rest when count is npos). A start of 0 counts as 1; a negative
// start counts from the end (-1 is the last character).
std::string SubStr(std::string_view s, long start, size_t count = std::string::npos);
std::string Left(std::string_view s, size_t n);
std::string Right(std::string_view s, size_t n);

// Blank trimming: only the space character, as the xBase functions do.
std::string AllTrim(std::string_view s);
std::string LTrim(std::string_view s);
std::string RTrim(std::string_view s);

// Case mapping over the Windows-1252 repertoire (accented letters included).
std::string Upper(std::string_view s);
std::string Lower(std::string_view s);
// First letter of every word upper case, the others lower case.
std::string Proper(std::string_view s);
// One character: is it a letter, and its upper case (same repertoire).
bool IsLetter(char32_t c);
char32_t UpperChar(char32_t c);

// Reads a decimal number from the front of a text: leading blanks, an
// optional sign, digits, an optional "." and decimals; stops at the first
// other character. No number reads as 0.
double Val(std::string_view s);

// The number right-aligned in `len` characters with `dec` decimals,
// rounded half away from zero; when it does not fit, `len` asterisks.
std::string Str(double value, int len = 10, int dec = 0);
// As Str, padded with leading zeros instead of blanks (sign first).
std::string StrZero(double value, int len, int dec = 0);

// 1-based position of the first occurrence of `needle` in `hay`, in
// characters; 0 when absent.
size_t At(std::string_view needle, std::string_view hay);

// Replicate a text n times.
std::string Replicate(std::string_view s, size_t n);

} // namespace vdz
