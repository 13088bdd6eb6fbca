#pragma once
// The multi-day justification writer: the one place that enters, replaces
// and deletes a justification over a period of days, stored as one
// attendance row (ROVU) per day, each carrying the period's first and last
// day in ASSDAL/ASSAL when the period is longer than one day.
#include "platform/date.h"
#include "shell/lookups/Contract.h"
#include "tables/TableServer.h"

#include <string>
#include <string_view>
#include <vector>

namespace vdz {

// What the rows of a new period carry. The delete mode reads only the
// current row of the caller's table and needs none of it.
struct JustificationPeriod {
  std::string nome;    // employee name (NOME)
  std::string gass;    // justification code (GASS)
  std::string cod;     // badge code (COD)
  std::string ditta;   // company (DITTA)
  std::string reparto; // department (REPARTO)
  std::string descom;  // job-order description (DESCOM)
  std::string comm;    // job-order code (COMM)
  std::string cant;    // site (CANT)
  // Hours of each day, hh:mm; empty or zero means the contract's daily total.
  std::string hours;
  std::string desas; // justification description (DESAS)
  // First and last day; both empty means the current row's day.
  Date first, last;
  // The contract's week (DETTCONTR.week, Sunday first); needed whenever
  // `hours` is empty or zero, a day it lacks gets no row.
  std::vector<GIORNOCONTR> week;
};

// The week of a contract detail, in the form JustificationPeriod takes.
std::vector<GIORNOCONTR> contractWeek(const DETTCONTR &contract);

// Modes: "P" a new period; "M" replace the period of the caller's current
// row (after asking when the given period differs from the stored one); "Z"
// delete the period of the current row.
//
// Returns an empty text when the work was done or the operator declined the
// question, else the name of the operator holding a lock on one of the
// period's rows; nothing is changed then (rows already deleted are
// recalled, and only the locks this call took are released). A row that
// cannot be written is told in an Error box and the whole call is undone.
//
// The work runs on a view of its own of the caller's table, so the caller's
// order, scope and filter stay as they were; afterwards the caller's table
// stands past its last row and the caller refreshes what it shows.
std::string MULTGIU(std::string_view mode, tables::TableServer &rovu, const JustificationPeriod &period);

} // namespace vdz
