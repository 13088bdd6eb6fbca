#pragma once
// The pairing of one employee's unprocessed punches of one day into worked
// intervals (COPPIATIMB rows, collected by job order). Every punch read is
// marked processed at once; an entry left without its exit goes to the
// carry-over list so that the run can return it to unprocessed at its end.
#include "acquisition/Pairs.h"
#include "shell/lookups/Contract.h"
#include "tables/TableServer.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vdz {

// The record locks of the punches that one computation run holds. A punch is
// locked once (by the run's first phase or before it is first changed) and
// released when it is marked; a refusal is remembered with its holder.
// Releases are gathered and given back together (flushReleases(), at the
// latest when the object goes), so the lock table changes once for many.
class PunchLocks {
public:
  explicit PunchLocks(tables::TableServer &punches) : punches_(punches) {}
  ~PunchLocks();
  PunchLocks(const PunchLocks &) = delete;
  PunchLocks &operator=(const PunchLocks &) = delete;
  // TRUE when the current punch is (now) locked for this run.
  bool take();
  // Locks the punches `recnos` as one change of the lock table: TRUE when
  // every one is locked for this run; else this call takes none and the
  // holder of the first refused one is remembered.
  bool takeAll(const std::vector<std::uint32_t> &recnos);
  // Releases the current punch's lock when this run took it.
  void release();
  // Releases the lock of a record this run took (position unchanged).
  void release(std::uint32_t recno);
  // Gives back the releases gathered so far.
  void flushReleases();
  bool holds(std::uint32_t recno) const { return taken_.count(recno) != 0; }
  const std::set<std::uint32_t> &taken() const { return taken_; }
  // Who refused a lock, the last one first seen; empty when nobody did.
  const std::string &holder() const { return holder_; }
  bool refused() const { return !holder_.empty(); }
  void clearRefusal() { holder_.clear(); }
  // A punch's processed mark that could not be written ends the pairing;
  // the run stops and reports it.
  void markFailed(const std::string &why) {
    if (writeError_.empty())
      writeError_ = why;
  }
  const std::string &writeError() const { return writeError_; }
  // Punches this run marked processed, in order.
  const std::vector<std::uint32_t> &marked() const { return marked_; }
  void noteMarked(std::uint32_t recno) { marked_.push_back(recno); }

private:
  tables::TableServer &punches_;
  std::set<std::uint32_t> taken_;
  std::vector<std::uint32_t> released_; // given up, not yet written to the lock table
  std::string holder_;
  std::string writeError_;
  std::vector<std::uint32_t> marked_;
};

// What the pairing needs of the contract.
struct PairingRules {
  const std::array<GIORNOCONTR, 7> *week = nullptr; // index 0 = Sunday
  const std::vector<RITPEN> *ladder = nullptr;
  bool adjust = false;     // contract types 2 and 4: paid time from ORAOK times
  bool earlyEntry = false; // INANT
  int roundingStep = 0;    // ROUNDIN, minutes
};

struct PairingResult {
  PairList pairs;
  std::vector<std::uint32_t> carryOver; // the run's list, at most one number added
};

// Punch kinds of shift contracts.
bool isEntryKind(std::string_view cat); // "01", "03"
bool isExitKind(std::string_view cat);  // "02", "04"

// `punches` stands on order OKCODD scoped to " " + employee code + day, on
// its first punch (the scope is not empty). On return it is on OKCODD again;
// the caller sets its own scope before reading. A punch whose lock is
// refused is not marked and stops the routine (see PunchLocks::refused).
//
// APPRES pairs by alternation and time (more than 60 seconds apart);
// APPREST (shift contracts) by punch kind, and follows an interval still
// open at the end of the day into the next day only up to its closing exit.
PairingResult APPRES(tables::MOPERS &punches, std::vector<std::uint32_t> carryOver,
                     const PairingRules &rules, PunchLocks &locks);
PairingResult APPREST(tables::MOPERS &punches, std::vector<std::uint32_t> carryOver,
                      const PairingRules &rules, PunchLocks &locks);

} // namespace vdz
