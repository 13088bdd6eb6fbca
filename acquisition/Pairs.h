#pragma once
// One worked interval of an employee-day as the punch pairing builds it and
// the day deductions, the automatic justifications and the day writer use it.
#include "platform/date.h"

#include <string>
#include <vector>

namespace vdz {

struct COPPIATIMB {
  std::string employeeCode; // MOPERS.COD of the punch the pairing started on
  std::string jobOrder;     // MOPERS.COMM of the closing punch, 10 characters, blank-padded left
  std::string worked;       // worked time "h:mm" on a job order's first row; "" on a secondary row
  std::string paid;         // paid time "h:mm"; on a secondary row "" (paid) or "0" (none)
  Date day;                 // day of the entry punch that opened the pair
  std::string entry;        // entry time, hh:mm:ss (adjusted when the contract adjusts)
  std::string exit;         // exit time, hh:mm:ss (adjusted when the contract adjusts)
  // The pairing paid the interval nothing because its adjusted exit is not
  // later than its adjusted entry on the same day (a short stint rounded,
  // clipped or penalised away). Its exit then lies before its entry without
  // running past midnight.
  bool unpaid = false;

  bool operator==(const COPPIATIMB &) const = default;
};

using PairList = std::vector<COPPIATIMB>;

} // namespace vdz
