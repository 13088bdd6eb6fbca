/*
 * Holds the operator form's logic without widgets, and the deletion of an operator. In mode "M"
 * OperatorForm locks the server's current row at construction and reads name, code and right from
 * it; the lock goes at Abbandona, after a save or at destruction. SALVA checks the typed values,
 * hashes the password with the right's letter, writes COD and OPERATORE only on append and RT and
 * PSW always, and leaves the server on the saved row. OPERATORI_ELIMINA confirms and locks the
 * operator; when an employee in MACCOP is linked to its name, it unlinks that employee first and
 * puts the link back if the deletion fails.
 */
#include "registry/Operators.h"

#include "registry/CodeRows.h"

#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "shell/session/Password.h"
#include "tables/Locks.h"
#include "tables/Values.h"

namespace vdz {
namespace {

constexpr int kModeEdit = coderows::kLockMode;
constexpr size_t kOperatorWidth = 15;

// Any right other than kRightHead stores the letter "M".
std::string letterOf(const std::string &right) { return right == kRightHead ? "C" : "M"; }

// The lock holder as shown in messages: trimmed and upper-cased.
std::string heldBy(const std::string &holder) { return Upper(AllTrim(holder)); }

// The first step that failed, in the order given; "" when all went through.


// Whether an operator other than the one being created already has `code`.
bool codeTaken(const std::string &code) {
  // A separate read-only opening scans every operator, so the caller's server keeps its position;
  // code must already be padded as COD stores it.
  tables::OPER t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  for (t.goTop(); !t.eof(); t.skip())
    if (t.get("COD") == code)
      return true;
  return false;
}

} // namespace

const std::vector<std::string> &OperatorForm::rights() {
  // Built once; its order, manager then head, is the order of the drop-down.
  static const std::vector<std::string> r{kRightManager, kRightHead};
  return r;
}

OperatorForm::OperatorForm(outside::Owner owner, tables::OPER &server, std::string mode)
    : owner_(owner), server_(server), mode_(std::move(mode)) {
  if (mode_ == "M") {
    record_ = server_.recNo();
    // BRec sets lockTaken_ only when this call took the lock; a non-empty holder is someone else's
    // lock, and saving is then disabled, as it is at eof.
    const std::string holder = outside::BRec(server_, record_, kModeEdit, "OPERATORI_FORM:POSTINIT", &lockTaken_);
    saveEnabled = holder.empty() && !server_.eof();
    caption = "Modifica operatore " + server_.get("OPERATORE");
    name = RTrim(server_.get("OPERATORE"));
    code = server_.get("COD");
    nameEnabled = false;
    // The hash cannot be read back: the right comes from its plain letter.
    right = AllTrim(server_.get("RT")) == "C" ? kRightHead : kRightManager;
  } else {
    // A new operator starts as manager, with name and code typeable.
    caption = "Inserimento nuovo operatore";
    right = kRightManager;
  }
}

OperatorForm::~OperatorForm() { releaseLock(); }

// Clearing lockTaken_ makes a second call, from ABBANDONA and then the destructor, release nothing
// more.
void OperatorForm::releaseLock() {
  if (lockTaken_)
    coderows::releaseRow(server_, record_);
  lockTaken_ = false;
}

void OperatorForm::ABBANDONA() {
  password.clear();
  repeat.clear();
  releaseLock();
}

// Checks run in order: name and code (new operators only), empty password, then repeat. A later
// failure overwrites an earlier one: a taken code with a blank password gives the password
// message, with focus on Password.
std::string OperatorForm::refusal() {
  std::string message;
  focus = OperatorField::None;
  if (mode_ != "M") {
    tables::OPER names(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    if (std::string why = newOperatorNameRefusal(names, name); !why.empty()) {
      message = why;
      focus = OperatorField::Name;
    } else if (!AllTrim(code).empty() && codeTaken(tables::padOperCod(code))) {
      message = "Codice già inserito";
      focus = OperatorField::Code;
    }
  }
  if (AllTrim(password).empty()) {
    message = "E' necessario attribuire una password !";
    focus = OperatorField::Password;
  }
  // The comparison ignores leading and trailing blanks; a mismatch clears both so they are typed
  // again.
  if (message.empty() && AllTrim(password) != AllTrim(repeat)) {
    message = "Le due password inserite sono differenti !";
    password.clear();
    repeat.clear();
    focus = OperatorField::Password;
  }
  return message;
}

std::string OperatorForm::write() {
  if (!server_.isOpen())
    return server_.openError().empty() ? "archivio non aperto" : server_.openError();
  const std::string letter = letterOf(right);
  // The hash takes the right's letter and the trimmed repeat, which refusal has made equal to the
  // trimmed password.
  const std::string psw =
      password::newOperatorPsw(letter, AllTrim(repeat), password::operatorIterations());
  if (psw.empty())
    return "impossibile calcolare la password";
  const bool append = mode_ != "M";
  // In mode "M" the server is moved back to the record locked at construction, so the write goes
  // there.
  if (!append && (!server_.goTo(record_) || server_.eof()))
    return "l'operatore non esiste più";
  std::uint32_t recno = 0;
  // On append COD and OPERATORE are put first, then RT and PSW; the first failing put stops the
  // callback and becomes its result, and recno receives the written record.
  std::string why = coderows::writeRow(
      server_, append,
      [&](tables::TableServer &t) {
        if (append)
          if (const dbf::Status s =
                  coderows::firstFailure({t.put("COD", tables::padOperCod(code)), t.put("OPERATORE", AllTrim(name))});
              !s)
            return s;
        return coderows::firstFailure({t.put("RT", letter), t.put("PSW", psw)});
      },
      "OPERATORI_FORM:SALVA", &recno);
  // The server is left on the written record, since callers read the saved name from it.
  if (why.empty() && !server_.goTo(recno))
    why = "l'operatore salvato non si ritrova";
  return why;
}

bool OperatorForm::SALVA() {
  // repeatLabel is cleared first, so after any Salva the prompt stays hidden until the focus
  // leaves the password again.
  repeatLabel.clear();
  if (!saveEnabled)
    return false;
  if (const std::string message = refusal(); !message.empty()) {
    outside::Error(owner_, message);
    return false;
  }
  const std::string why = write();
  // The passwords are cleared whether or not the write succeeded; on failure the focus goes to
  // Password so they are typed again.
  password.clear();
  repeat.clear();
  if (!why.empty()) {
    focus = OperatorField::Password;
    outside::Error(owner_, tables::withRebuildAdvice("Impossibile salvare l'operatore: " + why, server_));
    return false;
  }
  // The lock is released only after a successful write; after a failure it stays for another try.
  releaseLock();
  return true;
}

namespace {

// Deletes the operator the server stands on (`recno`, locked by the caller)
// after unlinking `employee`'s record of MACCOP when one is given (locked by
// the caller too). "" when done, else what failed; then nothing changed.
std::string unlinkAndDelete(tables::OPER &server, uint32_t recno, tables::MACCOP *employee) {
  std::string stored;
  if (employee) {
    // stored keeps the employee's link, so it can be put back if the deletion fails.
    stored = employee->get("OPERATORE");
    if (std::string why = coderows::firstFailureText({employee->put("OPERATORE", ""), employee->commit()}); !why.empty())
      return why;
  }
  std::string why;
  if (!server.goTo(recno) || server.eof())
    why = "l'operatore non esiste più";
  else
    why = coderows::firstFailureText({server.deleteRecord(), server.commit()});
  if (!why.empty() && employee) {
    // Puts the employee's link back, so that nothing is left half done.
    if (const std::string back = coderows::firstFailureText({employee->put("OPERATORE", stored), employee->commit()});
        !back.empty())
      why += "; collegamento dell'addetto non ripristinato: " + back;
  }
  return why;
}

} // namespace

// Asks over shell and reports over list; with no current row it returns false without asking.
bool OPERATORI_ELIMINA(outside::Owner shell, outside::Owner list, tables::OPER &server) {
  if (server.eof())
    return false;
  if (!outside::Conferma(shell, "Questo Operatore sarà cancellato,\r\rconfermi?"))
    return false;
  const uint32_t recno = server.recNo();
  // The full stored name is the key into MACCOP's OPER order; name, its right-trimmed form, is
  // used in messages.
  const std::string stored = server.get("OPERATORE");
  const std::string name = RTrim(stored);
  bool took = false;
  if (const std::string holder = outside::BRec(server, recno, kModeEdit, "OPERATORI:ELIMINA", &took);
      !holder.empty()) {
    outside::Warning(list, tables::lockRefusalText(tableFolders(), holder,
                                                   "L'operatore " + name + " è occupato dall'utente " + heldBy(holder) + "."));
    return false;
  }
  bool deleted = false;
  std::string why;
  if (AllTrim(name).empty()) {
    // A blank name would find every employee without an operator.
    why = unlinkAndDelete(server, recno, nullptr);
    deleted = why.empty();
  } else {
    // MACCOP is opened only in this branch, and closed at its end.
    tables::MACCOP maccop(tableFolders());
    if (!maccop.isOpen()) {
      why = maccop.openError().empty() ? "archivio degli addetti non aperto" : maccop.openError();
    } else if (!maccop.selectOrder("OPER")) {
      why = "ordine OPER mancante nell'archivio degli addetti";
    } else if (!maccop.seek(tables::exactKey(stored, kOperatorWidth))) {
      why = unlinkAndDelete(server, recno, nullptr);
      deleted = why.empty();
    } else {
      const std::string nome = RTrim(maccop.get("NOME"));
      // A second question names the employee who loses access; declining leaves why empty and
      // deleted false, so nothing is reported.
      if (outside::Conferma(list, "Eliminando l'operatore '" + name + "' verranno revocati\r" +
                                      "i diritti di accesso all'addetto " + nome + " !\r\rConfermi ?")) {
        const uint32_t employeeRec = maccop.recNo();
        bool tookEmployee = false;
        const std::string holder =
            outside::BRec(maccop, employeeRec, kModeEdit, "OPERATORI:ELIMINA", &tookEmployee);
        if (!holder.empty()) {
          outside::Warning(list, tables::lockRefusalText(tableFolders(), holder,
                                                         "L'addetto " + nome + " è occupato dall'utente " + heldBy(holder) + "."));
        } else {
          why = unlinkAndDelete(server, recno, &maccop);
          deleted = why.empty();
        }
        // The employee's lock is released whether or not the deletion went through.
        if (tookEmployee)
          coderows::releaseRow(maccop, employeeRec);
      }
    }
    // Every change above was committed, or taken back: the close has
    // nothing of this call's left to save.
    if (const dbf::Status s = maccop.close(); !s && why.empty() && !deleted)
      why = s.text();
  }
  // The operator's lock is released only if this call took it, after every path above.
  if (took)
    coderows::releaseRow(server, recno);
  if (!why.empty())
    outside::Error(list, tables::withRebuildAdvice("Impossibile cancellare l'operatore " + name + ": " + why, server));
  return deleted;
}

} // namespace vdz
