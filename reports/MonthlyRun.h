#pragma once
// The monthly summary per employee as a kind of the report run: its rows,
// the on-call warning, the report and the payroll export.
#include "reports/ReportRun.h"

namespace vdz::reports {

GATHERED gatherMonthlyEmployees(const RUNCONTEXT &context);

} // namespace vdz::reports
