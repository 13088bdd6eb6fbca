#include "platform/outside/locks.h"

#include "platform/clock.h"
#include "platform/dbf/file.h"
#include "platform/dbf/table.h"
#include "platform/fsutil.h"
#include "platform/outside/owner.h"
#include "platform/xbase.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

namespace vdz::outside {
namespace {

constexpr std::string_view kLockFile = "lock.qmx";
constexpr std::string_view kOrder = "FNEL";
constexpr std::string_view kRecordKind = "R";
constexpr std::string_view kTableKind = "F";
constexpr size_t kWidthF = 8, kWidthN = 10, kWidthU = 15, kWidthL = 1, kWidthI = 10;

// The byte of lock.qmx held while the rows are read and changed: just past
// the engine's open byte, outside every range the engine locks.
constexpr std::uint64_t kGuardByte = dbf::Table::kOpenLock + 1;
static_assert(kGuardByte != dbf::Table::kWriterLock, "the guard must not be a byte the engine locks");

// The lock table and the file whose byte guards it, open together.
struct Handle {
  std::string dir; // the archive folder it was opened from
  dbf::File guard;
  std::unique_ptr<dbf::Table> table;
};

struct State {
  StdSettings settings;
  bool ready = false;
  int batches = 0;                // LockBatch objects alive
  std::unique_ptr<Handle> kept;   // the table kept open while they are
};

State &state() {
  static State s;
  return s;
}

std::string operatorValue(std::string_view oper) { return AllTrim(Left(oper, kWidthU)); }
std::string workstationValue() { return AllTrim(Left(state().settings.workstation, kWidthI)); }
std::string recordValue(std::uint32_t recno) { return Str(recno, int(kWidthN)); }

struct Row {
  std::uint32_t recno;
  std::string key;          // F+N+U+L+I as the row stores them: its owner record's key
  std::string f, n, u, l, i; // trimmed
};

Row rowOf(const dbf::Table &t) {
  Row r{t.recNo(), {}, {}, {}, {}, {}, {}};
  const std::string f = t.getString("F"), n = t.getString("N"), u = t.getString("U"),
                    l = t.getString("L"), i = t.getString("I");
  r.key = f + n + u + l + i;
  r.f = AllTrim(f);
  r.n = AllTrim(n);
  r.u = AllTrim(u);
  r.l = AllTrim(l);
  r.i = AllTrim(i);
  return r;
}

// The key of a row this process writes now.
std::string newKey(const std::string &f, const std::string &n, std::string_view kind) {
  return PadR(f, kWidthF) + n + PadR(operatorValue(state().settings.nomeOper), kWidthU) + std::string(kind) +
         PadR(workstationValue(), kWidthI);
}

// The lock table for one operation, with the guard byte held from before
// the first read to after the last write. Inside a batch the table stays open
// for the next operation, unless this one failed.
class LockTable {
public:
  bool open() {
    if (!state().ready)
      return false;
    const std::string &dir = state().settings.dirArc;
    std::unique_ptr<Handle> &kept = state().kept;
    if (state().batches > 0 && kept && kept->dir == dir) {
      h_ = std::move(kept);
      if (!h_->guard.lock(kGuardByte, 1, dbf::File::Lock::Write))
        return false;
      guarded_ = true;
      table_ = h_->table.get();
      usable_ = table_->selectOrder(kOrder); // ACLock walks in record order
      return usable_ && beginChange();
    }
    h_ = std::make_unique<Handle>();
    h_->dir = dir;
    const std::string path = fsutil::resolve(dir, kLockFile);
    std::string error;
    if (!h_->guard.open(path, true, error) || !h_->guard.lock(kGuardByte, 1, dbf::File::Lock::Write))
      return false;
    guarded_ = true;
    auto opened = dbf::Table::open(path, dbf::OpenMode::Shared);
    if (!opened.ok())
      return false;
    h_->table = std::move(opened.table);
    table_ = h_->table.get();
    // Without its bag the rows could be found but the order would fall out
    // of step with every row added: refuse instead.
    if (!table_->openBag(dbf::bagPathFor(path)) || !table_->selectOrder(kOrder))
      return false;
    usable_ = true;
    return beginChange();
  }

