#include "platform/outside/locks.h"

#include "platform/clock.h"
#include "platform/dbf/file.h"
#include "platform/dbf/table.h"
#include "platform/fsutil.h"
#include "platform/xbase.h"

#include <optional>
#include <vector>

namespace vdz::outside {
namespace {

constexpr std::string_view kLockFile = "lock.qmx";
constexpr std::string_view kLockBag = "LOCK.cdx";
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
  std::string u, l, i;
};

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
      return usable_;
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
    if (!table_->openBag(fsutil::resolve(dir, kLockBag)) || !table_->selectOrder(kOrder))
      return false;
    usable_ = true;
    return true;
  }

  ~LockTable() {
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
      rows.push_back({t.recNo(), AllTrim(t.getString("U")), AllTrim(t.getString("L")), AllTrim(t.getString("I"))});
      t.skip(1);
    }
    return rows;
  }

  bool add(const std::string &f, const std::string &n, std::string_view kind) {
    dbf::Table &t = *table_;
    const bool reused = takeFreeRow();
    if (!reused && !t.append())
      return false;
    const clock::DateTime now = clock::now();
    bool written = t.putString("F", PadR(f, kWidthF)) && t.putString("N", n) &&
                   t.putString("U", operatorValue(state().settings.nomeOper)) && t.putString("L", kind) &&
                   t.putString("I", workstationValue()) && t.putDate("DATA", now.date) &&
                   t.putString("ORA", Left(clock::timeText(), 5));
    // A free row comes back to life with every field in one write.
    written = written && (!reused || t.recall()) && t.commit();
    if (!written) {
      failed();
      // Never leave a half-written row that could be taken for a lock.
      (void)makeFree(t.recNo());
      (void)t.commit();
    }
    return written;
  }

  // Turns the rows into free slots for later locks, so the table keeps the
  // size of the most locks held at once.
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
  bool guarded_ = false;
  bool usable_ = false;
};

bool mine(const Row &r) {
  return r.u == operatorValue(state().settings.nomeOper) && r.i == workstationValue();
}

std::string fKey(const std::string &f) { return PadR(f, kWidthF); }
// Table locks have a blank N, so they come first among a table's rows.
std::string tableLockKey(const std::string &f) { return fKey(f) + std::string(kWidthN, ' '); }

std::string recordLock(const std::string &f, std::uint32_t recno, bool *took) {
  if (took)
    *took = false;
  LockTable lt;
  if (!lt.open())
    return std::string(kLockTableUnavailable);
  for (const Row &r : lt.rowsFrom(tableLockKey(f)))
    if (r.l == kTableKind && !mine(r))
      return r.u;
  const std::string n = recordValue(recno);
  bool held = false;
  for (const Row &r : lt.rowsFrom(fKey(f) + n)) {
    if (r.l != kRecordKind)
      continue;
    if (!mine(r))
      return r.u;
    held = true;
  }
  if (held)
    return {};
  if (!lt.add(f, n, kRecordKind))
    return std::string(kLockTableUnavailable);
  if (took)
    *took = true;
  return {};
}

bool tableLock(const std::string &f, bool *took) {
  if (took)
    *took = false;
  LockTable lt;
  if (!lt.open())
    return false;
  bool held = false;
  for (const Row &r : lt.rowsFrom(fKey(f))) {
    if (!mine(r))
      return false;
    held = held || r.l == kTableKind;
  }
  if (held)
    return true;
  if (!lt.add(f, std::string(kWidthN, ' '), kTableKind))
    return false;
  if (took)
    *took = true;
  return true;
}

// Frees this operator's and workstation's rows under `key` that `which` picks.
template <class Pick> bool release(const std::string &key, Pick which) {
  LockTable lt;
  if (!lt.open())
    return false;
  std::vector<std::uint32_t> gone;
  for (const Row &r : lt.rowsFrom(key))
    if (mine(r) && which(r))
      gone.push_back(r.recno);
  return lt.remove(gone);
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
  return release(fKey(lockTableName(table)) + recordValue(recno),
                 [](const Row &r) { return r.l == kRecordKind; });
}

bool BFile(dbf::Table &table, int tries, int interval, std::string_view routine, bool *took) {
  return BFile(table.path(), tries, interval, routine, took);
}

bool BFile(std::string_view table, int, int, std::string_view, bool *took) {
  return tableLock(lockTableName(table), took);
}

bool UFile(dbf::Table &table) { return UFile(table.path()); }

bool UFile(std::string_view table) {
  return release(tableLockKey(lockTableName(table)), [](const Row &r) { return r.l == kTableKind; });
}

bool ACLock(std::string_view oper, std::string_view) {
  LockTable lt;
  if (!lt.open())
    return false;
  const std::string who = operatorValue(oper);
  dbf::Table &t = lt.t();
  std::vector<std::uint32_t> gone;
  // No order leads by operator: walk the rows in record order.
  if (!t.selectOrder(size_t(0)))
    return false;
  for (t.goTop(); !t.eof(); t.skip(1))
    if (AllTrim(t.getString("U")) == who)
      gone.push_back(t.recNo());
  return lt.remove(gone);
}

} // namespace vdz::outside
