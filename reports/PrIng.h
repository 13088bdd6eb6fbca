#pragma once
// PRING, the monthly punch grid "Prospetto ingressi e uscite": landscape,
// one table per company, a row per employee and a column per day listing
// that day's punches; a legend page of the special exits when a printed
// punch carried one.
#include "reports/ReportFrame.h"
#include "reports/ReportOutcome.h"
#include "tables/TableServer.h"

#include <string>
#include <vector>

namespace vdz::reports {

// What a department head may see in the punch reports: only the punches and
// employees of the head's own department, nobody when it is empty.
struct HEADLIMIT {
  bool head = false;
  std::string department; // REPARTO as stored

  // The logged-in operator's limit.
  static HEADLIMIT forOperator();
  // Whether an employee or punch of `reparto` may be listed.
  bool allows(std::string_view reparto) const;
};

struct OPZING {
  std::string period; // printed under the title, "Dicembre 2026"
  int month = 1;
  int year = 0;
  std::string name;   // "" = every employee, else the names beginning with it
  HEADLIMIT limit;
};

class PRING : public REPORTFRAME {
public:
  explicit PRING(std::string fontDir);

  // `punches` stands on its order DNOME; its scope is left on the last
  // employee-day looked at (the caller restores it). No employee to print
  // gives the writer's "Documento vuoto" and no file.
  ReportOutcome STPDF(const std::string &file, tables::TableServer &punches, const OPZING &options);

  int days() const { return days_; }
  double dayWidth() const { return dayWidth_; }

protected:
  std::vector<std::string> TITLES() override;
  void COLUMNHEADINGS() override;

private:
  struct DAY {
    std::vector<std::string> entries;
  };
  void row(tables::TableServer &punches, const std::string &nome);
  // The row's frame and name with entries [first, first + count) of each day.
  void rowPart(const std::vector<DAY> &dayList, const std::string &shown, double v, double height, size_t first,
               size_t count);
  void legend(const tables::TableFolders &folders);
  bool weekend(int day) const;

  OPZING options_;
  std::string company_;
  int days_ = 31;
  double dayWidth_ = 255.0 / 31;
  double bodyTop_ = 0; // where the rows of a page begin
  bool legendPage_ = false;
  bool anyCode_ = false;
};

// The punch grid of a month written to DIRPROG + "PrIng.pdf", read through
// a handle of its own on the punch table in `folders`.
ReportOutcome punchGrid(const tables::TableFolders &folders, const OPZING &options);

} // namespace vdz::reports
