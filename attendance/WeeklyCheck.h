#pragma once
// The weekly check's rules, apart from its window: one calendar week of the
// attendance table per employee, the recorded hours of each day and the
// corrected hours a department head may write back, the moves between
// weeks and the week's report.
#include "platform/date.h"
#include "reports/PrVeSet.h"
#include "tables/TableServer.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vdz {

using reports::RIGASETT;

// What a write of corrected hours did.
enum class ModiOutcome {
  Nothing,  // no current row, or the value is the one stored
  Appended, // a new row holds the value
  Updated,  // the day's row holds the value
  Deleted,  // the day's row is gone
  Held,     // another operator holds the row: nothing written (told)
  Failed,   // the table refused the write: nothing written (told)
};

class WeeklyCheck {
public:
  // Works on the caller's attendance table.
  explicit WeeklyCheck(tables::TableServer &rovu);

  // Level, department and week limit of the logged-in operator; the week
  // before the current one; the week's rows.
  void POSTINIT();
  // The first two steps apart: the operator's level, department and week
  // limit; and the rows of the week that holds `day`.
  void setUp();
  void showWeek(const Date &day);

  // Rebuilds the week's rows for the current week; the first row becomes
  // current when there is one.
  void COMPILA();

  // One week back or forward, when allowed; TRUE when the week moved (and
  // was rebuilt).
  bool PBPRE();
  bool PBSUC();

  // Writes the corrected hours `value` of `day` (0 Monday .. 6 Sunday) for
  // the current row's employee.
  ModiOutcome MODIREC(int day, std::string_view value);

  // Makes row `row` (1-based) current; 0 or a row that does not exist
  // leaves no row current.
  void select(size_t row);

  // Writes the week's report into `file`: TRUE only when written whole.
  [[nodiscard]] bool writeReport(const std::string &file, const std::string &fontDir) const;
  // The window's print: writes DIRPROG + "PrVeSet.pdf" and, when written
  // whole, prints one copy or (preview) opens it. TRUE when handed over.
  bool STAMPA(bool preview) const;

  bool head() const { return head_; }
  // Corrected hours can be changed only by a department head, and only
  // those of a row of the list: with no row current nothing can be saved.
  bool editable() const { return head_ && current_ != 0; }
  const std::string &department() const { return department_; }
  std::uint8_t weekLimit() const { return weekLimit_; }
  const Date &weekStart() const { return start_; }
  const Date &weekEnd() const { return end_; }
  const std::vector<RIGASETT> &rows() const { return rows_; }
  // 1-based index of the current row; 0 when none.
  size_t current() const { return current_; }

  // "Settimana dal dd/mm/yy al dd/mm/yy".
  std::string FTSETT() const;
  // "lunedì 7" ... "domenica 13" for the list's day columns.
  std::array<std::string, 7> dayLabels() const;
  // "" or, for a head, "   reparto X   responsabile Y" (upper case).
  std::string subtitle() const;
  // "Verifica settimanale" and, for a head, the subtitle.
  std::string caption() const;

  // The employee of a row: its text trimmed, without a bracketed department.
  static std::string employeeOf(const RIGASETT &row);

private:
  void setWeek(const Date &monday);

  tables::TableServer &rovu_;
  bool head_ = false;
  std::string department_;
  std::string responsible_;
  std::uint8_t weekLimit_ = 0;
  Date start_;
  Date end_;
  std::vector<RIGASETT> rows_;
  size_t current_ = 0;
};

// The "VSett" text as a week count: not a number gives 0, more than 255
// gives 255.
std::uint8_t weekLimitOf(std::string_view text);

} // namespace vdz
