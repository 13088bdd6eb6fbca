#include "reports/MonthlyRun.h"

#include "reports/MonthlyData.h"

#include <memory>

namespace vdz::reports {

GATHERED gatherMonthlyEmployees(const RUNCONTEXT &context) {
  auto data = std::make_shared<MONTHLYDATA>(gatherMonthly(context.rovu, context.month, context.year));
  if (const std::string warning = onCallWarning(data->onCallExcess); !warning.empty())
    outside::Warning(context.request.owner, warning);
  OPZMESE &o = data->options;
  o.title = context.request.month + " " + context.request.year;
  o.coStra = context.settings.coStra;
  o.coSup = context.settings.coSup;
  o.coFes = context.settings.coFes;
  o.exportForm = context.request.output == ReportOutput::Export;

  GATHERED g;
  g.file = "tmp/PrMens.pdf";
  return g;
}

} // namespace vdz::reports
