#pragma once
// The rows of the job-order month summary and of the period totals, gathered
// from an attendance table the caller owns. Each gathering selects its order
// and sets its own scope or filter on that table; giving the table back as
// it was is the caller's part. Hours are the paid hours as the monthly
// summary per employee counts them (countsInPaidHours): supplement rows are
// left out, so that one employee's hours are the same on every report.
#include "platform/date.h"
#include "tables/TableServer.h"

#include <optional>
#include <string>
#include <vector>

namespace vdz::reports {

// One run of consecutive records of one employee on one job order within a
// month: the paid hours of each day (absent on a day without a record).
struct RIGACOMM {
  std::vector<std::optional<std::string>> days; // day 1 first
  std::string name;     // NOME of the run's first record, as stored
  std::string company;  // DITTA of the run's first record, as stored
  std::string jobOrder; // "[" + code + "] " + description, or " "
};

// Options of the job-order month summary.
struct OPZCOMM {
  std::string title; // month name, a blank, the year
  int month = 0;
  int year = 0;
};

// Paid hours of one group value (job-order description, line or company).
struct RIGATOT {
  std::string group; // as stored, blank-padded
  std::string hours;
};

// Paid hours of one employee at one site.
struct RIGASEDE {
  std::string key;  // site without trailing blanks + name as stored
  std::string site; // as stored
  std::string name; // as stored
  std::string hours;
};

// Options of both totals reports.
struct OPZTOT {
  std::string label;  // "Commessa", "Linea di Produzione", "Ditta", "Sede o Cantiere"
  std::string period; // "dal dd/mm/yy al dd/mm/yy"
};

enum class TotalsKind { Commessa, Linea, Ditta, Sede };

// The order, the field that groups and the label of each kind.
struct TotalsChoice {
  const char *order;
  const char *field;
  const char *label;
};
const TotalsChoice &totalsChoice(TotalsKind kind);

// The job order text of a row: "[" + code + "] " + description, or a single
// blank when the code is empty. Codes are stored right-aligned and padded
// to the field: the brackets hold the bare code.
std::string jobOrderText(const std::string &code, const std::string &description);

// The runs of the month in the order job order, company, name. Rows keep the
// order in which their first record was met.
std::vector<RIGACOMM> RIGACOMMROWS(tables::TableServer &rovu, int year, int month);

// The checks of a totals range: 0 valid; 1 the from date is after today;
// 2 the to date is empty, after today or before the from date. An empty
// from date reaches back to the earliest record.
int TOTALSDATECHECK(const Date &from, const Date &to);

// Group totals (job order, line or company) of the range, in the order in
// which each value was first met (by date, then by value).
std::vector<RIGATOT> RIGATOTROWS(tables::TableServer &rovu, TotalsKind kind, const Date &from,
                                 const Date &to);
// Totals per site and employee of the range, in first-met order.
std::vector<RIGASEDE> RIGASEDEROWS(tables::TableServer &rovu, const Date &from, const Date &to);

// "dal 01/01/11 al 31/12/11" with the kind's label.
OPZTOT OPZTOTOF(TotalsKind kind, const Date &from, const Date &to);

} // namespace vdz::reports
