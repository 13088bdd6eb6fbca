/*
 * Implements the row-change helpers shared by the code-table windows. RowLock and deleteCurrentRow
 * take a row's record lock through the lock library and give it back. writeRow and
 * deleteCurrentRow wrap the change and the table's commit in a dbf write batch, and commit the
 * batch only when every earlier step succeeded. Failures are reported as the engine's status
 * texts.
 */
#include "registry/CodeRows.h"

#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "tables/Locks.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"

namespace vdz::coderows {

std::string busyText(std::string_view holder) {
  return tables::lockRefusalText(tableFolders(), holder,
                                 "La voce è occupata dall'utente " + Upper(AllTrim(holder)) + ".\rRiprovare più tardi");
}

dbf::Status firstFailure(std::initializer_list<dbf::Status> writes) {
  // The braced list built every status, left to right, before this call, so all writes have
  // already run; only the first failure is returned.
  for (const dbf::Status &s : writes)
    if (!s)
      return s;
  return {};
}

std::string firstFailureText(std::initializer_list<dbf::Status> writes) {
  const dbf::Status s = firstFailure(writes);
  return s ? std::string() : s.text();
}

void releaseRow(tables::TableServer &table, std::uint32_t recno) {
  if (!outside::URec(table, recno))
    LOGG("e", "Blocco non rilasciato sulla voce " + std::to_string(recno) + " di " + table.CNAME());
}

RowLock::RowLock(tables::TableServer &table, std::string_view routine) : table_(table) {
  // With no row to lock, holder_ carries the reason, so held() is false, took_ stays false and the
  // destructor releases nothing.
  if (!table.isOpen() || table.eof()) {
    holder_ = table.openError().empty() ? std::string("nessuna voce selezionata") : table.openError();
    return;
  }
  recno_ = table.recNo();
  // BRec returns the holder's name, which is empty when this process has the lock, and sets took_
  // only when this call took it.
  holder_ = outside::BRec(*table.engine(), recno_, kLockMode, routine, &took_);
}

RowLock::~RowLock() { release(); }

void RowLock::release() {
  if (!took_)
    return;
  // Cleared first so that a later call, such as the destructor's after an explicit release, does
  // nothing.
  took_ = false;
  // The library logs a release it could not make; the lock then goes with
  // this process, and there is nothing the operator could do about it.
  if (!outside::URec(*table_.engine(), recno_))
    LOGG("e", "Blocco non rilasciato sulla voce " + std::to_string(recno_) + " di " + table_.CNAME());
}

std::string writeRow(tables::TableServer &table, bool append, const RowFill &fill, std::string_view routine,
                     std::uint32_t *recno) {
  if (!table.isOpen())
    return table.openError().empty() ? "archivio " + table.CNAME() + " non aperto" : table.openError();
  dbf::Table &engine = *table.engine();
  std::string why;
  std::uint32_t written = 0;
  bool took = false;
  {
    dbf::Table::WriteBatch batch(engine);
    if (!batch.status())
      return batch.status().text();
    if (append) {
      if (const dbf::Status s = table.append(); !s)
        return s.text();
      written = table.recNo();
      // Nobody may take the new row before it is whole.
      const std::string holder = outside::BRec(engine, written, kLockMode, routine, &took);
      if (!holder.empty())
        return busyText(holder);
    } else {
      if (table.eof())
        return "nessuna voce selezionata";
      // An edit takes no lock here; DepartmentForm holds its own before calling.
      written = table.recNo();
    }
    // Each step runs only if the ones before it succeeded, and why keeps the first failure; any
    // failure leaves the batch uncommitted.
    if (const dbf::Status s = fill(table); !s)
      why = s.text();
    if (why.empty())
      if (const dbf::Status s = table.commit(); !s)
        why = s.text();
    if (why.empty())
      if (const dbf::Status s = batch.commit(); !s)
        why = s.text();
  } // a batch ended without its commit takes the whole change back
  if (took && !outside::URec(engine, written))
    LOGG("e", "Blocco non rilasciato sulla voce " + std::to_string(written) + " di " + table.CNAME());
  if (!why.empty()) {
    // The row taken back is no row to stand on.
    if (append)
      table.goTop();
    return why;
  }
  // recno is written only on success.
  if (recno)
    *recno = written;
  return {};
}

bool deleteCurrentRow(outside::Owner owner, tables::TableServer &table, std::string_view question,
                      std::string_view routine) {
  if (!table.isOpen() || table.eof())
    return false;
  // The lock comes before the question, so nobody is asked about a row another operator holds;
  // lock's destructor gives it back on every return below.
  RowLock lock(table, routine);
  if (!lock.held()) {
    outside::Error(owner, busyText(lock.holder()));
    return false;
  }
  if (!outside::Conferma(owner, question))
    return false;
  std::string why;
  {
    dbf::Table::WriteBatch batch(*table.engine());
    if (!batch.status())
      why = batch.status().text();
    if (why.empty())
      if (const dbf::Status s = table.deleteRecord(); !s)
        why = s.text();
    if (why.empty())
      if (const dbf::Status s = table.commit(); !s)
        why = s.text();
    if (why.empty())
      if (const dbf::Status s = batch.commit(); !s)
        why = s.text();
  }
  if (!why.empty()) {
    outside::Error(owner, tables::withRebuildAdvice("Cancellazione non riuscita:\r" + why, table));
    return false;
  }
  return true;
}

} // namespace vdz::coderows
