#include "acquisition/Supplements.h"

#include "platform/xbase.h"
#include "shell/services/HourTexts.h"

#include <algorithm>
#include <set>
#include <utility>

namespace vdz {

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kEightHours = 28800;

// A time of day from its fixed positions: hours in 1-2, minutes in 4-5,
// seconds in 7-8 (missing parts count 0).
std::int64_t timeSeconds(std::string_view t) {
  return static_cast<std::int64_t>(Val(SubStr(t, 1, 2))) * 3600 +
         static_cast<std::int64_t>(Val(SubStr(t, 4, 2))) * 60 + static_cast<std::int64_t>(Val(SubStr(t, 7, 2)));
}

bool blank(std::string_view t) { return AllTrim(t).empty(); }

// Seconds [first, second) on an interval's own time line: from the midnight
// of its entry, running on past 86400 when it ends on the next day.
using Span = std::pair<std::int64_t, std::int64_t>;
using Spans = std::vector<Span>;

std::int64_t length(const Spans &spans) {
  std::int64_t n = 0;
  for (const Span &s : spans)
    n += s.second - s.first;
  return n;
}

// The seconds of the interval entry..exit that lie inside the band, in
// order. The band recurs every day, so an interval past midnight meets it
// on both days.
Spans bandSpans(std::string_view entry, std::string_view exit, std::string_view bandStart,
                std::string_view bandEnd) {
  const std::int64_t in = timeSeconds(entry);
  const std::int64_t out = timeSeconds(exit);
  // An interval without length lies nowhere, inside any band.
  if (in == out)
    return {};
  const std::int64_t end = out > in ? out : out + kDay;
  const std::int64_t b1 = timeSeconds(std::string(bandStart) + ":00");
  const std::int64_t b2 = timeSeconds(std::string(bandEnd) + ":00");
  Spans band;
  if (b1 == b2)
    band = {{0, kDay}};
  else if (b2 > b1)
    band = {{b1, b2}};
  else
    band = {{0, b2}, {b1, kDay}};

  Spans inside;
  for (const std::int64_t day : {std::int64_t{0}, kDay})
    for (const Span &b : band) {
      const std::int64_t from = std::max(in, b.first + day), to = std::min(end, b.second + day);
      if (to > from)
        inside.push_back({from, to});
    }
  return inside;
}

// `spans` less the seconds of `paid`.
Spans without(Spans spans, const Spans &paid) {
  for (const Span &p : paid) {
    Spans left;
    for (const Span &s : spans) {
      if (s.first < std::min(s.second, p.first))
        left.push_back({s.first, std::min(s.second, p.first)});
      if (std::max(s.first, p.second) < s.second)
        left.push_back({std::max(s.first, p.second), s.second});
    }
    spans = std::move(left);
  }
  return spans;
}

// The last `seconds` of `spans`, which are in order.
Spans lastSeconds(const Spans &spans, std::int64_t seconds) {
  Spans out;
  for (auto s = spans.rbegin(); s != spans.rend() && seconds > 0; ++s) {
    const std::int64_t from = std::max(s->first, s->second - seconds);
    out.insert(out.begin(), {from, s->second});
    seconds -= s->second - from;
  }
  return out;
}

// The day classes whose supplement codes apply, in the order they are read:
// a holiday first, else the weekday's class; then the codes of every day.
std::vector<std::string> dayClasses(tables::FESTE &feste, const Date &day) {
  feste.selectOrder("DATA");
  if (!day.empty() && feste.seek(Left(day.text(), 5)))
    return {"5", "1"};
  switch (day.dayOfWeek()) {
  case 1:
    return {"4", "1"};
  case 7:
    return {"3", "1"};
  default:
    return {"2", "1"};
  }
}

// One supplement code row of CAAS as FSUPP reads it.
struct Code {
  std::string code;
  std::string description;
  std::string threshold; // ORAPP trimmed: "", "/" or hh:mm
  std::string bandStart; // INTORE1 as stored
  std::string bandEnd;   // INTORE2 as stored
  int percentage = 0;

