/*
 * Holds the employee form's logic apart from its widgets: the lists read from the REP, DITT,
 * CONTR, CANT and OPER tables, the copy of a record into EmployeeEntries, the edit lock on the
 * current record, the operator-pick check and the save. saveEmployee runs its refusal checks
 * first, then writes inside one WriteBatch while QuietServer holds the server's notifications, so
 * a failed step leaves no partial record and the windows hear of nothing half-written. A lock
 * taken through lockEmployee goes back through releaseEmployee with the same EmployeeLock.
 */
#include "registry/EmployeeForm.h"

#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "shell/lookups/Lookups.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"

namespace vdz {
namespace {

using Mode = tables::TableServer::Mode;

// The same mode value goes to BRec both when a form locks an existing employee and when a save
// locks the record it has just appended.
constexpr int kModeEdit = 5;

// Reads one field of every record, in the named order or in the current one when order is empty,
// with or without trailing blanks. A missing order is logged and reading goes on in whatever order
// is active, so the list is still filled.
std::vector<std::string> column(tables::TableServer &t, std::string_view order, std::string_view field, bool trim) {
  std::vector<std::string> out;
  if (!order.empty() && !t.selectOrder(order))
    LOGG("e", "Ordine " + std::string(order) + " mancante in " + t.CNAME());
  for (t.goTop(); !t.eof(); t.skip(1))
    out.push_back(trim ? RTrim(t.get(field)) : t.get(field));
  return out;
}

// joint follows the trimmed operator name: "," for the pick warning and "'" for the save refusal.
std::string operatorClashText(std::string_view oper, std::string_view joint) {
  return "L'operatore '" + RTrim(oper) + std::string(joint) + " è già stato abbinato \rad un altro addetto !";
}

// Holds the server's notifications to the windows for a scope.
class QuietServer {
public:
  // engine() can be null; nothing is then suspended or resumed. Suspending here and resuming in
  // the destructor covers every return path of the scope.
  explicit QuietServer(tables::TableServer &t) : t_(t.engine()) {
    if (t_)
      t_->suspendNotifications();
  }
  ~QuietServer() {
    if (t_)
      t_->resumeNotifications();
  }
  QuietServer(const QuietServer &) = delete;
  QuietServer &operator=(const QuietServer &) = delete;

private:
  dbf::Table *t_;
};

} // namespace

// Reads in the server's current order, so callers position or order it first.
std::vector<std::string> operatorNames(tables::TableServer &oper) { return column(oper, {}, "OPERATORE", true); }

EmployeeFormLists employeeFormLists() {
  EmployeeFormLists l;
  l.departments.push_back({});
  {
    // Each table is opened read-only in its own block and closed at the block's end, before the
    // next one opens.
    tables::REP t(tableFolders(), Mode::SharedReadOnly);
    for (std::string &d : column(t, "REP", "REP", false))
      l.departments.push_back(std::move(d));
  }
  {
    tables::DITT t(tableFolders(), Mode::SharedReadOnly);
    l.companies = column(t, {}, "DITTA", true);
  }
  {
    tables::CONTR t(tableFolders(), Mode::SharedReadOnly);
    // Contracts come in CODCON order; codes are kept as stored, since the contract combo matches
    // them as item data.
    if (!t.selectOrder("CODCON"))
      LOGG("e", "Ordine CODCON mancante in " + t.CNAME());
    for (t.goTop(); !t.eof(); t.skip(1))
      l.contracts.push_back({t.get("CODCO"), RTrim(t.get("DESCO"))});
  }
  {
    tables::CANT t(tableFolders(), Mode::SharedReadOnly);
    l.sites = column(t, {}, "CANT", true);
  }
  {
    tables::OPER t(tableFolders(), Mode::SharedReadOnly);
    l.operators = operatorNames(t);
  }
  return l;
}

// Most fields lose their trailing blanks, while MATR, REPARTO and CODCO stay as stored: REPARTO
// and CODCO are matched against the combos' item data, and MATR is trimmed only when shown. linked
// is true exactly when an operator is stored.
EmployeeEntries loadEmployee(const tables::TableServer &m) {
  EmployeeEntries e;
  e.mode = "M";
  e.cognome = RTrim(m.get("COGNO"));
  e.nome = RTrim(m.get("ENOME"));
  e.cod = RTrim(m.get("COD"));
  e.matr = m.get("MATR");
  e.qualif = RTrim(m.get("QUALIF"));
  e.ditta = RTrim(m.get("DITTA"));
  e.tel = RTrim(m.get("TEL"));
  e.sede = RTrim(m.get("SEDE"));
  e.reparto = m.get("REPARTO");
  e.foto = RTrim(m.get("FOTO"));
  e.codco = m.get("CODCO");
  e.oper = RTrim(m.get("OPERATORE"));
  e.linked = !e.oper.empty();
  return e;
}

// For example "  X " and "Y " give "X Y".
std::string newEmployeeName(std::string_view cognome, std::string_view nome) {
  return AllTrim(cognome) + " " + AllTrim(nome);
}

// For example " 42 " becomes seven blanks followed by "42".
std::string storedMatr(std::string_view typed) { return PadL(AllTrim(typed), 9); }

EmployeeLock lockEmployee(tables::TableServer &maccop, std::string_view routine) {
  EmployeeLock lock;
  // A closed server or one at end of file gets kLockTableUnavailable as holder, so the caller sees
  // a lock it does not hold, and took stays false so a later release does nothing.
  if (!maccop.isOpen() || maccop.eof()) {
    lock.holder = outside::kLockTableUnavailable;
    return lock;
  }
  lock.recno = maccop.recNo();
  // BRec fills took only when this call added the lock; a lock already held by this same form is
  // not released later.
  lock.holder = outside::BRec(*maccop.engine(), lock.recno, kModeEdit, routine, &lock.took);
  return lock;
}

// took is cleared even when URec fails (the failure is only logged), so a second call, as after
// SALVA and then the destructor, does nothing.
void releaseEmployee(tables::TableServer &maccop, EmployeeLock &lock) {
  if (!lock.took || !maccop.isOpen())
    return;
  if (!outside::URec(*maccop.engine(), lock.recno))
    LOGG("e", "Blocco dell'addetto non rilasciato (record " + std::to_string(lock.recno) + ")");
  lock.took = false;
}

std::string operatorPickClash(tables::TableServer &maccop, std::string_view mode, std::string_view oper) {
  // A blank operator never clashes; any non-zero result from CHECKDUPSTRING is treated as a clash.
  if (AllTrim(oper).empty())
    return {};
  if (CHECKDUPSTRING(&maccop, "Oper", RTrim(oper), mode == "S") == 0)
    return {};
  return operatorClashText(oper, ",");
}

// A blank surname, first name or contract returns Kind::Nothing without any message. The checks
// then run in order: duplicate name for a new employee or vanished record for an edit, then
// duplicate code, then duplicate operator; the first that fails is shown and returned as Refused,
// with focusOperator set only for the operator one.
EmployeeSaveResult saveEmployee(outside::Owner owner, tables::TableServer &m, const EmployeeEntries &e) {
  using Kind = EmployeeSaveResult::Kind;
  EmployeeSaveResult r;
  if (AllTrim(e.cognome).empty() || AllTrim(e.nome).empty() || AllTrim(e.codco).empty())
    return r;
  const bool isNew = e.mode == "S";
  // Notifications are held from here through every return below, refusals included.
  QuietServer quiet(m);
  const auto refuse = [&](const std::string &text, bool focusOperator) {
    outside::Error(owner, text);
    r.kind = Kind::Refused;
    r.focusOperator = focusOperator;
    return r;
  };

  const std::string name = newEmployeeName(e.cognome, e.nome);
  uint32_t noted = 0;
  if (isNew) {
    if (CHECKDUPSTRING(&m, "NOME", name, true) != 0)
      return refuse("Nominativo già inserito !", false);
  } else {
    if (m.eof())
      return refuse("L'addetto non esiste più.", false);
    // The edited record is remembered by number, and the write returns to it with goTo instead of
    // relying on the server's current position.
    noted = m.recNo();
  }
  // The code is stored without leading blanks but checked for duplicates with its trailing blanks
  // removed too; a blank code is never checked.
  const std::string cod = LTrim(e.cod);
  if (!AllTrim(cod).empty() && CHECKDUPSTRING(&m, "COD", RTrim(cod), isNew) != 0)
    return refuse("Il codice è già assegnato ad un altro addetto !", false);
  if (!AllTrim(e.oper).empty() && CHECKDUPSTRING(&m, "Oper", RTrim(e.oper), isNew) != 0)
    return refuse(operatorClashText(e.oper, "'"), true);

  // A closed server cannot be written; the open error is shown and the result is Failed, not
  // Refused.
  if (!m.isOpen()) {
    outside::Error(owner, "Impossibile salvare l'addetto: " + m.openError());
    r.kind = Kind::Failed;
    return r;
  }
  dbf::Table &t = *m.engine();
  // The row to return to on failure; 0 stands for none, and the server then goes to the top.
  const uint32_t before = m.eof() ? 0 : m.recNo();
  std::string why;
  uint32_t recno = noted;
  bool took = false;
  {
    // One batch: any failure below takes the whole record back.
    dbf::Table::WriteBatch batch(t);
    // Keeps only the first failure's text; later steps in the same block still run, but their
    // failures are ignored.
    const auto step = [&why](const dbf::Status &s) {
      if (!s && why.empty())
        why = s.text();
    };
    step(batch.status());
    if (why.empty() && isNew) {
      step(m.append());
      if (why.empty()) {
        recno = m.recNo();
        // The appended record is locked at once; if another user already holds it, the save fails
        // and the message names that user in upper case.
        const std::string holder = outside::BRec(t, recno, kModeEdit, "MAOPFORM:SALVA", &took);
        if (!holder.empty())
          why = "record occupato dall'utente " + Upper(AllTrim(holder));
      }
      if (why.empty()) {
        step(m.put("NOME", name));
        step(m.put("COGNO", LTrim(e.cognome)));
        step(m.put("ENOME", LTrim(e.nome)));
      }
    } else if (why.empty() && !m.goTo(noted)) {
      why = "l'addetto non esiste più";
    }
    if (why.empty()) {
      step(m.put("COD", cod));
      step(m.put("MATR", storedMatr(e.matr)));
      step(m.put("QUALIF", LTrim(e.qualif)));
      step(m.put("DITTA", LTrim(e.ditta)));
      step(m.put("TEL", LTrim(e.tel)));
      step(m.put("SEDE", LTrim(e.sede)));
      step(m.put("REPARTO", e.reparto));
      // An empty photo path leaves the stored photo as it is instead of clearing it.
      if (!e.foto.empty())
        step(m.put("FOTO", e.foto));
      step(m.put("CODCO", e.codco));
      // OPERATORE is written empty unless access rights are ticked and an operator is typed, so
      // unticking the box unlinks the operator.
      step(m.put("OPERATORE", e.linked && !AllTrim(e.oper).empty() ? AllTrim(e.oper) : std::string()));
    }
    // Both commits are skipped after any failure, so the batch ends uncommitted and its record is
    // taken back.
    if (why.empty())
      step(m.commit());
    if (why.empty())
      step(batch.commit());
  }
  // The new record's lock is given back after the batch has ended, whether or not the save
  // succeeded; a failure to do so is only logged.
  if (took && !outside::URec(t, recno))
    LOGG("e", "Blocco del nuovo addetto non rilasciato (record " + std::to_string(recno) + ")");
  if (!why.empty()) {
    // The list goes back to the row it showed, not to a row taken back.
    if (!(before && m.goTo(before)))
      m.goTop();
    outside::Error(owner, tables::withRebuildAdvice("Impossibile salvare l'addetto: " + why, m));
    r.kind = Kind::Failed;
    return r;
  }
  r.kind = Kind::Saved;
  // The appended record's number for a new employee, the remembered one for an edit.
  r.recno = recno;
  return r;
}

} // namespace vdz
