/*
 * Date arithmetic for the period windows: month end, the Monday-to-Sunday week around a date, and
 * the validity checks of a from/to pair.
 */
#include "shell/services/PeriodDates.h"

#include "platform/clock.h"

namespace vdz {
Date FINEMESE(const Date &d) {
  if (d.empty())
    return {};
  // The first of 31, 30, 29 and 28 that forms a date is the month's last day; for a leap-year
  // February, 31 and 30 give empty dates and 29 is returned.
  for (int day = 31; day >= 28; --day) {
    const Date last = Date::fromYmd(d.year(), d.month(), day);
    if (!last.empty())
      return last;
  }
  return {};
}

Date LUNEDATA(const Date &d) {
  if (d.empty())
    return {};
  // dayOfWeek counts Sunday as 1 and Monday as 2, so Wednesday (4) goes back 2 days and Sunday
  // goes back 6.
  const int dow = d.dayOfWeek();
  return dow == 1 ? d - 6 : d - (dow - 2);
}

Date DOMEDATA(const Date &d) {
  if (d.empty())
    return {};
  const int dow = d.dayOfWeek();
  return dow == 1 ? d : d + (8 - dow);
}

int TESTDATE(const Date &from, const Date &to) {
  const Date today = clock::today();
  if (from.empty() || from > today)
    return 1;
  if (to.empty() || to > today || to < from)
    return 2;
  return 0;
}

int TESTDATE2(const Date &from, const Date &to) {
  if (from.empty())
    return 1;
  if (to.empty() || to < from)
    return 2;
  return 0;
}

} // namespace vdz
