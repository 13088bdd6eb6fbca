#pragma once
// Record and table locks of the outside library, seen by every workstation
// that shares the data folder. A lock is a row of the LOCK table
// ("lock.qmx" in the archive folder, order FNEL "F+N+U+L"); it belongs to the
// process that took it and holds until that process releases it, until
// ACLock removes the locks of its operator (the logout, the clean-up of a
// stale session), or until the process is gone: a row whose process no
// longer runs is stale, and the next lock that meets it takes it over, with
// a log line.
//
// Every look-up and change of the rows is made holding an OS write lock on
// one byte of lock.qmx, so the check and the insert are one step for all the
// workstations: two of them can never both be granted the same lock. The byte
// lies past the table engine's own lock bytes (dbf::Table::kHeaderLock and
// the record bytes below it, dbf::Table::kOpenLock), so the engine's locking
// and this one never meet.
//
// The fields of a lock row:
//   F     the table's base name, upper case, cut to 8 characters ("MACCOP")
//   N     the record number right-aligned in 10 characters; blank for a lock
//         on the whole table
//   U     the operator holding the lock (NOMEOPER given to InitStd), cut to 15
//   L     the kind: "R" a record lock, "F" a whole-table lock
//   I     the workstation holding the lock, its first 10 characters
//   DATA  the date the lock was taken
//   ORA   the time it was taken, hh:mm
// The process that took a row is recorded beside the table, in lock.own
// (owner.h): the row keeps the layout every reader of lock.qmx knows. A row
// without such a record (taken by an earlier version) belongs to its
// operator and workstation, as rows always did, and is never stale.
//
// A released lock leaves a free row: every field blank and the deleted mark
// set, so a plain walk of the table passes it by, its blank key sorts before
// every lock and no look-up ever matches it. The next lock takes the first
// free row and appends only when there is none, so the table keeps the size
// of the most locks held at once. Rows deleted with non-blank fields (left by
// earlier versions) are neither locks nor free rows.
//
// Every look-up is a seek on FNEL: a record lock reads the rows of its table
// and record (F + N) and the table's own locks (F + blank N); a table lock
// reads the rows of its table (F). Only ACLock, which looks for an operator,
// walks the whole table.
//
// A lock is re-entrant inside the process that holds it (taking it again
// grants it and adds no row), and one release frees it; another process is
// refused, also one of the same operator on the same workstation. A table
// lock conflicts with every record lock of that table held by someone else,
// and a record lock with someone else's table lock. Names are compared
// whole, without their surrounding blanks; two workstations whose names
// share their first 10 characters are told apart by their processes.
//
// Nothing here waits: a lock that is held elsewhere is refused at once.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vdz::dbf {
class Table;
}

