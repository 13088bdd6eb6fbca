#include "reports/TotalsRun.h"

#include "reports/PrMenb.h"
#include "reports/PrSald.h"
#include "shell/services/Globals.h"

#include <memory>

namespace vdz::reports {

std::optional<TotalsKind> totalsKindOf(ReportKind kind) {
  switch (kind) {
  case ReportKind::TotalJobOrder:
    return TotalsKind::Commessa;
  case ReportKind::TotalLine:
    return TotalsKind::Linea;
  case ReportKind::TotalCompany:
    return TotalsKind::Ditta;
  case ReportKind::TotalSite:
    return TotalsKind::Sede;
  default:
    return std::nullopt;
  }
}

GATHERED gatherMonthlyJobOrders(const RUNCONTEXT &context) {
  GATHERED g;
  g.file = "tmp/PrMenB.pdf";
  auto rows = std::make_shared<std::vector<RIGACOMM>>(RIGACOMMROWS(context.rovu, context.year, context.month));
  if (rows->empty()) {
    // No month to draw: the run ends as after a report, with nothing to show.
    outside::Warning(context.request.owner, "Nessun dato da stampare.");
    return g;
  }
  const OPZCOMM options{context.request.month + " " + context.request.year, context.month, context.year};
  g.write = [rows, options](const std::string &path) {
    PRMENB report(G().DIRPROG);
    return report.STPDF(path, *rows, options);
  };
  return g;
}

GATHERED gatherPeriodTotals(const RUNCONTEXT &context) {
  GATHERED g;
  const std::optional<TotalsKind> kind = totalsKindOf(context.request.kind);
  if (!kind)
    return g;
  const Date from = Date::fromText(context.request.from);
  const Date to = Date::fromText(context.request.to);
  if (const int wrong = TOTALSDATECHECK(from, to); wrong != 0) {
    g.refused = wrong == 1 ? RunFocus::From : RunFocus::To;
    outside::Error(context.request.owner, "Data non corretta");
    return g;
  }
  const OPZTOT options = OPZTOTOF(*kind, from, to);
  if (*kind == TotalsKind::Sede) {
    g.file = "tmp/PrSaldC.pdf";
    auto rows = std::make_shared<std::vector<RIGASEDE>>(RIGASEDEROWS(context.rovu, from, to));
    g.write = [rows, options](const std::string &path) {
      PRSALDC report(G().DIRPROG);
      return report.STPDF(path, *rows, options);
    };
  } else {
    g.file = "tmp/PrSald.pdf";
    auto rows = std::make_shared<std::vector<RIGATOT>>(RIGATOTROWS(context.rovu, *kind, from, to));
    g.write = [rows, options](const std::string &path) {
      PRSALD report(G().DIRPROG);
      return report.STPDF(path, *rows, options);
    };
  }
  return g;
}

} // namespace vdz::reports
