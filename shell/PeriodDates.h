#pragma once
// Hour texts in their stored shapes, and the date helpers of the windows that
// work on periods. Pure functions; TESTDATE also reads today's date.
#include "platform/date.h"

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

// Last day of the date's month. The empty date gives the empty date, as for
// LUNEDATA and DOMEDATA.
Date FINEMESE(const Date &d);
// The Monday on or before the date.
Date LUNEDATA(const Date &d);
// The Sunday on or after the date.
Date DOMEDATA(const Date &d);

// 0 valid; 1 first date empty or after today; 2 second date empty, after today
// or before the first.
int TESTDATE(const Date &from, const Date &to);
// As TESTDATE, but dates after today are allowed.
int TESTDATE2(const Date &from, const Date &to);

} // namespace vdz
