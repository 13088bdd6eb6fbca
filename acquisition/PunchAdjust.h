#pragma once
// Entry and exit times of the contracts that fix the working times: early
// entries clipped to the scheduled start, roundings to the contract's step,
// and the lateness ladder. Pure functions.
#include "shell/lookups/Contract.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vdz {

// Kinds of ORAOK.
inline constexpr int kOraokAsPunched = 0;
inline constexpr int kOraokEntry = 1;
inline constexpr int kOraokExit = 2;

// One punch time adjusted to the contract's day: kind 0 leaves it as punched,
// kind 1 (entry) clips an early entry to the band start when `earlyEntry`,
// else rounds it up, then adds the lateness penalty; any other kind (exit)
// rounds it down. The result is "hh:mm:ss".
std::string ORAOK(int kind, std::string_view time, const GIORNOCONTR &day,
                  const std::vector<RITPEN> &ladder, bool earlyEntry, int roundingStep);

} // namespace vdz
