#include "acquisition/PunchPairing.h"

#include "acquisition/DayDeductions.h"
#include "acquisition/PunchAdjust.h"
#include "platform/outside/locks.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/services/HourTexts.h"
#include "tables/Values.h"

#include <algorithm>

namespace vdz {

namespace {

constexpr std::string_view kRoutine = "CALCORE";
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kRepeatSeconds = 60;

bool blank(std::string_view t) { return AllTrim(t).empty(); }

// One punch as the pairing reads it.
struct Punch {
  std::uint32_t recno = 0;
  std::string cod, nome, comm, tmov, ora, cat;
  Date day;
};

Punch readPunch(tables::MOPERS &t) {
  Punch p;
  p.recno = t.recNo();
  p.cod = t.get("COD");
  p.nome = t.get("NOME");
  p.comm = t.get("COMM");
  p.tmov = t.get("TMOV");
  p.ora = t.get("ORA");
  p.cat = t.get("CAT");
  p.day = t.date("DATA");
  return p;
}

// Seconds from a to b, b taken on the next day when it is earlier.
std::int64_t elapsedSeconds(std::string_view a, std::string_view b) {
  std::int64_t d = timeOfDaySeconds(b) - timeOfDaySeconds(a);
  if (d < 0)
    d += kDay;
  return d;
}

// The elapsed time as "h:mm", seconds dropped.
std::string elapsedText(std::string_view a, std::string_view b) {
  const std::int64_t m = elapsedSeconds(a, b) / 60;
  return std::to_string(m / 60) + ":" + StrZero(static_cast<double>(m % 60), 2);
}

// Marks the current punch processed and releases its lock. FALSE when the
// lock is refused or the mark cannot be written: the punch is left as it was.
bool consume(tables::MOPERS &t, PunchLocks &locks) {
  if (!locks.take())
    return false;
  const std::uint32_t recno = t.recNo();
  dbf::Status s = t.put("OK", "X");
  if (s)
    s = t.commit();
  locks.release();
  if (s)
    locks.noteMarked(recno);
  if (!s) {
    locks.markFailed(s.text());
    return false;
  }
  return true;
}

// The loops take the first unprocessed punch again after each mark: meeting
// the same record twice means its mark did not take it out of the list, and
// going on would never end.
bool sameAgain(const Punch &p, std::uint32_t &last, PunchLocks &locks) {
  if (p.recno == last) {
    locks.markFailed("la timbratura " + std::to_string(p.recno) + " non risulta elaborata dopo la sua registrazione");
    return true;
  }
  last = p.recno;
  return false;
}

// The open interval of a pairing.
struct OpenPair {
  bool open = false;
  Date day;
  std::string entry;    // as punched
  std::string adjEntry; // as ORAOK gave it (or as punched)
  std::uint32_t entryRecno = 0;
};

const GIORNOCONTR &dayEntry(const PairingRules &r, const Date &day) {
  static const std::array<GIORNOCONTR, 7> noContract{};
  return contractDay(r.week ? *r.week : noContract, day.dayOfWeek());
}

std::string adjusted(const PairingRules &r, int kind, std::string_view time, const Date &day) {
  static const std::vector<RITPEN> noLadder;
  return ORAOK(kind, time, dayEntry(r, day), r.ladder ? *r.ladder : noLadder, r.earlyEntry, r.roundingStep);
}

// Adds a closed interval to the pair list: a job order's first interval is a
// row of its own, each further one adds its hours to that first row and is
// kept as a secondary row with its own times.
void closePair(PairList &pairs, const std::string &code, const std::string &comm, const std::string &worked,
               const std::string &paid, bool addPaid, const Date &day, const std::string &entry,
               const std::string &exit, bool unpaid = false) {
  COPPIATIMB *first = nullptr;
  for (COPPIATIMB &row : pairs)
    if (row.jobOrder == comm && !row.worked.empty()) {
      first = &row;
      break;
    }
  if (!first) {
    pairs.push_back({code, comm, worked, paid, day, entry, exit, unpaid});
    return;
  }
  first->worked = SUMORE(first->worked, worked, true);
  first->paid = addPaid ? SUMORE(first->paid, paid, true) : first->worked;
  pairs.push_back({code, comm, "", hourTextSeconds(paid) == 0 ? "0" : "", day, entry, exit, unpaid});
}

// Worked and paid time of an interval closed on the same day. `unpaid`: the
// adjustment left its exit not later than its entry.
void sameDayTimes(const PairingRules &r, const OpenPair &op, const std::string &exit, std::string &worked,
                  std::string &paid, std::string &adjExit, bool &unpaid) {
  worked = elapsedText(op.entry, exit);
  unpaid = false;
  if (r.adjust) {
    adjExit = adjusted(r, kOraokExit, exit, op.day);
    unpaid = timeOfDaySeconds(adjExit) <= timeOfDaySeconds(op.adjEntry);
    paid = unpaid ? std::string("00:00") : elapsedText(op.adjEntry, adjExit);
  } else {
    adjExit = timeText(timeOfDaySeconds(exit));
    paid = worked;
  }
}

} // namespace

namespace {
// Releases are written together once this many have gathered.
constexpr size_t kReleaseBatch = 256;
} // namespace

PunchLocks::~PunchLocks() { flushReleases(); }

bool PunchLocks::take() { return takeAll({punches_.recNo()}); }

bool PunchLocks::takeAll(const std::vector<std::uint32_t> &recnos) {
  std::vector<std::uint32_t> wanted;
  for (std::uint32_t r : recnos) {
    if (taken_.count(r))
      continue;
    // Given up but still in the lock table: simply kept.
    if (auto it = std::find(released_.begin(), released_.end(), r); it != released_.end()) {
      released_.erase(it);
      taken_.insert(r);
      continue;
    }
    wanted.push_back(r);
  }
  if (wanted.empty())
    return true;
  dbf::Table *t = punches_.engine();
  if (!t)
    return false;
  std::vector<std::uint32_t> took;
  const std::string holder = outside::BRec(*t, wanted, 1, kRoutine, &took);
  if (!holder.empty()) {
    holder_ = holder;
    return false;
  }
  taken_.insert(took.begin(), took.end());
  return true;
}

void PunchLocks::release() { release(punches_.recNo()); }

void PunchLocks::release(std::uint32_t recno) {
  if (!taken_.erase(recno))
    return;
  released_.push_back(recno);
  if (released_.size() >= kReleaseBatch)
    flushReleases();
}

void PunchLocks::flushReleases() {
  if (released_.empty())
    return;
  if (dbf::Table *t = punches_.engine())
    (void)outside::URec(*t, released_); // a failure is logged by the lock library; the rows go stale when this process ends
  released_.clear();
}

bool isEntryKind(std::string_view cat) { return cat == "01" || cat == "03"; }
bool isExitKind(std::string_view cat) { return cat == "02" || cat == "04"; }

PairingResult APPRES(tables::MOPERS &punches, std::vector<std::uint32_t> carryOver, const PairingRules &rules,
                     PunchLocks &locks) {
  PairingResult out;
  out.carryOver = std::move(carryOver);
  if (punches.eof())
    return out;

  // The first punch opens the first interval, whatever it is.
  const Punch first = readPunch(punches);
  const std::string code = first.cod;
  OpenPair op;
  op.open = true;
  op.day = first.day;
  op.entry = first.ora;
  op.adjEntry = rules.adjust ? adjusted(rules, kOraokEntry, first.ora, first.day) : timeText(timeOfDaySeconds(first.ora));
  op.entryRecno = first.recno;
  std::string lastTime = first.ora;
  std::string lastJob;
  bool special = false;
  if (!consume(punches, locks))
    return out;

  std::uint32_t last = first.recno;
  for (punches.goTop(); !punches.eof(); punches.goTop()) {
    const Punch p = readPunch(punches);
    if (sameAgain(p, last, locks))
      break;
    if (!blank(p.tmov) || special) {
      // A special exit and the punch after it are passed over.
      special = !special;
    } else if (op.open) {
      if (elapsedSeconds(lastTime, p.ora) > kRepeatSeconds) {
        std::string worked, paid, adjExit;
        bool unpaid = false;
        sameDayTimes(rules, op, p.ora, worked, paid, adjExit, unpaid);
        closePair(out.pairs, code, p.comm, worked, paid, rules.adjust, op.day, op.adjEntry, adjExit, unpaid);
        op.open = false;
        lastJob = p.comm;
      }
      lastTime = p.ora;
    } else {
      const bool apart = elapsedSeconds(lastTime, p.ora) > kRepeatSeconds;
      if (apart || (Val(p.comm) == 0 && Val(lastJob) > 0)) {
        op.open = true;
        op.day = p.day;
        op.entry = p.ora;
        op.adjEntry = rules.adjust ? adjusted(rules, apart ? kOraokEntry : kOraokAsPunched, p.ora, p.day)
                                   : timeText(timeOfDaySeconds(p.ora));
        op.entryRecno = p.recno;
        lastTime = p.ora;
      } else {
        // A repeat of the closing punch names the job order of that interval.
        lastJob = p.comm;
        if (!out.pairs.empty())
          out.pairs.back().jobOrder = p.comm;
      }
    }
    if (!consume(punches, locks))
      break;
  }
  // The entry without its exit waits for the next run.
  if (op.open)
    out.carryOver.push_back(op.entryRecno);
  return out;
}

PairingResult APPREST(tables::MOPERS &punches, std::vector<std::uint32_t> carryOver, const PairingRules &rules,
                      PunchLocks &locks) {
  PairingResult out;
  out.carryOver = std::move(carryOver);
  if (punches.eof())
    return out;
  const Punch first = readPunch(punches);
  const std::string code = first.cod;
  const Date day = first.day;

  // A leading exit belongs to a shift of the day before: dropped silently.
  if (isExitKind(first.cat)) {
    if (!consume(punches, locks))
      return out;
    punches.goTop();
    if (!punches.eof() && punches.recNo() == first.recno) {
      locks.markFailed("la timbratura " + std::to_string(first.recno) + " non risulta elaborata dopo la sua registrazione");
      return out;
    }
  }
  // Anything else before the first entry is incoherent.
  std::string warnName;
  Date warnDay;
  while (!punches.eof() && !isEntryKind(punches.get("CAT"))) {
    warnName = punches.get("NOME");
    warnDay = punches.date("DATA");
    const std::uint32_t here = punches.recNo();
    if (!consume(punches, locks))
      return out;
    punches.goTop();
    if (!punches.eof() && punches.recNo() == here) {
      locks.markFailed("la timbratura " + std::to_string(here) + " non risulta elaborata dopo la sua registrazione");
      return out;
    }
  }
  if (!warnName.empty())
    outside::Warning(nullptr, "L'addetto " + RTrim(warnName) + ",\r in data " + warnDay.text() +
                                  ", ha effettuato timbrature incoerenti !\rVerificare le ore di presenza.");

  OpenPair op;
  bool special = false;
  std::uint32_t last = 0;
  for (punches.goTop(); !punches.eof(); punches.goTop()) {
    const Punch p = readPunch(punches);
    if (sameAgain(p, last, locks))
      break;
    if (!blank(p.tmov) || special) {
      special = !special;
    } else if (isExitKind(p.cat)) {
      if (op.open) {
        std::string worked, paid, adjExit;
        bool unpaid = false;
        sameDayTimes(rules, op, p.ora, worked, paid, adjExit, unpaid);
        closePair(out.pairs, code, p.comm, worked, paid, rules.adjust, op.day, op.adjEntry, adjExit, unpaid);
        op.open = false;
      }
    } else if (!op.open) {
      op.open = true;
      op.day = p.day;
      op.entry = p.ora;
      op.adjEntry = rules.adjust ? adjusted(rules, kOraokEntry, p.ora, p.day) : timeText(timeOfDaySeconds(p.ora));
      op.entryRecno = p.recno;
    }
    if (!consume(punches, locks))
      break;
  }

  // A shift still open at the end of the day closes on the next day's first
  // exit. Only the punches up to that exit are read and marked; without an
  // exit nothing of the next day is touched and the entry waits.
  if (op.open && !locks.refused()) {
    punches.clearScope();
    punches.selectOrder("CODATA");
    const std::string key = tables::keyPunchCodata(code, day + 1, "");
    punches.setScope(key, key);
    std::vector<std::uint32_t> read;
    bool closed = false;
    std::string worked, paid, adjExit, comm;
    for (punches.goTop(); !punches.eof(); punches.skip(1)) {
      const Punch p = readPunch(punches);
      read.push_back(p.recno);
      if (!blank(p.tmov) || special) {
        special = !special;
      } else if (isExitKind(p.cat)) {
        worked = elapsedText(op.entry, p.ora);
        adjExit = adjusted(rules, kOraokExit, p.ora, op.day);
        paid = elapsedText(op.adjEntry, adjExit);
        comm = p.comm;
        closed = true;
        break;
      }
    }
    punches.clearScope();
    if (closed) {
      bool locked = true;
      std::vector<std::uint32_t> mine;
      for (std::uint32_t r : read) {
        punches.goTo(r);
        const bool had = locks.holds(r);
        if (!locks.take()) {
          locked = false;
          break;
        }
        if (!had && locks.holds(r))
          mine.push_back(r);
      }
      if (locked) {
        bool marked = true;
        for (std::uint32_t r : read) {
          dbf::Status s = punches.goTo(r) ? punches.put("OK", "X") : dbf::Status::fail("timbratura " + std::to_string(r) + " non trovata");
          if (s)
            s = punches.commit();
          locks.release(r);
          if (s)
            locks.noteMarked(r);
          if (!s) {
            locks.markFailed(s.text());
            marked = false;
            break;
          }
        }
        if (marked) {
          closePair(out.pairs, code, comm, worked, paid, true, day, op.adjEntry, adjExit);
          op.open = false;
        }
      } else {
        for (std::uint32_t r : mine)
          locks.release(r);
      }
    }
    punches.selectOrder("OKCODD");
    punches.goTop();
  }
  if (op.open)
    out.carryOver.push_back(op.entryRecno);
  return out;
}

} // namespace vdz
