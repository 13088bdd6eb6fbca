#pragma once
// Entry and exit times of the contracts that fix the working times: early
// entries clipped to the scheduled start, roundings to the contract's step,
// and the lateness ladder. Pure functions.
#include "shell/Contract.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vdz {

// Seconds since midnight of a time text "hh:mm[:ss]" (also "h:mm", or hh:mm
// followed by blanks as punches may be stored); missing parts count 0.
std::int64_t timeOfDaySeconds(std::string_view time);
// "hh:mm:ss" of a number of seconds (hours not limited to 23).
std::string timeText(std::int64_t seconds);

// The time's hours and minutes rounded to a step, seconds dropped, as
// "hh:mm:00". The step is `stepMinutes`, or `stepSeconds` / 60 when that is
// 0; a step that still comes out 0 leaves the minutes as they are.
// Rounding up is a true ceiling: minutes already on a step stay (08:00 with
// step 15 stays 08:00, 08:01 gives 08:15); 23:50 up by 15 gives 24:00:00.
std::string ROUNDMIN(std::string_view time, int stepMinutes, int stepSeconds, bool roundDown);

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
