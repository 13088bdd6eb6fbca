/*
 * Implements the punches, week and week-set commands. Each parses its day with dateArg, opens its
 * table and returns 2 for a wrong argument shape, 1 on a failure already reported, and 0
 * otherwise. punches and week print tab-separated lines built by joined. week and weekSet both run
 * setUp and then showWeek on a WeeklyCheck over ROVU before reading its rows. weekSet then selects
 * the named employee's row and passes the day's offset from the week start to MODIREC.
 */
#include "tools/vudadoze-tool/weekly_commands.h"

#include "attendance/Ingressi.h"
#include "attendance/WeeklyCheck.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "shell/session/Password.h"

#include <iostream>

namespace vdz::tool {
namespace {

// The text is trimmed before parsing. An empty Date means the text did not parse; that is reported
// with the expected form, and the caller returns 1.
bool dateArg(const std::string &text, Date &out) {
  out = Date::fromText(AllTrim(text));
  if (out.empty()) {
    outside::Error(nullptr, "Data non valida: " + text + " (gg/mm/aaaa)");
    return false;
  }
  return true;
}

// Tabs go between fields only, never first: {"a","b","c"} gives "a\tb\tc".
std::string joined(const std::vector<std::string> &fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i)
    line += (i ? "\t" : "") + fields[i];
  return line;
}

} // namespace

int punches(const std::vector<std::string> &args) {
  if (args.empty() || args.size() > 2)
    return 2;
  Date day;
  if (!dateArg(args[0], day))
    return 1;
  PunchView view = PunchView::forOperator(day);
  view.name = args.size() == 2 ? args[1] : std::string();
  std::cout << ingressiCaption(view) << '\n';
  tables::MOPERS mopers(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  if (!mopers.isOpen()) {
    outside::Error(nullptr, "Impossibile aprire MOPERS: " + mopers.openError());
    return 1;
  }
  const std::vector<SpecialExit> exits = ACCPA();
  applyPunchView(mopers, view);
  const dbf::Table &row = *mopers.engine();
  // One line per row: terminal, code, name, the ACCOM text computed with the exits read above,
  // date and time.
  for (; !mopers.eof(); mopers.skip(1))
    std::cout << joined({RTrim(mopers.get("TER")), RTrim(mopers.get("COD")), RTrim(mopers.get("NOME")),
                         RTrim(ACCOM(row, exits)), mopers.date("DATA").text(), RTrim(mopers.get("ORA"))})
              << '\n';
  // The listed lines are flushed before the order check below, so they are out before any error
  // box.
  std::cout << std::flush;
  // The day's punches are read through an order: a damaged one lists too few.
  if (const std::string why = punchViewFailure(mopers.bagFailure()); !why.empty()) {
    outside::Error(nullptr, why);
    return 1;
  }
  return 0;
}

int week(const std::vector<std::string> &args) {
  // Accepts exactly one argument, or three when the second is "--pdf" and the file name is not
  // empty.
  if (args.size() != 1 && !(args.size() == 3 && args[1] == "--pdf" && !args[2].empty()))
    return 2;
  Date day;
  if (!dateArg(args[0], day))
    return 1;
  tables::ROVU rovu(tableFolders());
  if (!rovu.isOpen()) {
    outside::Error(nullptr, "Impossibile aprire ROVU: " + rovu.openError());
    return 1;
  }
  WeeklyCheck check(rovu);
  // setUp must come before showWeek, and rows() is read only after showWeek has filled it.
  check.setUp();
  check.showWeek(day);
  std::cout << check.FTSETT() << '\n';
  // Each row prints its trimmed text, then all of ore, then all of orer.
  for (const RIGASETT &r : check.rows()) {
    std::vector<std::string> fields{AllTrim(r.text)};
    fields.insert(fields.end(), r.ore.begin(), r.ore.end());
    fields.insert(fields.end(), r.orer.begin(), r.orer.end());
    std::cout << joined(fields) << '\n';
  }
  std::cout << std::flush;
  if (args.size() == 3) {
    // The owner name heads every page, as in the program.
    if (const auto settings = readInstallSettings(G().DIRPROG))
      G().NOMEINST = settings->owner;
    if (!check.writeReport(args[2], G().DIRPROG))
      return 1;
  }
  return 0;
}

int weekSet(const std::vector<std::string> &args) {
  if (args.size() != 3)
    return 2;
  Date day;
  if (!dateArg(args[0], day))
    return 1;
  // Only operator level "C" may correct. This is checked after the date, so a bad date is reported
  // first.
  if (G().LIVOPER != "C") {
    outside::Warning(nullptr, "Funzione non consentita per il livello di accesso dell'operatore.");
    return 1;
  }
  tables::ROVU rovu(tableFolders());
  if (!rovu.isOpen()) {
    outside::Error(nullptr, "Impossibile aprire ROVU: " + rovu.openError());
    return 1;
  }
  WeeklyCheck check(rovu);
  check.setUp();
  check.showWeek(day);
  const std::string name = AllTrim(args[1]);
  // row is 1-based, with 0 meaning not found. The loop stops at the first row whose employee
  // matches.
  size_t row = 0;
  for (size_t i = 0; i < check.rows().size() && row == 0; ++i)
    if (WeeklyCheck::employeeOf(check.rows()[i]) == name)
      row = i + 1;
  if (row == 0) {
    outside::Error(nullptr, "Addetto " + name + " non presente nella settimana");
    return 1;
  }
  check.select(row);
  // The day's offset from weekStart picks the column: a day two days after weekStart gives 2. Held
  // and Failed give 1; every other outcome gives 0.
  switch (check.MODIREC(int(day - check.weekStart()), args[2])) {
  case ModiOutcome::Held:
  case ModiOutcome::Failed:
    return 1;
  default:
    return 0;
  }
}

} // namespace vdz::tool
