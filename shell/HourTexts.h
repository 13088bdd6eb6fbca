#pragma once
// Durations as hour texts: adding and subtracting them, normalising typed
// hours, and turning them into seconds or minutes. Pure functions.
#include <cstdint>
#include <string>
#include <string_view>

namespace vdz {

// cFirst + cSecond (lAdd) or cFirst - cSecond, written "h:mm": hours without
// leading zeros and unlimited, minutes two digits, "0:00" for zero.
// Values carry a sign in front of the whole text: a negative result is written
// "-h:mm" ("0:20" - "0:30" = "-0:10", "8:30" - "9:00" = "-0:30"), and "-h:mm"
// is read back as minus h hours and mm minutes.
// Hours are the text before the first ":", minutes the two characters after
// it (the rest is ignored, so "08:30:00" is 8:30). An empty or blank text is
// zero; a text without ":" is read as whole hours ("0" is 0:00, "8" is 8:00).
std::string SUMORE(std::string_view cFirst, std::string_view cSecond, bool lAdd);

// Hours as an operator types them ("8", "8.30", "8,30", "830", "08:30") to
// "h:mm" ("08:00" when no separator was typed); a zero duration, or a text
// holding no hours, gives "". Neither hours nor minutes are limited.
std::string STRORA(std::string_view cText);

// "h", "h:mm" or "h:mm:ss" to seconds (lSeconds) or whole minutes (seconds
// ignored). A text without ":" is hours and may have decimals ("1.5" is 5400
// seconds). A negative total gives 0.
std::uint64_t MSECS(std::string_view cText, bool lSeconds);

} // namespace vdz
