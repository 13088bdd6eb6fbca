#include "acquisition/DayDeductions.h"

#include "platform/xbase.h"
#include "shell/services/HourTexts.h"

#include <algorithm>
#include <numeric>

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

// Worked seconds of a row as the search for the longest reads them: an
// empty or negative text counts 0.
std::int64_t workedSeconds(const COPPIATIMB &row) {
  const std::string w = AllTrim(row.worked);
  return w.empty() || w.front() == '-' ? 0 : static_cast<std::int64_t>(MSECS(w, true));
}

// Positions of the rows from the most worked time to the least; of equal
// times the earlier row first.
std::vector<size_t> byWorkedTime(const PairList &pairs) {
  std::vector<std::int64_t> worked(pairs.size());
  std::transform(pairs.begin(), pairs.end(), worked.begin(), workedSeconds);
  std::vector<size_t> order(pairs.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return worked[a] > worked[b]; });
  return order;
}

// Takes `minutes` off one hour text of the rows in `order`: each row gives
// what it has, down to 0:00, before the next gives any. The first row is
// always written back in the h:mm form; the others only when they give.
void takeInTurn(PairList &pairs, const std::vector<size_t> &order, std::string COPPIATIMB::*text,
                std::int64_t minutes) {
  for (size_t n = 0; n < order.size() && minutes > 0; ++n) {
    std::string &t = pairs[order[n]].*text;
    const std::int64_t has = signedMinutes(t);
    const std::int64_t take = std::clamp(has, std::int64_t{0}, minutes);
    if (n == 0 || take > 0)
      t = hmm((has - take) * 60);
    minutes -= take;
  }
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
    const std::int64_t s = workedSeconds(pairs[i]);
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
    // The break is taken whole, whatever the job orders the day is booked
    // to: the longest row gives what it has, then the next longest, so the
    // day's worked and paid time each fall by the break or to 0:00.
    if (MAXTG(pairs) == 0)
      return pairs; // no row has worked time to give
    const std::vector<size_t> order = byWorkedTime(pairs);
    takeInTurn(pairs, order, &COPPIATIMB::worked, d / 60);
    takeInTurn(pairs, order, &COPPIATIMB::paid, d / 60);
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
