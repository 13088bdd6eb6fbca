/*
 * Runs the one-off data fix-ups that the shared ini's "Ut" selector asks for. UNATANT reads the
 * selector and, for operator level "Z" and value "00" or "01", takes whole-table locks through
 * TableLocks, then runs NUOVOREP or DELDUPIN. Both of these drive walk, which visits each record
 * in a given order, saves each change and gathers the records that failed. The locks are held only
 * for the fix-up's scope. The selector is then cleared unless a lock was refused, and any failures
 * are shown in one warning.
 */
#include "maintenance/FixUps.h"

#include "platform/outside/locks.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/lookups/Lookups.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "shell/services/Progress.h"
#include "shell/services/QlHelpers.h"
#include "tables/TableServer.h"

namespace vdz {

namespace {

// The operator holding the whole-table lock of `table`, as the lock table
// names it ("" when it cannot be told).
std::string tableLockHolder(const std::string &table) {
  // Scans the lock table read-only for a row whose F field matches the table's lock name and whose
  // L field is "F".
  tables::LOCK t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  const std::string f = outside::lockTableName(table);
  for (t.goTop(); !t.eof(); t.skip(1))
    if (AllTrim(t.get("F")) == f && AllTrim(t.get("L")) == "F")
      return AllTrim(t.get("U"));
  return {};
}

// Whole-table locks taken for one fix-up and given back when it ends.
class TableLocks {
public:
  // FALSE, with the holder in `holder`, when one was refused.
  bool take(const std::string &table, std::string &holder) {
    bool took = false;
    // Only locks that this call reports as newly taken are recorded, so the destructor never
    // releases a lock it did not take.
    if (!outside::BFile(table, 10, 1, "UNATANT", &took)) {
      holder = tableLockHolder(table);
      return false;
    }
    if (took)
      taken_.push_back(table);
    return true;
  }
  // Releases in the order the locks were taken; a failed release is logged, never thrown.
  ~TableLocks() {
    for (const std::string &t : taken_)
      if (!outside::UFile(t))
        LOGG("e", "Correzione dati: sblocco di " + Upper(t) + " non riuscito");
  }

private:
  std::vector<std::string> taken_;
};

// Walks `table` in `order`, calling `each` on every record with the count
// of records done so far; a record whose change cannot be saved is logged
// and named in the answer.
template <class Each>
void walk(tables::TableServer &t, const std::string &order, PROGWIN &win, std::vector<std::string> &failed,
          bool *damaged, Each each) {
  // An unopened table or a missing order adds one failure line, using the open error when there is
  // one, and no record is walked.
  if (!t.isOpen() || !t.selectOrder(order)) {
    failed.push_back(t.decl().name + ": " + (t.openError().empty() ? "ordine " + order + " mancante" : t.openError()));
    return;
  }
  PROGSET(win, 1, static_cast<int>(t.recCount()));
  int n = 0;
  for (t.goTop(); !t.eof(); t.skip(1)) {
    // The record number is read before `each`, which may delete the record.
    const uint32_t recno = t.recNo();
    dbf::Status s = each(t);
    // The commit happens only when `each` succeeded; a failure of either is logged and recorded as
    // "NAME recno".
    if (s)
      s = t.commit();
    if (!s) {
      LOGG("e", "Correzione dati: record " + std::to_string(recno) + " di " + t.decl().name +
                    " non aggiornato: " + s.text());
      failed.push_back(t.decl().name + " " + std::to_string(recno));
    }
    // The count is shown before it is incremented, so the first record reads "Record n. 0".
    win.SetMessage("Record n. " + std::to_string(n++));
    PROGMOV(win, 1);
    (void)QL_APPEXECWHILEEVENT(); // its answer means nothing
  }
  if (dbf::Status s = t.close(); !s)
    failed.push_back(t.decl().name + ": " + s.text());
  // Set only when something failed and the table met damage; a null `damaged` skips this check.
  if (damaged && !failed.empty() && tables::metDamage(t))
    *damaged = true;
}

} // namespace

std::vector<std::string> NUOVOREP(bool *damaged) {
  std::vector<std::string> failed;
  auto win = NewPROGWIN();
  win->Show();
  win->SetCaption("Aggiornamento archivio ingressi");
  auto department = [](tables::TableServer &t) { return t.put("REPARTO", ADDREP(t.get("NOME"))); };
  {
    // Scoped so that the MOPERS server is destroyed before ROVU is opened.
    tables::MOPERS t(tableFolders());
    walk(t, "CODATA", *win, failed, damaged, department);
  }
  win->SetCaption("Aggiornamento archivio presenze");
  {
    tables::ROVU t(tableFolders());
    walk(t, "NOME", *win, failed, damaged, department);
  }
  return failed;
}

std::vector<std::string> DELDUPIN(bool *damaged) {
  std::vector<std::string> failed;
  auto win = NewPROGWIN();
  win->Show();
  win->SetCaption("Aggiornamento archivio ingressi");
  // The previous record's key fields. Walking in CODATA order places stored-twice punches next to
  // each other, so one compare with the previous record finds them.
  std::string nome, comm, tmov, ora;
  Date data;
  tables::MOPERS t(tableFolders());
  walk(t, "CODATA", *win, failed, damaged, [&](tables::TableServer &p) {
    const std::string n = p.get("NOME"), c = p.get("COMM"), m = p.get("TMOV"), o = p.get("ORA");
    const Date d = p.date("DATA");
    // The previous values are overwritten even when a record is deleted. With three identical
    // punches in a row, the second and third both match their predecessor and are deleted, and the
    // first is kept.
    const bool twice = n == nome && c == comm && m == tmov && o == ora && d == data;
    nome = n;
    comm = c;
    tmov = m;
    ora = o;
    data = d;
    return twice ? p.deleteRecord() : dbf::Status();
  });
  return failed;
}

FixUpOutcome UNATANT() {
  FixUpOutcome out;
  const FILEINI shared(G().INIDATI);
  out.selector = AllTrim(shared.GETSTRING(ini::kUt));
  // Any other level or selector runs nothing, but still falls through to clearing "Ut".
  if (G().LIVOPER == "Z" && (out.selector == "00" || out.selector == "01")) {
    TableLocks locks;
    std::string holder;
    // "01" needs only mopers, while "00" also locks rovu. If mopers is refused, rovu is never
    // tried and `holder` names the mopers holder.
    const bool locked = locks.take("mopers", holder) && (out.selector == "01" || locks.take("rovu", holder));
    if (!locked) {
      out.refused = true;
      outside::Warning(nullptr, "Correzione dei dati rimandata al prossimo avvio:\rarchivi in uso da " +
                                    (holder.empty() ? std::string("un altro operatore") : holder) + ".");
      // Returns before "Ut" is cleared, so the fix-up is tried again at the next start; any lock
      // already taken is released by the destructor.
      return out;
    }
    out.ran = true;
    out.failed = out.selector == "00" ? NUOVOREP(&out.damaged) : DELDUPIN(&out.damaged);
  }
  // Cleared even when some records failed, so a partly failed fix-up is not repeated.
  if (!shared.WRITESTRING(ini::kUt, ""))
    LOGG("e", "Correzione dati: impossibile svuotare Ut in " + G().INIDATI);
  if (!out.failed.empty()) {
    std::string text = "Correzione dei dati: registrazione non riuscita per";
    for (const std::string &f : out.failed)
      text += "\r- " + f;
    outside::Warning(nullptr, out.damaged ? tables::withRebuildAdvice(text) : text);
  }
  return out;
}

} // namespace vdz
