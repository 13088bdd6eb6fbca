#pragma once
// PRCONTR, the contract print "Contratti di lavoro": a block per contract
// with its heading line, the weekly timetable Monday first, the lateness
// ladder of the fixed schedules, the rules in words and the employees who
// work under it. Portrait A4, always sent to the printer.
#include "reports/ReportFrame.h"
#include "reports/ReportOutcome.h"
#include "tables/TableServer.h"

#include <string>
#include <vector>

namespace vdz::reports {

class PRCONTR : public REPORTFRAME {
public:
  // The width files are read from `fontDir`.
  explicit PRCONTR(std::string fontDir);

  // Prints the contract at the server's current record and every one after
  // it in the server's order, leaving the server at its end. The ladder and
  // the employees are read from tables opened beside the contract table.
  // The file is deleted first and written only whole.
  ReportOutcome STPDF(const std::string &file, tables::TableServer &contracts);

protected:
  std::vector<std::string> TITLES() override;

private:
  void block(tables::TableServer &contract, tables::TableServer &ladder, tables::TableServer &employees);
};

// The name printed for a schedule type TOR ("Tipo " + n outside 1..5).
std::string contractTypeName(int tor);
// "Ore settimanali: 40:00", or "Max. ore mensili: ..." for type 5.
std::string contractHoursText(int tor, double oreset);

// The contract list's print command: DIRPROG + "PrContr.pdf" from the
// server's current contract to the end, then one copy to the printer when
// this run wrote it.
ReportOutcome PRINTCONTR(tables::TableServer &contracts);

} // namespace vdz::reports
