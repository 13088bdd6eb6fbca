#include "acquisition/PunchAdjust.h"

#include "platform/xbase.h"
#include "shell/services/HourTexts.h"

namespace vdz {
namespace {

bool blank(std::string_view t) { return AllTrim(t).empty(); }

// The penalty of `minutesLate` on the ladder: the last step whose minutes
// are not above them (ascending ladder: the largest such step).
int penalty(const std::vector<RITPEN> &ladder, std::int64_t minutesLate) {
  for (auto it = ladder.rbegin(); it != ladder.rend(); ++it)
    if (it->rit <= minutesLate)
      return it->pen;
  return 0;
}

} // namespace

std::string ORAOK(int kind, std::string_view time, const GIORNOCONTR &day,
                  const std::vector<RITPEN> &ladder, bool earlyEntry, int roundingStep) {
  std::int64_t t = timeOfDaySeconds(time);
  if (kind == kOraokAsPunched)
    return timeText(t);
  if (kind != kOraokEntry) {
    if (roundingStep > 0)
      t = timeOfDaySeconds(ROUNDMIN(timeText(t), roundingStep, 0, true));
    return timeText(t);
  }
  // An entry after the end of the morning band belongs to the afternoon.
  const bool afternoon = !blank(day.morningOut) && t > timeOfDaySeconds(day.morningOut);
  const std::string &start = afternoon ? day.afternoonIn : day.morningIn;
  if (blank(start))
    return timeText(t);
  const std::int64_t scheduled = timeOfDaySeconds(start) / 60 * 60;
  if (earlyEntry) {
    if (t < scheduled)
      t = scheduled;
  } else if (roundingStep > 0) {
    t = timeOfDaySeconds(ROUNDMIN(timeText(t), roundingStep, 0, false));
  }
  if (t > scheduled && !ladder.empty()) {
    const int pen = penalty(ladder, (t - scheduled) / 60);
    if (pen > 0) // the addition works on hours and minutes: seconds drop
      t = (t / 60 + pen) * 60;
  }
  return timeText(t);
}

} // namespace vdz