  bool hasBand() const { return !blank(bandStart); }
};

Code readCode(const tables::CAAS &caas) {
  Code c;
  c.code = caas.get("CAAS");
  c.description = caas.get("DESAS");
  c.threshold = AllTrim(caas.get("ORAPP"));
  c.bandStart = caas.get("INTORE1");
  c.bandEnd = caas.get("INTORE2");
  c.percentage = static_cast<int>(caas.num("PERC"));
  return c;
}

// Band codes need an interval with both ends: every pair row that has an
// entry and an exit time, first or secondary row of its job order, unless
// the pairing paid its interval nothing. Such an interval's exit lies before
// its entry only because the adjustment moved them, and read as running
// past midnight it would earn a whole night. A real night keeps its band.
bool qualifiesForBands(const COPPIATIMB &row) { return !blank(row.entry) && !blank(row.exit) && !row.unpaid; }

// The running state of one FSUPP call.
struct Day {
  std::int64_t contractHours = 0; // H
  std::int64_t remaining = 0;
  // The seconds of the current row's interval that band codes have paid: a
  // later band pays only the others, so where bands meet each second is paid
  // once and where they do not each pays its own. The rows' intervals never
  // overlap, so each row starts again with none.
  Spans bandPaid;
  std::vector<GIUSTAUTO> list;
  // Codes the whole-day case has added hours to: the first justification of
  // each in the list is theirs.
  std::set<std::string> wholeDayCodes;
};

GIUSTAUTO item(const Code &c, std::int64_t seconds, bool band, const COPPIATIMB &row) {
  return {c.code, c.description, seconds, c.percentage, band, row.jobOrder};
}

bool closingClass(const std::string &cls) { return cls == "1" || cls == "2"; }

// Hours beyond a threshold, on the first pair row. Returns whether the
// classes close.
bool thresholdCase(Day &d, const Code &c, const std::string &cls, const COPPIATIMB &row) {
  // A "/" code reads the day's contract hours; on a day without contract
  // hours every threshold is 8 hours.
  std::int64_t t;
  if (d.contractHours == 0)
    t = kEightHours;
  else if (c.threshold == "/")
    t = d.contractHours;
  else
    t = hourTextSeconds(c.threshold);
  if (d.remaining <= t)
    return false;
  if (!c.hasBand()) {
    d.list.push_back(item(c, d.remaining - t, false, row));
    if (t == d.contractHours && closingClass(cls))
      return true;
    // The next, lower threshold of the class gets only the hours between.
    d.remaining = t;
    return false;
  }
  if (!qualifiesForBands(row))
    return false;
  Spans fresh = without(bandSpans(row.entry, row.exit, c.bandStart, c.bandEnd), d.bandPaid);
  std::int64_t b = length(fresh);
  if (t + b > d.remaining) {
    // Only the hours above the threshold are paid, and those are the day's
    // last ones: the code pays the last seconds of its band in the interval,
    // and a later band the earlier ones.
    b = d.remaining - t;
    fresh = lastSeconds(fresh, b);
  }
  if (b <= 0)
    return false;
  d.list.push_back(item(c, b, true, row));
  d.remaining -= b;
  d.bandPaid.insert(d.bandPaid.end(), fresh.begin(), fresh.end());
  return closingClass(cls);
}

// Hours inside a time band, on any row that qualifies for bands.
bool bandCase(Day &d, const Code &c, const std::string &cls, const COPPIATIMB &row) {
  const Spans fresh = without(bandSpans(row.entry, row.exit, c.bandStart, c.bandEnd), d.bandPaid);
  const std::int64_t b = length(fresh);
  if (b <= 0)
    return false;
  // The justification keeps all of them, also beyond what remains of the
  // day, so they are all paid.
  d.list.push_back(item(c, b, true, row));
  d.remaining -= std::min(b, d.remaining);
  d.bandPaid.insert(d.bandPaid.end(), fresh.begin(), fresh.end());
  return closingClass(cls);
}

bool wholeDayClass(const std::string &cls) { return cls == "3" || cls == "4" || cls == "5"; }

std::vector<GIUSTAUTO>::iterator madeFor(Day &d, const Code &c) {
  return std::find_if(d.list.begin(), d.list.end(), [&](const GIUSTAUTO &g) { return g.code == c.code; });
}

// A whole-day justification never pays more than remains of the day. It is
// held to that on every row after the one that made it too, since a later
// row's band may take hours it already counted.
void limitToRemaining(Day &d, const Code &c) {
  if (!d.wholeDayCodes.count(c.code))
    return;
  auto it = madeFor(d, c);
  it->seconds = std::min(it->seconds, d.remaining);
}

// The paid time of a Saturday, Sunday or holiday row, added up per code and
// never above what remains of the day.
bool wholeDayCase(Day &d, const Code &c, const COPPIATIMB &row) {
  const std::int64_t s = hourTextSeconds(row.paid);
  auto it = madeFor(d, c);
  if (it == d.list.end())
    d.list.push_back(item(c, s, false, row));
  else
    it->seconds += s;
  d.wholeDayCodes.insert(c.code);
  limitToRemaining(d, c);
  return true;
}

// Without the whole-overtime flag the first threshold seconds of the day's
// supplements are always withheld; with it only when the supplements stay
// within the threshold, and then all of them go.
std::int64_t withholdOvertime(std::vector<GIUSTAUTO> &list, int overtimeMinutes, bool wholeOvertime) {
  if (list.empty() || overtimeMinutes <= 0)
    return 0;
  std::int64_t t = static_cast<std::int64_t>(overtimeMinutes) * 60;
  std::int64_t sum = 0;
  for (const auto &g : list)
    sum += g.seconds;
  if (sum > t && wholeOvertime)
    return 0;
  std::int64_t withheld = 0;
  std::vector<GIUSTAUTO> kept;
  for (auto &g : list) {
    if (g.seconds <= t) {
      withheld += g.seconds;
      t -= g.seconds;
    } else {
      withheld += t;
      g.seconds -= t;
      t = 0;
      kept.push_back(std::move(g));
    }
  }
  list = std::move(kept);
  return withheld;
}

} // namespace

