#pragma once
// The job-order month summary and the four period totals as kinds of the
// report run.
#include "reports/ReportRun.h"
#include "reports/TotalsData.h"

namespace vdz::reports {

// The totals kind of a report kind; the job-order and employee summaries
// have none.
std::optional<TotalsKind> totalsKindOf(ReportKind kind);

GATHERED gatherMonthlyJobOrders(const RUNCONTEXT &context);
// The date range is checked first: refused, the focus goes to the date to
// correct and nothing is gathered.
GATHERED gatherPeriodTotals(const RUNCONTEXT &context);

} // namespace vdz::reports
