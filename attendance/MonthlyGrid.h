#pragma once
// The monthly grid without its window: one employee's month of ROVU as 31
// day cells and three totals, the saving of a day's typed hours with their
// automatic supplements, the deletion of a day, the automatic paid hours of
// the contract and the deletion of one row from the day detail. The Qt page
// (MonthlyPage.h) shows these values; vudadoze-tool drives the same object.
//
// Works on the attendance window's own ROVU server, shared with the daily
// page: every call sets the order and scope it needs.
#include "platform/date.h"
#include "platform/outside/messages.h"
#include "shell/lookups/Contract.h"
#include "shell/lookups/Lookups.h"
#include "tables/TableServer.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vdz {

// The Italian name of a day of week, 1 = Sunday ("Domenica") ... 7.
std::string weekdayName(int dayOfWeek);

// Caption of the day detail: weekday, dd/mm/yy, the employee.
std::string dayDetailCaption(const Date &day, std::string_view name);

// What one day row of the grid shows.
struct MonthCell {
  std::string label;         // weekday in capitals; empty past the month's end
  bool red = false;          // the contract's day off
  std::string number;        // the day number
  std::string ordinary;      // ordinary paid hours, five characters
  std::string justification; // hours under justification codes
  bool enabled = true;       // false past the month's end
  bool readOnly = false;     // two or more ordinary rows: typed hours could not say which
};

struct MonthEmployee {
  std::string nome;  // NOME as stored
  std::string codco; // CODCO as stored
};

class MonthlyGrid {
public:
  // Opens the contract, code and holiday tables and reads the employee list
  // once, for the life of the grid.
  explicit MonthlyGrid(tables::ROVU &rovu);

  const std::vector<MonthEmployee> &AADDETTI() const { return employees_; }

  // Fills the month of `ddata` for SNOMEOK (taking `windowName`, else the
  // first employee, when it has none); `labels` also writes weekday labels,
  // day numbers and colours. TRUE when the month's paid total is zero.
  bool FILTRA(bool labels, const Date &ddata, const std::string &windowName);
  // The same month again, without labels.
  bool refill() { return FILTRA(false, ddata_, windowName_); }

  // The employee shown, padded to the width of NOME.
  const std::string &SNOMEOK() const { return snomeok_; }
  void PNOME(std::string_view name);

  // Leaving the cell of day `n`: the ordinary cell (`ordinary`) or the
  // justification cell, with the text it holds. Selects the day; a changed
  // ordinary value is saved and moves the totals.
  enum class Leave { Ignored, Selected, Unchanged, Saved, Refused };
  Leave leaveCell(outside::Owner owner, int n, bool ordinary, std::string_view text);

  // Saves `value` (hours "hh:mm") as the ordinary hours of day `n`: the day's
  // rows without worked hours are replaced, those with worked hours take the
  // value, and the supplements are written anew. FALSE when refused (over
  // 24 hours, a row held elsewhere, a failed write); nothing changed then.
  [[nodiscard]] bool AGGIORNA(outside::Owner owner, int n, std::string_view value);

  // Deletes the employee's rows of the selected day and fills the grid
  // again; TRUE when the server stands at its end afterwards. `deleted`
  // tells whether the rows went (FALSE: held elsewhere or a failed write,
  // told to the user).
  bool ELIMINA(outside::Owner owner, bool *deleted = nullptr);

  // The selected day (NDAY, or the 1st before any) and the server scoped to
  // the employee's rows of it, as the day detail and the paid hours dialog
  // find it.
  Date selectedDay() const;
  void scopeSelectedDay();

  // The contract's daily hours on every day of the shown month that has no
  // row of the employee, for the employee shown or for all; one commit.
  // FALSE when the write failed (nothing written then).
  [[nodiscard]] bool fillPaidHours(outside::Owner owner, bool all);

  int NDAY = 0;
  int NMESE = 0, NANNO = 0, NULTIMO = 0;
  std::array<MonthCell, 31> cells{};
  std::string FTTOTT, FTTOTT1, FTTOTT2;

private:
  void scope(std::string_view order, const std::string &key);
  std::string nameKey() const;

  tables::ROVU &rovu_;
  tables::CONTR contr_;
  tables::CAAS caas_;
  tables::FESTE feste_;
  std::vector<MonthEmployee> employees_;
  std::string snomeok_;
  Date ddata_;
  std::string windowName_;
  EmployeeInfo info_;
  std::array<GIORNOCONTR, 7> week_{};
  std::vector<std::string> aore_; // ordinary value of each day, as summed
};

// The day detail's Elimina: the server's current row alone, under its
// record lock. FALSE when nothing was deleted (held, or the write failed,
// told to the user).
[[nodiscard]] bool VIEWPREMEN_ELIMINA(outside::Owner owner, tables::ROVU &rovu);

} // namespace vdz