  // Writes what the operation changed, as one change of the table; false
  // when it could not (nothing of it is then in the table).
  [[nodiscard]] bool finish() {
    if (!change_)
      return false;
    const bool ok = change_->commit().ok();
    change_.reset();
    if (!ok)
      failed();
    return ok;
  }

  ~LockTable() {
    change_.reset(); // not finished: what it staged is taken back
    if (table_ && !table_->commit())
      usable_ = false;
    const bool keep = h_ && usable_ && state().batches > 0;
    if (!keep && h_ && h_->table && !h_->table->close())
      usable_ = false; // nothing left to tell: the commit above has reported
    if (guarded_)
      h_->guard.unlock(kGuardByte, 1);
    if (keep)
      state().kept = std::move(h_);
  }

  // Tells that the table may be out of step: it is not kept.
  void failed() { usable_ = false; }

  dbf::Table &t() { return *table_; }

  // The live rows whose FNEL key begins with `prefix`, in that order: a seek,
  // then a step for each row of the key, never a walk of the whole table.
  std::vector<Row> rowsFrom(const std::string &prefix) {
    std::vector<Row> rows;
    dbf::Table &t = *table_;
    if (!t.seek(prefix))
      return rows;
    const size_t width = prefix.size();
    while (!t.eof() && keyOf(t).compare(0, width, prefix) == 0) {
      rows.push_back(rowOf(t));
      t.skip(1);
    }
    return rows;
  }

  // Adds this process's locks (one row for each of `ns`) and writes the
  // change. Their owner records are written first: a crash in between leaves
  // records without rows, which nothing reads, never a row without its
  // process. False when any could not be added: then none is.
  bool add(owner::Records &records, std::uint64_t slot, const std::string &f, const std::vector<std::string> &ns,
           std::string_view kind) {
    std::vector<std::string> keys;
    for (const std::string &n : ns)
      keys.push_back(newKey(f, n, kind));
    if (!records.putAll(keys, slot)) {
      owner::log("Blocchi: impossibile registrare il processo del blocco in lock.own");
      return false;
    }
    dbf::Table &t = *table_;
    const clock::DateTime now = clock::now();
    const std::string at = Left(clock::timeText(), 5);
    bool written = true;
    for (size_t i = 0; written && i < ns.size(); ++i) {
      const bool reused = takeFreeRow();
      written = reused || t.append();
      written = written && t.putString("F", PadR(f, kWidthF)) && t.putString("N", ns[i]) &&
                t.putString("U", operatorValue(state().settings.nomeOper)) && t.putString("L", kind) &&
                t.putString("I", workstationValue()) && t.putDate("DATA", now.date) && t.putString("ORA", at);
      // A free row comes back to life with every field in one write.
      written = written && (!reused || t.recall()) && t.commit();
    }
    // A failed row takes the whole change back with it.
    written = written && finish();
    // Records without their rows are harmless, but there is no reason to keep them.
    if (!written && !records.eraseAll(keys))
      owner::log("Blocchi: record del processo rimasto in lock.own");
    return written;
  }

  // Turns the rows into free slots for later locks, so the table keeps the
  // size of the most locks held at once. Written with the rest of the change.
  bool remove(const std::vector<std::uint32_t> &recnos) {
    bool ok = true;
    for (std::uint32_t r : recnos)
      ok = makeFree(r) && ok;
    ok = table_->commit() && ok;
    if (!ok)
      failed();
    return ok;
  }

private:
  // Every operation is one change of the table: its look-ups and writes
  // share one hold of the locks, and its pages are written once.
  bool beginChange() {
    change_.emplace(*table_);
    if (!change_->status()) {
      change_.reset();
      usable_ = false;
      return false;
    }
    return true;
  }

  static std::string keyOf(const dbf::Table &t) {
    return t.getString("F") + t.getString("N") + t.getString("U") + t.getString("L");
  }

  // Stands on the first free row; false when there is none. The whole key
  // is sought blank: a lock's key never is, whatever its names, since L is not.
  bool takeFreeRow() {
    dbf::Table &t = *table_;
    t.setShowDeleted(true);
    const bool found = t.seek(std::string(kWidthF + kWidthN + kWidthU + kWidthL, ' '));
    t.setShowDeleted(false);
    return found;
  }

