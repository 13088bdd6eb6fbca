#pragma once
// The date helpers of the windows that work on periods. Pure functions;
// TESTDATE also reads today's date.
#include "platform/date.h"


namespace vdz {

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
