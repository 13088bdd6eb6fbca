#include "acquisition/PunchAdjust.h"

#include "acquisition/HourTexts.h"
#include "platform/xbase.h"

namespace vdz {
namespace {

std::string twoDigits(std::int64_t v) { return StrZero(static_cast<double>(v), 2); }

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

std::int64_t timeOfDaySeconds(std::string_view time) {
  const size_t c1 = time.find(':');
  if (c1 == std::string_view::npos)
    return static_cast<std::int64_t>(Val(time)) * 3600;
  const std::string_view rest = time.substr(c1 + 1);
  const size_t c2 = rest.find(':');
  const auto h = static_cast<std::int64_t>(Val(time.substr(0, c1)));
  const auto m = static_cast<std::int64_t>(Val(rest.substr(0, c2)));
  const auto s = c2 == std::string_view::npos ? 0 : static_cast<std::int64_t>(Val(rest.substr(c2 + 1)));
  return h * 3600 + m * 60 + s;
}

std::string timeText(std::int64_t seconds) {
  if (seconds < 0)
    seconds = 0;
  return twoDigits(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60) + ":" + twoDigits(seconds % 60);
}

std::string ROUNDMIN(std::string_view time, int stepMinutes, int stepSeconds, bool roundDown) {
  const int step = stepMinutes != 0 ? stepMinutes : stepSeconds / 60;
  const std::int64_t whole = timeOfDaySeconds(time) / 60; // seconds are ignored
  std::int64_t hours = whole / 60;
  std::int64_t minutes = whole % 60;
  if (step > 0) {
    std::int64_t q = minutes / step;
    if (!roundDown && minutes % step != 0)
      ++q;
    minutes = q * step;
    hours += minutes / 60;
    minutes %= 60;
  }
  return twoDigits(hours) + ":" + twoDigits(minutes) + ":00";
}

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