FSUPPRESULT FSUPP(tables::CAAS &caas, tables::FESTE &feste, const std::array<GIORNOCONTR, 7> &week,
                  std::int64_t dayTotalSeconds, const std::vector<COPPIATIMB> &pairs, int overtimeMinutes,
                  bool wholeOvertime) {
  FSUPPRESULT result;
  if (pairs.empty())
    return result;
  const Date day = pairs.front().day;
  const int w = day.dayOfWeek();
  const std::vector<std::string> classes = dayClasses(feste, day);

  Day d;
  d.contractHours = hourTextSeconds(contractDay(week, w).dailyTotal);
  d.remaining = dayTotalSeconds;

  caas.selectOrder("TIPCO");
  for (size_t i = 0; i < pairs.size(); ++i) {
    const COPPIATIMB &row = pairs[i];
    d.bandPaid.clear();
    for (const std::string &cls : classes) {
      const std::string prefix = " 3" + cls;
      caas.setScope(prefix, prefix);
      caas.goTop();
      bool closed = false;
      for (; !caas.eof(); caas.skip()) {
        const Code c = readCode(caas);
        // A threshold is measured on the day's total once, on the first row;
        // on the others it is passed over, so that the same hours booked to
        // several job orders earn what they earn on one.
        if (!c.threshold.empty() && i > 0)
          continue;
        if (!c.threshold.empty() && !blank(row.worked))
          closed = thresholdCase(d, c, cls, row) || closed;
        else if (c.threshold.empty() && c.hasBand() && qualifiesForBands(row))
          closed = bandCase(d, c, cls, row) || closed;
        else if (wholeDayClass(cls) && !c.hasBand() && d.remaining > 0)
          closed = wholeDayCase(d, c, row) || closed;
        else if (wholeDayClass(cls) && !c.hasBand())
          limitToRemaining(d, c);
      }
      if (closed)
        break;
    }
  }
  // A whole-day justification the bands left no seconds is not written as a 0:00 row.
  std::erase_if(d.list, [](const GIUSTAUTO &g) { return g.seconds <= 0; });

  result.withheldMinutes = static_cast<int>(withholdOvertime(d.list, overtimeMinutes, wholeOvertime) / 60);
  result.list = std::move(d.list);
  return result;
}

std::int64_t ORANOT(std::string_view entry, std::string_view exit, std::string_view bandStart,
                    std::string_view bandEnd) {
  return length(bandSpans(entry, exit, bandStart, bandEnd));
}

} // namespace vdz