  // A free row has every field blank and carries the deleted mark, so that a
  // plain walk of the table passes it by like any row that is gone.
  bool makeFree(std::uint32_t recno) {
    dbf::Table &t = *table_;
    // Standing on it already (a failed write): moving would store it first.
    if ((t.eof() || t.recNo() != recno) && !t.goTo(recno))
      return false;
    bool ok = t.putDate("DATA", Date()).ok();
    for (const char *field : {"F", "N", "U", "L", "I", "ORA"})
      ok = t.putString(field, "").ok() && ok;
    return t.deleteRecord().ok() && ok;
  }

  std::unique_ptr<Handle> h_;
  dbf::Table *table_ = nullptr;
  std::optional<dbf::Table::WriteBatch> change_; // destroyed before the table may close
  bool guarded_ = false;
  bool usable_ = false;
};

// Whose the rows met by one operation are, from the owner records of lock.own.
class Holders {
public:
  // This process's slot (to take a lock, or to know its own rows) and the
  // records. False when it cannot have one or they cannot be read.
  bool open() {
    slot_ = owner::mySlot();
    if (!slot_ || !records_.load()) {
      owner::log("Blocchi: lock.own non utilizzabile in " + state().settings.dirArc);
      return false;
    }
    return true;
  }

  enum class Holding { Mine, Other, Stale };

  Holding of(const Row &r) const {
    if (const auto slot = records_.find(r.key)) {
      if (*slot == *slot_)
        return Holding::Mine;
      return owner::liveness(*slot) == owner::Liveness::Gone ? Holding::Stale : Holding::Other;
    }
    // Taken by an earlier version: its operator and workstation own it.
    return r.u == operatorValue(state().settings.nomeOper) && r.i == workstationValue() ? Holding::Mine
                                                                                        : Holding::Other;
  }

