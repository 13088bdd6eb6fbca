#pragma once
// The punch viewer's rules, apart from its window: which punches of the
// punch table one day shows (for everybody or one employee, limited to the
// department of a department head), the employee list, the caption and the
// text of the computed column.
#include "platform/date.h"
#include "shell/lookups/Lookups.h"
#include "tables/TableServer.h"

#include <string>
#include <vector>

namespace vdz {

// What the viewer shows: the operator's level and department, the day and
// the chosen employee ("" for all).
struct PunchView {
  bool head = false;      // the operator is a department head ("C")
  std::string department; // a head's department as stored; "" otherwise
  Date date;
  std::string name;       // "" = every employee

  // Level and department of the logged-in operator, today, every employee.
  static PunchView forOperator(const Date &date);
  // A head whose department is empty sees nothing (no employee is linked,
  // or the linked one has no department).
  bool seesNothing() const;
};

// Order and limit of the punch table for a view: every row whose key
// begins with `limit`, in the order's sequence.
struct PunchScope {
  std::string order;
  std::string limit;
};
PunchScope punchScope(const PunchView &view);

// Puts the punch table on the view's order and limit (and, for a head who
// sees nothing, a filter that refuses every row); stands on the first row.
void applyPunchView(tables::TableServer &mopers, const PunchView &view);

// The text telling that the punches of the view cannot be listed, given why
// the punch table's bag cannot be used ("" when it can: no text). Its rows
// would be too few or, in record order, every punch of every day.
std::string punchViewFailure(const std::string &bagFailure);

// "Ingressi e Uscite", with " reparto " + department for a head.
std::string ingressiCaption(const PunchView &view);

// The names of the employee list: "Tutti" and every employee, or for a head
// "Tutti" and the department's employees; nothing for a head who sees
// nothing.
std::vector<std::string> ingressiNames(const PunchView &view);

// The computed column of a punch: its job order, else the description of
// its special exit ("Errore " + code when unknown), else empty.
std::string ACCOM(const dbf::Table &punch, const std::vector<SpecialExit> &exits);

} // namespace vdz
