#pragma once
// The deductions of one employee-day on its pair rows: the weekday's break,
// the contract's daily deduction, the rounding of the day total and the
// overtime withheld by the supplements. Pure functions; no paid or worked
// time is ever pushed below 0:00.
#include "acquisition/Pairs.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vdz {

// Sum of the paid time (paid) of the rows, in seconds.
std::int64_t TOTOREG(const PairList &pairs);

// Position (1 = first row) of the row with the longest worked time
// (worked); of equal maxima the first; 0 when no row has any.
size_t MAXTG(const PairList &pairs);

enum class MenoreMode {
  Break = 0,    // taken off the longest row, what it cannot take off the next longest, and so on
  Spread = 1,   // spread over the rows in proportion to their paid time
  Rounding = 2, // the day total rounded down to a step, the excess spread
};

// Deducts `minutes` from the rows (see MenoreMode). `dayTotalSeconds` is
// TOTOREG of the same rows. Returns the new rows: a single row that a
// break uses up leaves an empty list; of several rows, those a break uses up
// stay at 0:00.
PairList MENORE(PairList pairs, int minutes, std::int64_t dayTotalSeconds, MenoreMode mode);

} // namespace vdz
