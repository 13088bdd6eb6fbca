#pragma once
// One worked interval of an employee-day as the punch pairing builds it and
// the day deductions, the automatic justifications and the day writer use it.
#include "platform/date.h"

#include <string>
#include <vector>

namespace vdz {

// The numbers in brackets are the element positions the rest of the program
// names these values by.
struct COPPIATIMB {
  std::string employeeCode; // [1] MOPERS.COD of the punch the pairing started on
  std::string jobOrder;     // [2] MOPERS.COMM of the closing punch, 10 characters, blank-padded left
  std::string worked;       // [3] worked time "h:mm" on a job order's first row; "" on a secondary row
  std::string paid;         // [4] paid time "h:mm"; on a secondary row "" (paid) or "0" (none)
  Date day;                 // [5] day of the entry punch that opened the pair
  std::string entry;        // [6] entry time, hh:mm:ss (adjusted when the contract adjusts)
  std::string exit;         // [7] exit time, hh:mm:ss (adjusted when the contract adjusts)

  bool operator==(const COPPIATIMB &) const = default;
};

using PairList = std::vector<COPPIATIMB>;

} // namespace vdz
