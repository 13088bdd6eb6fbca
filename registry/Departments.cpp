/*
 * Implements the department edit form and the department list's delete. In mode M, a
 * DepartmentForm locks the current row when it is made and keeps the lock until a save succeeds,
 * ABBANDONA is called, or the form is destroyed; any other mode adds a new department. Saving goes
 * through coderows::writeRow and leaves the server on the saved row. REPARTI_ELIMINA asks first,
 * then locks, deletes, commits and releases.
 */
#include "registry/Departments.h"

#include "registry/CodeRows.h"

#include "platform/xbase.h"
#include "shell/lookups/Lookups.h"
#include "tables/Locks.h"

#include <algorithm>

namespace vdz {
namespace {

constexpr int kModeEdit = coderows::kLockMode;



} // namespace

DepartmentForm::DepartmentForm(outside::Owner owner, tables::REP &server, std::string mode)
    : owner_(owner), server_(server), mode_(std::move(mode)) {
  for (const std::string &n : BOXADD("C"))
    heads_.push_back(RTrim(n));
  // Names are compared upper-cased; the stable sort keeps names that differ only in case in the
  // order BOXADD gave them.
  std::stable_sort(heads_.begin(), heads_.end(),
                   [](const std::string &a, const std::string &b) { return Upper(a) < Upper(b); });
  if (mode_ == "M") {
    record_ = server_.recNo();
    const std::string holder = outside::BRec(server_, record_, kModeEdit, "REPFORM:POSTINIT", &lockTaken_);
    saveEnabled = holder.empty() && !server_.eof();
    name = RTrim(server_.get("REP"));
    head = RTrim(server_.get("CAPO"));
    caption = "Modifica Reparto";
    nameEnabled = false;
  } else {
    caption = "Nuovo Reparto";
  }
}

DepartmentForm::~DepartmentForm() { releaseLock(); }

void DepartmentForm::releaseLock() {
  if (lockTaken_)
    coderows::releaseRow(server_, record_);
  lockTaken_ = false;
}

void DepartmentForm::ABBANDONA() { releaseLock(); }

std::string DepartmentForm::write() {
  const bool append = mode_ != "M";
  // The server may have moved since the form was made, so the locked row is sought again; a closed
  // server skips this and lets writeRow report it.
  if (!append && server_.isOpen() && (!server_.goTo(record_) || server_.eof()))
    return "il reparto non esiste più";
  std::uint32_t recno = 0;
  std::string why = coderows::writeRow(
      server_, append,
      [&](tables::TableServer &t) {
        // A new department writes both name and head; an edit writes only the head, with a
        // default, successful Status in the name's slot.
        return coderows::firstFailure({append ? t.put("REP", name) : dbf::Status(), t.put("CAPO", head)});
      },
      "REPFORM:SALVA", &recno);
  if (why.empty() && !server_.goTo(recno))
    why = "il reparto salvato non si ritrova";
  return why;
}

bool DepartmentForm::SALVA() {
  if (!saveEnabled)
    return false;
  if (mode_ != "M") {
    if (AllTrim(name).empty()) {
      outside::Error(owner_, "Inserire il nome del reparto !");
      return false;
    }
    if (CHECKDUPSTRING(&server_, "REP", name, true) > 0) {
      outside::Error(owner_, "Reparto già esistente !");
      return false;
    }
  }
  if (const std::string why = write(); !why.empty()) {
    outside::Error(owner_, tables::withRebuildAdvice("Impossibile salvare il reparto: " + why, server_));
    return false;
  }
  // A failed save keeps the lock so the operator can try again; the destructor releases it later.
  releaseLock();
  return true;
}

bool REPARTI_ELIMINA(outside::Owner list, tables::REP &server) {
  if (server.eof())
    return false;
  const std::string name = server.get("REP");
  // The longer question, which warns that employees must be moved, is chosen when REPADD returns
  // anything for the name.
  const std::string question = REPADD(name).empty()
                                   ? "Il reparto sarà eliminato !\rConfermi ?"
                                   : "Il reparto sarà eliminato ed i relativi addetti\r"
                                     "dovranno essere ricollocati in altri reparti !\rConfermi ?";
  if (!outside::Conferma(list, question))
    return false;
  const uint32_t recno = server.recNo();
  bool took = false;
  // Unlike deleteCurrentRow, here the lock is taken after the question.
  if (const std::string holder = outside::BRec(server, recno, kModeEdit, "REPARTI:ELIMINA", &took);
      !holder.empty()) {
    outside::Warning(list, tables::lockRefusalText(server.folders(), holder,
                                                   "Il reparto non può essere eliminato perchè utilizzato dall'utente " +
                                                       Upper(AllTrim(holder)) + "!\r Riprovare più tardi"));
    return false;
  }
  // Both calls run, left to right, before firstFailureText looks at them.
  const std::string why = coderows::firstFailureText({server.deleteRecord(), server.commit()});
  if (took)
    coderows::releaseRow(server, recno);
  if (!why.empty()) {
    outside::Error(list, tables::withRebuildAdvice("Impossibile eliminare il reparto " + RTrim(name) + ": " + why, server));
    return false;
  }
  return true;
}

} // namespace vdz
