#pragma once
// Automatic justifications: the supplement codes of the code table (kind " 3")
// applied to one employee-day, and the contract's overtime threshold that
// withholds the first minutes of them.
#include "acquisition/Pairs.h"
#include "shell/lookups/Contract.h"
#include "tables/TableServer.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vdz {

// One automatic justification of a day.
struct GIUSTAUTO {
  std::string code;        // CAAS of the supplement code, as stored
  std::string description; // DESAS of the code, as stored
  std::int64_t seconds = 0; // whole seconds, 0 or more
  int percentage = 0;      // PERC of the code
  bool band = false;       // true when the seconds come from the code's time band
  std::string jobOrder;    // job order of the pair row it was made for

  bool operator==(const GIUSTAUTO &) const = default;
};

struct FSUPPRESULT {
  std::vector<GIUSTAUTO> list;
  int withheldMinutes = 0;     // withheld seconds / 60, remainder dropped
};

// The supplements of one employee-day.
// `caas`: the code server; left on order TIPCO scoped to " 3" + the last class
// read. `feste`: the holiday server; left where the seek of the day put it.
// `week`: the contract's day entries, index 0 = Sunday (DETTCONTR::week).
// `dayTotalSeconds`: the day's paid time after the deductions, above 0.
// `pairs`: the day's pair rows, at least one (the day of the first is the day).
// `overtimeMinutes`: contract threshold TSTRA, 0 = none; `wholeOvertime`: TUTSTRA.
FSUPPRESULT FSUPP(tables::CAAS &caas, tables::FESTE &feste, const std::array<GIORNOCONTR, 7> &week,
                  std::int64_t dayTotalSeconds, const std::vector<COPPIATIMB> &pairs,
                  int overtimeMinutes, bool wholeOvertime);

// Seconds of the interval entry..exit (hh:mm[:ss], past midnight when the exit
// is earlier) that lie inside the band start..end (hh:mm, past midnight when
// the end is not later than the start; the whole day when they are equal).
// An interval whose exit equals its entry has no length and gives 0.
std::int64_t ORANOT(std::string_view entry, std::string_view exit, std::string_view bandStart,
                    std::string_view bandEnd);

} // namespace vdz