namespace vdz::outside {

// What the library needs from the program, handed over once at start.
struct StdSettings {
  bool sharedInstallation = true; // the data folder is shared among workstations
  std::string iniLoc;             // local rovu.ini
  std::string iniDati;            // shared rovu.ini
  std::string nomeOper;           // the operator every lock of this run belongs to
  std::string dirMain;            // data folder, ending in "/"
  std::string dirProg;            // program folder, ending in "/"
  std::string dirArc;             // archive folder (lock.qmx), ending in "/"
  std::string workstation;        // this workstation's network name
  // Where the library's log lines go (stale locks taken over, lost process
  // locks); standard error when not set.
  std::function<void(std::string_view)> log;
};

void InitStd(const StdSettings &settings);
// TRUE once InitStd has been called.
bool stdReady();
const StdSettings &stdSettings();

// The holder text of a refusal when the lock table itself cannot be used
// (missing, damaged, or opened exclusively by the index rebuild): nothing is
// granted then.
inline constexpr std::string_view kLockTableUnavailable = "archivio LOCK non disponibile";

// Record lock. `recno` 0 means the table's current record. `mode` (5 from
// edit forms and deletions, 1 from batch writers) and `routine` name the
// caller and change nothing. Answers an empty text when the record is locked
// for this process, else the name of the operator holding it (or
// kLockTableUnavailable, also when this process cannot show that it runs:
// see owner.h). `took`, when given, tells whether this call
// added the lock (false when it was already held here), so that a caller
// releases only what it took.
[[nodiscard]] std::string BRec(dbf::Table &table, std::uint32_t recno, int mode,
                               std::string_view routine, bool *took = nullptr);
// The same with the table given by its name or path ("MACCOP", ".../maccop.qmx").
[[nodiscard]] std::string BRec(std::string_view table, std::uint32_t recno, int mode,
                               std::string_view routine, bool *took = nullptr);

// Record locks on a set of records of one table, taken as one change: every
// one is granted, or this call adds none and answers the holder of the first
// refused record in record-number order. Other workstations wait for at most
// this one change. `took` receives the records this call added.
[[nodiscard]] std::string BRec(dbf::Table &table, std::vector<std::uint32_t> recnos, int mode,
                               std::string_view routine, std::vector<std::uint32_t> *took = nullptr);
[[nodiscard]] std::string BRec(std::string_view table, std::vector<std::uint32_t> recnos, int mode,
                               std::string_view routine, std::vector<std::uint32_t> *took = nullptr);

// The answer BRec would give for the records, without locking them: empty
// when every one could be locked for this process now, else the holder of
// the first refused one. For rows only this process can see yet (added in a
// change of their table not yet written), on which a lock taken and given
// back before the change is written would keep nobody out. Stale locks met
// are taken over, as by BRec.
[[nodiscard]] std::string TestRec(dbf::Table &table, std::vector<std::uint32_t> recnos);
[[nodiscard]] std::string TestRec(std::string_view table, std::vector<std::uint32_t> recnos);

// Releases this process's lock on the record; another holder's lock is never
// touched. FALSE when the lock table could not be changed (the lock may
// still be there until this process ends and it turns stale); the failure
// is logged here.
[[nodiscard]] bool URec(dbf::Table &table, std::uint32_t recno);
[[nodiscard]] bool URec(std::string_view table, std::uint32_t recno);
// The same for a set of records, as one change.
[[nodiscard]] bool URec(dbf::Table &table, const std::vector<std::uint32_t> &recnos);
[[nodiscard]] bool URec(std::string_view table, const std::vector<std::uint32_t> &recnos);

// Whole-table lock. `tries` and `interval` (10 and 1 at every call) are
// accepted for the callers' sake; the answer is immediate. TRUE when the
// table is locked for this process.
[[nodiscard]] bool BFile(dbf::Table &table, int tries, int interval, std::string_view routine,
                         bool *took = nullptr);
[[nodiscard]] bool BFile(std::string_view table, int tries, int interval, std::string_view routine,
                         bool *took = nullptr);

// Releases this process's lock on the whole table; as URec.
[[nodiscard]] bool UFile(dbf::Table &table);
[[nodiscard]] bool UFile(std::string_view table);

// Releases every lock of operator `oper`, whatever process or workstation
// took it: at logout, and for the operator of a stale session. FALSE when the
// lock table could not be changed.
[[nodiscard]] bool ACLock(std::string_view oper, std::string_view routine);

// The holder of something kept outside the lock table (the exclusive-
// operation token) is recorded with this tag, so that others can tell when
// its process is gone. "" when no tag can be given here (the library is not
// set up, or lock.own cannot be used): what is taken then has no liveness
// record and is never stale. nullopt when this process has lost its own
// lock on lock.own (an I/O error on a share): it must take nothing more.
[[nodiscard]] std::optional<std::string> ownerTag();
// TRUE only when the process `tag` names is known to be gone; a tag that
// cannot be read or checked is a process that runs.
[[nodiscard]] bool ownerGone(std::string_view tag);

// While one is alive, this process keeps the lock table open between lock
// operations instead of opening it for each: for a batch that takes and
// releases many locks in a row. Each operation still holds the OS lock on
// lock.qmx for its look-up and change, and reads what other workstations
// wrote meanwhile. Nested batches share the outermost one's table; the table
// closes when the last goes. Meanwhile nobody can open the lock table
// exclusively (index rebuild), as with any table a batch job holds open.
class LockBatch {
public:
  LockBatch();
  ~LockBatch();
  LockBatch(const LockBatch &) = delete;
  LockBatch &operator=(const LockBatch &) = delete;
};

// The F value for a table name or path: base name without extension, upper
// case, cut to 8 characters.
std::string lockTableName(std::string_view tableOrPath);

} // namespace vdz::outside
