#pragma once
// PRPRES, the staff present "Personale presente il ...": every punch of
// today that the hour computation has not consumed yet, one line each, in
// name order. Portrait A4.
#include "reports/PrIng.h"
#include "reports/ReportFrame.h"
#include "reports/ReportOutcome.h"
#include "tables/TableServer.h"

#include <string>
#include <vector>

namespace vdz::reports {

class PRPRES : public REPORTFRAME {
public:
  explicit PRPRES(std::string fontDir);

  // Lists the punches from the server's current record to the end of its
  // scope (the caller scopes order DNOME to today) and leaves it at the end.
  // The first page exists even when nobody is listed.
  ReportOutcome STPDF(const std::string &file, tables::TableServer &punches, const HEADLIMIT &limit = {});

protected:
  std::vector<std::string> TITLES() override;
  void COLUMNHEADINGS() override;
};

// Today's staff present written to DIRPROG + "PrRovu.pdf", read through a
// handle of its own on the punch table in `folders`.
ReportOutcome staffPresent(const tables::TableFolders &folders, const HEADLIMIT &limit);

} // namespace vdz::reports
