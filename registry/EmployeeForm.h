#pragma once
// MAOPFORM's logic: the lists it offers, an employee's values as the form
// shows them, the record lock it holds, the operator-pick check and the save
// with its checks, all or nothing.
#include "platform/outside/messages.h"
#include "tables/TableServer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vdz {

// The lists of the form, read when it opens.
struct ContractChoice {
  std::string codco; // CODCO as stored (" 1")
  std::string desco; // DESCO without trailing blanks
};
struct EmployeeFormLists {
  std::vector<std::string> departments; // "" first, then every REP as stored (25)
  std::vector<std::string> companies;   // DITT.DITTA, trailing blanks removed
  std::vector<ContractChoice> contracts; // in code order
  std::vector<std::string> sites;       // CANT.CANT, trailing blanks removed
  std::vector<std::string> operators;   // OPER.OPERATORE, trailing blanks removed
};
EmployeeFormLists employeeFormLists();
// OPER.OPERATORE of every operator of a server, trailing blanks removed.
std::vector<std::string> operatorNames(tables::TableServer &oper);

// What the form holds: typed values, texts as typed.
struct EmployeeEntries {
  std::string mode = "S"; // "S" new, "M" the server's current record
  std::string cognome, nome, cod, matr, qualif, ditta, tel, sede;
  std::string reparto; // exactly as the department list gives it
  std::string foto;    // relative to the photo folder, "\" between folders
  std::string codco;   // "" when no contract is chosen
  bool linked = false; // "Diritti di accesso"
  std::string oper;    // the operator combo's text
};
// The values of the employee on which the server stands.
EmployeeEntries loadEmployee(const tables::TableServer &maccop);
// NOME of a new employee: surname and first name trimmed, one blank between.
std::string newEmployeeName(std::string_view cognome, std::string_view nome);
// MATR as stored: trimmed, right-aligned in 9.
std::string storedMatr(std::string_view typed);

// The record lock of a form in mode "M". `holder` is empty when this form
// holds the lock (Salva stays enabled).
struct EmployeeLock {
  std::string holder;
  uint32_t recno = 0;
  bool took = false; // this form added it: only then it releases it
};
[[nodiscard]] EmployeeLock lockEmployee(tables::TableServer &maccop, std::string_view routine);
void releaseEmployee(tables::TableServer &maccop, EmployeeLock &lock);

// The warning text when the operator chosen is linked to another employee
// (empty when not): the pick's check, with the current record excluded in
// mode "M".
std::string operatorPickClash(tables::TableServer &maccop, std::string_view mode, std::string_view oper);

struct EmployeeSaveResult {
  enum class Kind { Nothing, Refused, Failed, Saved };
  Kind kind = Kind::Nothing;
  bool focusOperator = false; // the refusal is about the operator combo
  uint32_t recno = 0;         // the saved record
  bool saved() const { return kind == Kind::Saved; }
};
// SALVA: the checks in order, then one batch that writes the record whole or
// not at all. Refusals and failures have been told in an Error box. The
// server's change notifications are held while it runs.
[[nodiscard]] EmployeeSaveResult saveEmployee(outside::Owner owner, tables::TableServer &maccop,
                                              const EmployeeEntries &e);

} // namespace vdz
