/*
 * Holds the employee list's logic apart from its widgets. It derives the list's scope from the
 * logged-in operator's level, and it caches every operator's rights text by name. It builds the
 * order and key for each search. It deletes the current employee under a record lock inside one
 * write batch, and it collects the badge rows while keeping the list's position.
 */
#include "registry/Employees.h"

#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "shell/lookups/Lookups.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "tables/Values.h"

namespace vdz {

EmployeeScope employeeScope() {
  EmployeeScope s;
  // Only level "C" is a department head; a blank CAPO2REP leaves the department empty, which makes
  // seesNothing() true.
  s.head = G().LIVOPER == "C";
  if (s.head) {
    const std::string dept = CAPO2REP();
    // The key is right-trimmed and then fitted to 25 characters, the width the REP order compares.
    s.department = AllTrim(dept).empty() ? std::string() : tables::exactKey(RTrim(dept), kEmployeeDeptWidth);
  }
  return s;
}

void OperatorRights::load() {
  // Cleared first, so that a reload keeps nothing from an earlier reading.
  byName_.clear();
  tables::OPER t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  for (t.goTop(); !t.eof(); t.skip(1)) {
    const std::string letter = RTrim(t.get("RT"));
    // Any letter other than "M" or "C" gives the empty text.
    const std::string text = letter == "M" ? "Manager" : letter == "C" ? "Caporeparto" : "";
    // The first operator of a name counts, as for a look-up by name.
    byName_.emplace(AllTrim(t.get("OPERATORE")), text);
  }
}

std::string OperatorRights::text(std::string_view operatorName) const {
  const std::string name = AllTrim(operatorName);
  if (name.empty())
    return {};
  const auto it = byName_.find(name);
  return it == byName_.end() ? std::string() : it->second;
}

EmployeeSeek nameSeek(const EmployeeScope &scope, std::string_view typed) {
  if (scope.head)
    return {"REP", PadR(scope.department, kEmployeeDeptWidth) + std::string(typed)};
  return {"NOME", std::string(typed)};
}

EmployeeSeek departmentSeek(std::string_view typed) { return {"REP", std::string(typed)}; }

std::string employeeHeldText(std::string_view name, std::string_view holder) {
  return tables::lockRefusalText(tableFolders(), holder,
                                 "L'addetto " + RTrim(name) + " è occupato dall'utente " + Upper(AllTrim(holder)) + ".");
}

bool deleteEmployee(outside::Owner owner, tables::TableServer &maccop) {
  if (maccop.eof())
    return false;
  // The question comes before the open check and the lock, so a refusal may follow a "yes".
  if (!outside::Conferma(owner, "Questo addetto sarà cancellato,\rconfermi?"))
    return false;
  if (!maccop.isOpen()) {
    outside::Error(owner, "Impossibile cancellare l'addetto: " + maccop.openError());
    return false;
  }
  dbf::Table &t = *maccop.engine();
  const std::string name = maccop.get("NOME");
  const uint32_t recno = maccop.recNo();
  bool took = false;
  // A non-empty holder names whoever else has the record; `took` says whether this call took the
  // lock, so only a lock taken here is released below.
  const std::string holder = outside::BRec(t, recno, 5, "MAOP:ELIMINA", &took);
  if (!holder.empty()) {
    outside::Warning(owner, employeeHeldText(name, holder));
    return false;
  }
  // One batch: a failed save takes the deletion back whole.
  std::string why;
  {
    dbf::Table::WriteBatch batch(t);
    if (!batch.status())
      why = batch.status().text();
    else if (const dbf::Status s = maccop.deleteRecord(); !s)
      why = s.text();
    else if (const dbf::Status c = maccop.commit(); !c)
      why = c.text();
    else if (const dbf::Status b = batch.commit(); !b)
      why = b.text();
  }
  // The release runs whether the deletion succeeded or not; a failed release is only logged.
  if (took && !outside::URec(t, recno))
    LOGG("e", "Blocco dell'addetto " + RTrim(name) + " non rilasciato");
  if (!why.empty()) {
    outside::Error(owner, tables::withRebuildAdvice("Impossibile cancellare l'addetto: " + why, maccop));
    return false;
  }
  // After a deletion the old position is gone, so the server restarts at the top of its order.
  maccop.goTop();
  return true;
}

std::vector<reports::RIGATESS> badgeRows(tables::TableServer &maccop) {
  std::vector<reports::RIGATESS> rows;
  // The end-of-list state is noted so that an empty list, or one past its end, is not moved back
  // onto a row.
  const bool wasEof = maccop.eof();
  const uint32_t noted = maccop.recNo();
  for (maccop.goTop(); !maccop.eof(); maccop.skip(1))
    rows.push_back({maccop.get("NOME"), maccop.get("COD"), maccop.get("DITTA"), maccop.get("MATR"),
                    RTrim(maccop.get("FOTO")), false});
  if (!wasEof)
    static_cast<void>(maccop.goTo(noted)); // the row was there a moment ago; a miss leaves the list at its end
  return rows;
}

} // namespace vdz
