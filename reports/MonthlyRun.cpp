/*
 * Builds the monthly summary per employee as a report run. It gathers the month's rows, warns
 * about on-call excess and fills the options from the request and the settings. It then returns
 * two writers, one for the report and one for the payroll export, that share the same gathered
 * data.
 */
#include "reports/MonthlyRun.h"

#include "reports/Esporta.h"
#include "reports/MonthlyData.h"
#include "reports/PrMens.h"
#include "shell/services/Globals.h"

#include "platform/date.h"

#include <memory>

namespace vdz::reports {

GATHERED gatherMonthlyEmployees(const RUNCONTEXT &context) {
  // The data is held by a shared pointer that both lambdas capture, so it stays alive after this
  // function returns.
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
  g.write = [data](const std::string &path) {
    PRMENS report(G().DIRPROG);
    return report.STPDF(path, data->rows, data->options);
  };
  g.exportFile = [data, owner = context.request.owner](const std::string &path) {
    const OPZMESE &o = data->options;
    return ESPORTA(data->rows, o.items, path, o.year, o.month, Date::daysInMonth(o.year, o.month), owner);
  };
  return g;
}

} // namespace vdz::reports
