#pragma once
// Look-ups that the windows of every subsystem use to fetch one value or one
// list from a master table. Each opens its table itself (read only where it
// only reads), reads and closes it again; nothing is cached between calls,
// so rows written by other workstations are seen. None shows a message: a
// miss is told by the result.
//
// Codes and names are sought whole, padded to the width they are stored in,
// so that a shorter value never matches another row that merely begins
// with it.
#include "tables/TableServer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vdz {

// The entry of an employee combo box that stands for all employees.
inline constexpr const char *kTuttiEntry = "  ---- Tutti ----";

// Employee names (MACCOP.NOME, 35 characters as stored) for a combo box:
// - selector empty or blank: "Tutti" and every employee in name order; a
//   department head ("C") gets nothing, never every employee;
// - selector exactly "C": the employees whose linked operator has the
//   department-head right, in order of the operator name, without "Tutti";
// - otherwise a department name: "Tutti" and the employees of exactly that
//   department, in name order.
std::vector<std::string> BOXADD(std::string_view selector = {});

// An operator's rights: description "Manager" for "M", "Caporeparto" for
// "C", else empty; the letter is OPER.RT without trailing blanks.
struct Rights {
  std::string description; // 
  std::string letter;      // 
};
// The rights of the first operator row whose name is the given one; both
// texts empty when no operator has that name.
Rights FGRANT(std::string_view operatorName);

// The fields of one employee, as stored.
struct EmployeeInfo {
  std::string cod;     // COD, badge code
  std::string nome;    // NOME
  std::string ditta;   // DITTA
  std::string codco;   // CODCO, contract code
  std::string reparto; // REPARTO
};
// The employee with the badge code, or with the name when the code is empty;
// five blank texts when there is none.
EmployeeInfo INFOP(std::string_view badgeCode, std::string_view name);

// Department (REPARTO) of the employee with the name; empty when none.
std::string ADDREP(std::string_view name);
// Department of the employee linked to the logged-in operator (NOMEOPER),
// 25 characters as stored; empty when no employee is linked or the
// employee has no department. A department head with an empty answer
// must see no employees.
std::string CAPO2REP();
// Name of the employee linked to the logged-in operator; empty when none.
std::string OPER2ADD();
// Names of the employees of exactly that department, in name order.
std::vector<std::string> REPADD(std::string_view department);

// One special exit, as stored.
struct SpecialExit {
  std::string codu; // CODU
  std::string desu; // DESU
  bool retr = false; // RETR
};
// Every special exit in code order.
std::vector<SpecialExit> ACCPA();

// TRUE when the justification's hours come from the contract (TIPOG " 2").
bool AUTOGIUST(std::string_view justificationCode);
// Export code (CEXP, 10 characters as stored) of a justification, sought on
// the caller's CAAS server, which must be on order CODAS and is left where
// the seek put it; the code itself when no row carries it.
std::string EXPGIU(tables::TableServer &caas, std::string_view justificationCode);

// Record number of a row of the caller's table whose key in `order` is
// `value` (padded to the key's length) and that clashes with the record
// being edited: with `anyRecord` (a new record) any such row; otherwise
// (an existing record, the current one) a row other than the current one.
// 0 when there is none, or no server. The caller's server is not moved:
// the search runs on a second, read-only view of the same table, so its
// record, order, scope and filter stay as they are.
uint32_t CHECKDUPSTRING(tables::TableServer *server, std::string_view order, std::string_view value,
                        bool anyRecord);

} // namespace vdz