  owner::Records &records() { return records_; }
  std::uint64_t slot() const { return *slot_; }

private:
  std::optional<std::uint64_t> slot_;
  owner::Records records_;
};

// Frees a row whose process is gone, so the lock asked for can be granted.
bool takeOver(LockTable &lt, Holders &h, const Row &r) {
  if (!lt.remove({r.recno}))
    return false;
  const std::string what = r.l == kTableKind ? "archivio " + r.f : r.f + " record " + r.n;
  owner::log("Blocco su " + what + " di " + Upper(r.u) + " dal PC " + r.i +
             " lasciato da un processo terminato: rimosso per " +
             Upper(operatorValue(state().settings.nomeOper)));
  if (!h.records().erase(r.key))
    owner::log("Blocchi: record del processo rimasto in lock.own");
  return true;
}

std::string fKey(const std::string &f) { return PadR(f, kWidthF); }
// Table locks have a blank N, so they come first among a table's rows.
std::string tableLockKey(const std::string &f) { return fKey(f) + std::string(kWidthN, ' '); }

// A refusal keeps the stale rows taken over on the way; should they not be
// written, the next lock that meets them takes them over again.
std::string refuse(LockTable &lt, std::string holder) {
  if (!lt.finish())
    owner::log("Blocchi: blocchi scaduti non rimossi da lock.qmx");
  return holder;
}

// Locks on `recnos` (in increasing order, each once) of table `f`, as one
// change: all are granted, or none is added and the holder of the first one
// refused (in key order, so by record number) is the answer. With `add`
// false the same answer is given and nothing but stale rows is changed.
std::string recordLocks(const std::string &f, const std::vector<std::uint32_t> &recnos,
                        std::vector<std::uint32_t> *took, bool add = true) {
  if (took)
    took->clear();
  LockTable lt;
  Holders h;
  if (!lt.open() || !h.open())
    return std::string(kLockTableUnavailable);
  for (const Row &r : lt.rowsFrom(tableLockKey(f))) {
    if (r.l != kTableKind)
      continue;
    switch (h.of(r)) {
    case Holders::Holding::Mine:
      break;
    case Holders::Holding::Other:
      return refuse(lt, r.u);
    case Holders::Holding::Stale:
      if (!takeOver(lt, h, r))
        return std::string(kLockTableUnavailable);
      break;
    }
  }
  std::vector<std::string> wanted;
  std::vector<std::uint32_t> added;
  for (std::uint32_t recno : recnos) {
    const std::string n = recordValue(recno);
    bool held = false;
    for (const Row &r : lt.rowsFrom(fKey(f) + n)) {
      if (r.l != kRecordKind)
        continue;
      switch (h.of(r)) {
      case Holders::Holding::Mine:
        held = true;
        break;
      case Holders::Holding::Other:
        return refuse(lt, r.u);
      case Holders::Holding::Stale:
        if (!takeOver(lt, h, r))
          return std::string(kLockTableUnavailable);
        break;
      }
    }
    if (!held) {
      wanted.push_back(n);
      added.push_back(recno);
    }
  }
  if (wanted.empty() || !add) {
    if (!lt.finish())
      owner::log("Blocchi: blocchi scaduti non rimossi da lock.qmx");
    return {};
  }
  if (!lt.add(h.records(), h.slot(), f, wanted, kRecordKind))
    return std::string(kLockTableUnavailable);
  if (took)
    *took = std::move(added);
  return {};
}

std::string recordLock(const std::string &f, std::uint32_t recno, bool *took) {
  std::vector<std::uint32_t> added;
  std::string holder = recordLocks(f, {recno}, &added);
  if (took)
    *took = !added.empty();
  return holder;
}

bool tableLock(const std::string &f, bool *took) {
  if (took)
    *took = false;
  LockTable lt;
  Holders h;
  if (!lt.open() || !h.open())
    return false;
  bool held = false;
  for (const Row &r : lt.rowsFrom(fKey(f))) {
    switch (h.of(r)) {
    case Holders::Holding::Mine:
      held = held || r.l == kTableKind;
      break;
    case Holders::Holding::Other:
      refuse(lt, r.u);
      return false;
    case Holders::Holding::Stale:
      if (!takeOver(lt, h, r))
        return false;
      break;
    }
  }
  if (held) {
    if (!lt.finish())
      owner::log("Blocchi: blocchi scaduti non rimossi da lock.qmx");
    return true;
  }
  if (!lt.add(h.records(), h.slot(), f, {std::string(kWidthN, ' ')}, kTableKind))
    return false;
  if (took)
    *took = true;
  return true;
}

// Frees this process's rows under each of `keys` that `which` picks, as one
// change. The rows go first: a crash in between leaves records without rows,
// which nothing reads.
template <class Pick> bool release(const std::vector<std::string> &keys, Pick which) {
  const std::string what = keys.size() == 1 ? AllTrim(keys.front()) : AllTrim(keys.front()) + " e altri";
  LockTable lt;
  Holders h;
  if (!lt.open() || !h.open()) {
    owner::log("Blocchi: impossibile rilasciare i blocchi su " + what + ": archivio LOCK non disponibile");
    return false;
  }
  std::vector<std::uint32_t> gone;
  std::vector<std::string> ownerKeys;
  for (const std::string &key : keys)
    for (const Row &r : lt.rowsFrom(key))
      if (h.of(r) == Holders::Holding::Mine && which(r)) {
        gone.push_back(r.recno);
        ownerKeys.push_back(r.key);
      }
  if (gone.empty()) {
    if (!lt.finish())
      owner::log("Blocchi: impossibile rilasciare i blocchi su " + what);
    return true;
  }
  if (!lt.remove(gone) || !lt.finish()) {
    owner::log("Blocchi: impossibile rilasciare i blocchi su " + what);
    return false;
  }
  if (!h.records().eraseAll(ownerKeys))
    owner::log("Blocchi: record del processo rimasto in lock.own");
  return true;
}

// Record numbers in increasing order, each once, as recordLocks takes them.
std::vector<std::uint32_t> sortedOnce(std::vector<std::uint32_t> recnos) {
  std::sort(recnos.begin(), recnos.end());
  recnos.erase(std::unique(recnos.begin(), recnos.end()), recnos.end());
  return recnos;
}

std::uint32_t recordOf(dbf::Table &table, std::uint32_t recno) {
  return recno == 0 ? table.recNo() : recno;
}

} // namespace

void InitStd(const StdSettings &settings) {
  state().kept.reset();
  state().settings = settings;
  state().settings.dirArc = fsutil::asFolder(settings.dirArc);
  state().ready = true;
}

bool stdReady() { return state().ready; }

LockBatch::LockBatch() { ++state().batches; }

LockBatch::~LockBatch() {
  if (--state().batches == 0)
    state().kept.reset();
}

const StdSettings &stdSettings() { return state().settings; }

std::string lockTableName(std::string_view tableOrPath) {
  std::string_view name = tableOrPath;
  if (const size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos)
    name = name.substr(0, dot);
  return Upper(Left(AllTrim(name), kWidthF));
}

std::string BRec(dbf::Table &table, std::uint32_t recno, int mode, std::string_view routine, bool *took) {
  return BRec(table.path(), recordOf(table, recno), mode, routine, took);
}

std::string BRec(std::string_view table, std::uint32_t recno, int, std::string_view, bool *took) {
  return recordLock(lockTableName(table), recno, took);
}

bool URec(dbf::Table &table, std::uint32_t recno) { return URec(table.path(), recordOf(table, recno)); }

bool URec(std::string_view table, std::uint32_t recno) {
  return release({fKey(lockTableName(table)) + recordValue(recno)}, [](const Row &r) { return r.l == kRecordKind; });
}

std::string BRec(dbf::Table &table, std::vector<std::uint32_t> recnos, int mode, std::string_view routine,
                 std::vector<std::uint32_t> *took) {
  return BRec(table.path(), std::move(recnos), mode, routine, took);
}

std::string BRec(std::string_view table, std::vector<std::uint32_t> recnos, int, std::string_view,
                 std::vector<std::uint32_t> *took) {
  return recordLocks(lockTableName(table), sortedOnce(std::move(recnos)), took);
}

std::string TestRec(dbf::Table &table, std::vector<std::uint32_t> recnos) {
  return TestRec(table.path(), std::move(recnos));
}

std::string TestRec(std::string_view table, std::vector<std::uint32_t> recnos) {
  return recordLocks(lockTableName(table), sortedOnce(std::move(recnos)), nullptr, false);
}

bool URec(dbf::Table &table, const std::vector<std::uint32_t> &recnos) { return URec(table.path(), recnos); }

bool URec(std::string_view table, const std::vector<std::uint32_t> &recnos) {
  if (recnos.empty())
    return true;
  const std::string f = fKey(lockTableName(table));
  std::vector<std::string> keys;
  for (std::uint32_t r : std::set<std::uint32_t>(recnos.begin(), recnos.end()))
    keys.push_back(f + recordValue(r));
  return release(keys, [](const Row &r) { return r.l == kRecordKind; });
}

bool BFile(dbf::Table &table, int tries, int interval, std::string_view routine, bool *took) {
  return BFile(table.path(), tries, interval, routine, took);
}

bool BFile(std::string_view table, int, int, std::string_view, bool *took) {
  return tableLock(lockTableName(table), took);
}

bool UFile(dbf::Table &table) { return UFile(table.path()); }

bool UFile(std::string_view table) {
  return release({tableLockKey(lockTableName(table))}, [](const Row &r) { return r.l == kTableKind; });
}

bool ACLock(std::string_view oper, std::string_view) {
  LockTable lt;
  if (!lt.open())
    return false;
  const std::string who = operatorValue(oper);
  dbf::Table &t = lt.t();
  std::vector<std::uint32_t> gone;
  std::vector<std::string> kept;
  // No order leads by operator: walk the rows in record order.
  if (!t.selectOrder(size_t(0)))
    return false;
  for (t.goTop(); !t.eof(); t.skip(1)) {
    Row r = rowOf(t);
    if (r.u == who)
      gone.push_back(r.recno);
    else
      kept.push_back(std::move(r.key));
  }
  if (!lt.remove(gone) || !lt.finish())
    return false;
  // The whole table has been read: records of rows that are gone, whatever
  // left them, go too. Without lock.own there are none to tidy.
  owner::Records records;
  if (records.load() && !records.keepOnly(kept))
    owner::log("Blocchi: record di processi rimasti in lock.own");
  return true;
}

std::optional<std::string> ownerTag() {
  if (owner::lost())
    return std::nullopt;
  const auto slot = owner::mySlot();
  if (!slot)
    return owner::lost() ? std::nullopt : std::optional<std::string>(std::string());
  return owner::slotText(*slot);
}

bool ownerGone(std::string_view tag) {
  const auto slot = owner::parseSlot(tag);
  return slot && owner::liveness(*slot) == owner::Liveness::Gone;
}

} // namespace vdz::outside
