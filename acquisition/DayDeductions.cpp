#include "acquisition/DayDeductions.h"

#include "platform/xbase.h"
#include "shell/services/HourTexts.h"

namespace vdz {
namespace {

// "h:mm" of a number of seconds, never below 0:00.
std::string hmm(std::int64_t seconds) {
  if (seconds < 0)
    seconds = 0;
  const std::int64_t minutes = seconds / 60;
  return std::to_string(minutes / 60) + ":" + StrZero(static_cast<double>(minutes % 60), 2);
}

// The stored form: " 7:30" for 27000 seconds.
std::string ora4(std::int64_t seconds) { return ORA4(timeText(seconds)); }

// Minutes of an "h:mm" text as SUMORE reads it (the text may carry a sign).
std::int64_t signedMinutes(std::string_view text) {
  const std::string t = AllTrim(text);
  if (t.empty() || t.find(':') == std::string::npos)
    return 0;
  const bool negative = t.front() == '-';
  const std::int64_t m = static_cast<std::int64_t>(MSECS(negative ? t.substr(1) : t, false));
  return negative ? -m : m;
}

} // namespace

std::int64_t TOTOREG(const PairList &pairs) {
  std::int64_t total = 0;
  for (const COPPIATIMB &p : pairs)
    if (!AllTrim(p.paid).empty())
      total += hourTextSeconds(p.paid);
  return total;
}

size_t MAXTG(const PairList &pairs) {
  size_t best = 0;
  std::int64_t most = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const std::string w = AllTrim(pairs[i].worked);
    const std::int64_t s = w.empty() || w.front() == '-' ? 0 : static_cast<std::int64_t>(MSECS(w, true));
    if (s > most) {
      most = s;
      best = i + 1;
    }
  }
  return best;
}

PairList MENORE(PairList pairs, int minutes, std::int64_t dayTotalSeconds, MenoreMode mode) {
  if (pairs.empty())
    return pairs;
  std::int64_t d = std::int64_t(minutes) * 60;
  if (mode == MenoreMode::Rounding) {
    const std::int64_t rounded = timeOfDaySeconds(ROUNDMIN(timeText(dayTotalSeconds), 0, int(d), true));
    d = dayTotalSeconds - rounded;
    if (d < 0)
      d = 0;
  }

  if (pairs.size() == 1) {
    COPPIATIMB &row = pairs.front();
    const std::int64_t paid = hourTextSeconds(row.paid);
    row.paid = ora4(paid > d ? paid - d : 0);
    if (mode == MenoreMode::Break) {
      const std::int64_t worked = hourTextSeconds(row.worked);
      if (worked <= d)
        return {}; // the break used up the day's only interval
      row.worked = ora4(worked - d);
    }
    return pairs;
  }

  if (mode == MenoreMode::Break) {
    const size_t k = MAXTG(pairs);
    if (k == 0)
      return pairs;
    COPPIATIMB &row = pairs[k - 1];
    const std::int64_t dm = d / 60;
    const std::int64_t worked = signedMinutes(row.worked) - dm;
    const std::int64_t paid = signedMinutes(row.paid) - dm;
    row.worked = hmm(worked * 60);
    row.paid = hmm(paid * 60);
    return pairs;
  }

  // Spread: each row its rounded share of d by its paid time; the last row
  // that has paid time takes what is left, so the day loses d exactly
  // (unless a row would go below zero).
  if (dayTotalSeconds <= 0)
    return pairs;
  size_t last = 0;
  for (size_t i = 0; i < pairs.size(); ++i)
    if (hourTextSeconds(pairs[i].paid) > 0)
      last = i;
  std::int64_t left = d;
  for (size_t i = 0; i < pairs.size(); ++i) {
    COPPIATIMB &row = pairs[i];
    const std::int64_t p = hourTextSeconds(row.paid);
    std::int64_t share = 0;
    if (i == last) {
      share = left;
    } else if (i < last) {
      const std::int64_t r = p * d / dayTotalSeconds;
      share = (r / 60 + (r % 60 > 30 ? 1 : 0)) * 60;
    }
    const std::int64_t paidMinutes = row.paid.find(':') == std::string::npos ? 0 : signedMinutes(row.paid);
    row.paid = hmm(paidMinutes * 60 - share);
    left -= share;
  }
  return pairs;
}

} // namespace vdz
