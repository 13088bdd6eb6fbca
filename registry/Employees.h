#pragma once
// MAOP's logic: which employees the list shows for the operator's level,
// the rights column, the searches, the deletion under a record lock and the
// rows handed to the badge dialog.
#include "platform/outside/messages.h"
#include "reports/PrTess.h"
#include "tables/TableServer.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vdz {

inline constexpr int kEmployeeNameWidth = 35;
inline constexpr int kEmployeeDeptWidth = 25;

// What the list may show: everything, or (a department head) the employees
// of exactly one department; a head without a department sees nobody.
struct EmployeeScope {
  bool head = false;
  std::string department; // 25 characters as stored; empty: no department
  bool seesNothing() const { return head && department.empty(); }
  // The order the list starts on and the limit of its scope ("" none).
  std::string order() const { return head ? "REP" : "NOME"; }
  std::string limit() const { return head ? department : std::string(); }
};
// The scope of the logged-in operator (LIVOPER, CAPO2REP).
EmployeeScope employeeScope();

// The rights text of every operator, read once for a whole redraw of the
// list instead of once per cell.
class OperatorRights {
public:
  void load();
  // "Manager", "Caporeparto" or "" for the operator name of a row.
  std::string text(std::string_view operatorName) const;

private:
  std::map<std::string, std::string> byName_; // trimmed name -> text
};

// Where a search moves the list: the order it needs and the key it seeks.
struct EmployeeSeek {
  std::string order;
  std::string key;
};
// Name search: NOME order, or inside the head's department on REP.
EmployeeSeek nameSeek(const EmployeeScope &scope, std::string_view typed);
// Department search: REP order.
EmployeeSeek departmentSeek(std::string_view typed);

// The refusal of a record held by someone else.
std::string employeeHeldText(std::string_view name, std::string_view holder);

// Deletes the employee on which the server stands, after the question and
// under its record lock. TRUE when it was deleted; every refusal or failure
// has been told. The server then stands on the first row of its order.
[[nodiscard]] bool deleteEmployee(outside::Owner owner, tables::TableServer &maccop);

// Every employee from the top of the server's order and scope to its end,
// in that order, as the badge dialog receives them (fields as stored, FOTO
// without trailing blanks, none chosen); the server returns to the record
// it stood on.
std::vector<reports::RIGATESS> badgeRows(tables::TableServer &maccop);

} // namespace vdz
