/*
 * Command-line views and edits of one employee's monthly attendance grid. Each command checks its
 * argument count (2 when wrong) and parses its date. It then builds a Month, whose open sets up a
 * MonthlyGrid on the ROVU server for the employee and the month of that date. The grid's cells and
 * totals are then printed, or changed through the grid's own actions. A bad date or an unopened
 * archive shows an error box and gives 1.
 */
#include "tools/vudadoze-tool/monthly_commands.h"

#include "attendance/MonthlyGrid.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"

#include <iostream>
#include <memory>

namespace vdz::tool {
namespace {

// Shows the box and gives 1, so a caller can refuse in a single return.
int refuse(const std::string &text) {
  outside::Error(nullptr, text);
  return 1;
}

// "MM/YYYY" as the first day of that month; the empty date when it is not one.
Date monthOf(const std::string &text) { return Date::fromText("01/" + text); }

void printTotals(const MonthlyGrid &g) {
  std::cout << "TOTALE ORE RETRIBUITE\t" << g.FTTOTT << "\nORE ORDINARIE\t" << g.FTTOTT1
            << "\nORE CON GIUSTIFICATIVI\t" << g.FTTOTT2 << "\n";
}

// The ROVU server and the grid of one employee's month.
struct Month {
  // Declared before grid: members are destroyed in reverse order, so the grid goes before the
  // server it was built on.
  tables::ROVU rovu{tableFolders()};
  std::unique_ptr<MonthlyGrid> grid;

  // Empty on success, else what went wrong.
  std::string open(const std::string &name, const Date &day) {
    if (!rovu.isOpen())
      return "Archivio ROVU non disponibile: " + rovu.openError();
    grid = std::make_unique<MonthlyGrid>(rovu);
    // --all skips PNOME, leaving the grid without an employee name. Any other name is padded with
    // blanks to 35 characters before it is set.
    if (name != "--all")
      grid->PNOME(PadR(name, 35));
    grid->FILTRA(true, day, "");
    return {};
  }
};

} // namespace

int month(const std::vector<std::string> &args) {
  if (args.size() != 2)
    return 2;
  const Date first = monthOf(args[1]);
  if (first.empty())
    return refuse("Mese non valido: " + args[1] + " (mm/aaaa)");
  Month m;
  if (const std::string e = m.open(args[0], first); !e.empty())
    return refuse(e);
  const MonthlyGrid &g = *m.grid;
  // There are always 31 lines, whatever the month. Days past NULTIMO get an empty colour, and a
  // disabled cell shows D even when it is also read-only.
  for (int n = 1; n <= 31; ++n) {
    const MonthCell &c = g.cells[size_t(n - 1)];
    const char *colour = n > g.NULTIMO ? "" : c.red ? "R" : "N";
    const char *state = !c.enabled ? "D" : c.readOnly ? "R" : "E";
    std::cout << n << '\t' << c.label << '\t' << colour << '\t' << c.ordinary << '\t' << c.justification << '\t'
              << state << '\n';
  }
  printTotals(g);
  return 0;
}

int monthSet(const std::vector<std::string> &args) {
  if (args.size() != 3)
    return 2;
  const Date day = Date::fromText(args[1]);
  if (day.empty())
    return refuse("Data non valida: " + args[1] + " (gg/mm/aaaa)");
  Month m;
  if (const std::string e = m.open(args[0], day); !e.empty())
    return refuse(e);
  MonthlyGrid &g = *m.grid;
  const MonthCell &c = g.cells[size_t(day.day() - 1)];
  // A cell that cannot be edited is never handed to leaveCell: the totals are printed unchanged
  // and the exit is 1.
  if (!c.enabled || c.readOnly) {
    printTotals(g);
    return 1;
  }
  const MonthlyGrid::Leave r = g.leaveCell(nullptr, day.day(), true, args[2]);
  printTotals(g);
  return r == MonthlyGrid::Leave::Refused ? 1 : 0;
}

int monthDelete(const std::vector<std::string> &args) {
  if (args.size() != 2)
    return 2;
  const Date day = Date::fromText(args[1]);
  if (day.empty())
    return refuse("Data non valida: " + args[1] + " (gg/mm/aaaa)");
  Month m;
  if (const std::string e = m.open(args[0], day); !e.empty())
    return refuse(e);
  const MonthCell &c = m.grid->cells[size_t(day.day() - 1)];
  // A day without rows has nothing to delete: not a refusal.
  const bool hadRows = !AllTrim(c.ordinary).empty() || !c.justification.empty();
  // hadRows is read before ELIMINA, because c refers into the same grid's cells that ELIMINA acts
  // on.
  bool deleted = false;
  m.grid->ELIMINA(nullptr, &deleted);
  return deleted || !hadRows ? 0 : 1;
}

int monthFill(const std::vector<std::string> &args) {
  if (args.size() != 2)
    return 2;
  const Date first = monthOf(args[1]);
  if (first.empty())
    return refuse("Mese non valido: " + args[1] + " (mm/aaaa)");
  Month m;
  if (const std::string e = m.open(args[0], first); !e.empty())
    return refuse(e);
  // The second argument is true only for --all, the same word open takes as "no name".
  return m.grid->fillPaidHours(nullptr, args[0] == "--all") ? 0 : 1;
}

} // namespace vdz::tool
