/*
 * Turns a PunchView into settings of the punch table: punchScope maps the operator's level, the
 * day, a head's department and the chosen name to an order name and a key prefix, and
 * applyPunchView puts them on the server, adding a refuse-all filter for a head who sees nothing.
 * The caption and the employee list read the same view, and ACCOM builds the computed column from
 * one punch row.
 */
#include "attendance/Ingressi.h"

#include "platform/clock.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"

namespace vdz {

namespace {
constexpr size_t kNomeWidth = 35;
constexpr size_t kRepartoWidth = 25;
} // namespace

PunchView PunchView::forOperator(const Date &date) {
  PunchView v;
  // Only the level "C" makes a head; every other operator keeps an empty department and is not
  // limited to one.
  v.head = G().LIVOPER == "C";
  if (v.head)
    v.department = CAPO2REP();
  v.date = date;
  return v;
}

bool PunchView::seesNothing() const { return head && AllTrim(department).empty(); }

PunchScope punchScope(const PunchView &view) {
  const std::string day = view.date.dtos();
  const bool all = view.name.empty();
  if (!view.head) {
    if (all)
      return {"DATA", day};
    return {"DNOME", day + PadR(view.name, kNomeWidth)};
  }
  // The DREP limit is the day, then the department padded to 25, then for one employee the name
  // padded to 35, so one prefix covers a whole department or one of its employees.
  std::string limit = day + PadR(view.department, kRepartoWidth);
  if (!all)
    limit += PadR(view.name, kNomeWidth);
  return {"DREP", limit};
}

void applyPunchView(tables::TableServer &mopers, const PunchView &view) {
  const PunchScope scope = punchScope(view);
  // The orders are part of the table's declaration: a missing one is a
  // damaged bag, which the open check has already told.
  if (!mopers.selectOrder(scope.order))
    mopers.clearScope();
  // The filter is cleared otherwise, so a refusal set for an earlier view does not outlive it.
  if (view.seesNothing())
    mopers.setFilter([](const dbf::Table &) { return false; });
  else
    mopers.clearFilter();
  mopers.setScope(scope.limit, scope.limit);
  mopers.goTop();
}

std::string punchViewFailure(const std::string &bagFailure) {
  if (bagFailure.empty())
    return {};
  return "Impossibile elencare le timbrature: " + bagFailure + ".\rEseguire la ricostruzione degli indici.";
}

std::string ingressiCaption(const PunchView &view) {
  std::string caption = "Ingressi e Uscite";
  if (view.head)
    caption += " reparto " + RTrim(view.department);
  return caption;
}

std::vector<std::string> ingressiNames(const PunchView &view) {
  if (view.seesNothing())
    return {};
  return BOXADD(view.head ? view.department : std::string());
}

std::string ACCOM(const dbf::Table &punch, const std::vector<SpecialExit> &exits) {
  const std::string comm = AllTrim(punch.getString("COMM"));
  // A job order wins over a special exit when a punch has both.
  if (!comm.empty())
    return "Commessa " + comm;
  const std::string tmov = punch.getString("TMOV");
  if (AllTrim(tmov).empty())
    return {};
  // Codes are compared whole, as stored (four characters).
  for (const SpecialExit &e : exits)
    if (e.codu == tmov)
      return RTrim(e.desu);
  return "Errore " + tmov;
}

} // namespace vdz
