#pragma once
// The rows of the monthly summary per employee: for every employee of the
// employees table the recorded and the paid hours of each day of a month
// and their totals, and one item per attendance record with a
// justification. The same rows feed the report and the payroll export.
#include "platform/outside/messages.h"
#include "tables/TableServer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vdz::reports {

// An hour text that may be absent: absent (no record), "" (records adding
// up to nothing) and "0:00" are three different things to the reports.
using HOURS = std::optional<std::string>;

// One employee's month. As a record it has 2n + 5 elements: company, name,
// contract code, the recorded hours of days 1..n, the paid hours of days
// 1..n, the recorded and the paid month total.
struct RIGAMESE {
  std::string ditta;       // DITTA, 35 as stored
  std::string nome;        // NOME, 35 as stored
  std::string codco;       // CODCO, 2 as stored
  std::vector<HOURS> ore;  // recorded hours, one per day
  std::vector<HOURS> orec; // paid hours (supplements left out), one per day
  HOURS totOre;            // recorded month total
  HOURS totOrec;           // paid month total

  size_t days() const { return ore.size(); }
  // 2n + 5.
  size_t size() const { return 2 * days() + 5; }
  // The element at a 1-based position of the record.
  HOURS element(size_t position) const;
};

// One attendance record with a justification (supplements included).
struct RIGAGIUST {
  std::string key;   // the employee's name (35) and the day right-aligned in 2
  std::string code;  // GASS, 4 as stored
  std::string desc;  // DESAS, 35 as stored
  std::string hours; // OREC, 5 as stored
};

// The options of the monthly summary per employee.
struct OPZMESE {
  std::string title; // month name, a blank, the year
  int month = 0;
  int year = 0;
  std::vector<RIGAGIUST> items;
  std::vector<RIGAGIUST> spare; // nothing fills or reads it
  std::string coStra, coSup, coFes;
  bool exportForm = false;
};

struct MONTHLYDATA {
  std::vector<RIGAMESE> rows;
  OPZMESE options;
  // Employees on an on-call contract paid more than its hours, as named.
  std::vector<std::string> onCallExcess;
};

// Gathers the month on the attendance table `rovu` (left on order DNOME,
// unscoped). The employees and contracts tables are opened and closed here.
MONTHLYDATA gatherMonthly(tables::ROVU &rovu, int month, int year);

// The warning about on-call employees paid over their hours; empty when none.
std::string onCallWarning(const std::vector<std::string> &names);

// Whether an attendance row's OREC counts among the paid hours, on every
// report alike: a supplement row (night, overtime, holiday) is a premium on
// hours already paid on their own row, and adding it would count them twice.
bool countsInPaidHours(std::string_view tgas);

// Decimal hours of an hour text: 8:30 -> 8.5, 176:20 -> 176.333...; "" -> 0.
// A leading "-" makes the whole value negative.
double ORECENT2(std::string_view text);
// Hundredths of an hour, rounded: 8:20 -> 833, 0:40 -> 67; empty or blank
// -> 0, and a negative text -> 0.
uint16_t ORECENT(std::string_view text);
// An hour text's hours and minutes as ORECENT reads them (a negative text is
// nothing). Parts of several texts add up, so that their minutes are turned
// into hundredths once: three times 0:50 gives 250, where 83 + 83 + 83 would
// give 249.
struct HOURPARTS {
  double hours = 0;
  double minutes = 0;

  HOURPARTS &operator+=(const HOURPARTS &other) {
    hours += other.hours;
    minutes += other.minutes;
    return *this;
  }
};
HOURPARTS hourParts(std::string_view text);
// Hundredths of added parts, rounded as ORECENT rounds one text.
uint16_t ORECENT(const HOURPARTS &parts);
// The decimal hours of an hour text with two decimals and a comma, as the
// payroll office reads them: 8:30 -> "8,50".
std::string decimalHours(std::string_view text);

} // namespace vdz::reports
