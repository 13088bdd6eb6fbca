#pragma once
// Hour and time texts, the one place that reads and writes them: stored
// hours "hh:mm" and their five-character form, signed durations "h:mm",
// times of day "hh:mm:ss", seconds and minutes of them, and the rounding of
// a time to a step. Pure functions.
#include <cstdint>
#include <string>
#include <string_view>

namespace vdz {

// Normalises a typed or stored hour text to "hh:mm" ("hh:mm:00" with
// `seconds`). A blank text or a lone colon gives "00:00"; a bare number is
// minutes 1..59 ("45" -> "00:45"), anything else "00:00"; hours above 23 give
// "24:00"; minutes above 59 give ":00"; seconds are dropped.
// Parts are read as whole numbers: a sign makes the part 0 and a decimal
// fraction is dropped ("-1:30" -> "00:30", "8.5" -> "00:08"). A text that
// starts with a colon followed by more (":30") reads as 0 hours -> "00:30".
std::string ORA58(std::string_view text, bool seconds = false);

// "hh:mm" or "hh:mm:ss" to the 5-character stored form with a blank for a
// leading zero ("08:30" -> " 8:30"); shorter texts give what there is.
std::string ORA4(std::string_view text);

// cFirst + cSecond (lAdd) or cFirst - cSecond, written "h:mm": hours without
// leading zeros and unlimited, minutes two digits, "0:00" for zero.
// Values carry a sign in front of the whole text: a negative result is written
// "-h:mm" ("0:20" - "0:30" = "-0:10", "8:30" - "9:00" = "-0:30"), and "-h:mm"
// is read back as minus h hours and mm minutes.
// Hours are the text before the first ":", minutes the two characters after
// it (the rest is ignored, so "08:30:00" is 8:30). An empty or blank text is
// zero; a text without ":" is read as whole hours ("0" is 0:00, "8" is 8:00).
std::string SUMORE(std::string_view cFirst, std::string_view cSecond, bool lAdd);

// Durations with seconds, "h:mm:ss": cTime1 + cTime2 (lAdd) or cTime1 -
// cTime2. An empty text is zero and a leading "-" makes a text negative, so a
// negative total can be carried on. The result has two-digit hours below 24
// hours and as many as needed from 24 on, "-" in front when negative (zero is
// never signed).
std::string SUMORE2(std::string_view cTime1, std::string_view cTime2, bool lAdd);

// Hours as an operator types them ("8", "8.30", "8,30", "830", "08:30") to
// "h:mm" ("08:00" when no separator was typed); a zero duration, or a text
// holding no hours, gives "". Neither hours nor minutes are limited.
std::string STRORA(std::string_view cText);

// "h", "h:mm" or "h:mm:ss" to seconds (lSeconds) or whole minutes (seconds
// ignored). A text without ":" is hours and may have decimals ("1.5" is 5400
// seconds). A negative total gives 0.
std::uint64_t MSECS(std::string_view cText, bool lSeconds);

// Seconds of an hour text the way ORA58 normalises it ("", "0" and negative
// texts count 0, hours above 23 count as 24:00).
std::int64_t hourTextSeconds(std::string_view text);

// Seconds since midnight of a time text "hh:mm[:ss]" (also "h:mm", or hh:mm
// followed by blanks as punches may be stored); missing parts count 0. Each
// part is read as a number and cut to a whole one.
std::int64_t timeOfDaySeconds(std::string_view time);
// "hh:mm:ss" of a number of seconds (hours not limited to 23).
std::string timeText(std::int64_t seconds);

// The time's hours and minutes rounded to a step, seconds dropped, as
// "hh:mm:00". The step is `stepMinutes`, or `stepSeconds` / 60 when that is
// 0; a step that still comes out 0 leaves the minutes as they are.
// Rounding up is a true ceiling: minutes already on a step stay (08:00 with
// step 15 stays 08:00, 08:01 gives 08:15); 23:50 up by 15 gives 24:00:00.
std::string ROUNDMIN(std::string_view time, int stepMinutes, int stepSeconds, bool roundDown);

} // namespace vdz
