/*
 * Report and export subcommands. report reads the installation owner, picks a handler from
 * kReportKinds by its first word, and passes it the remaining words. The mensile, commesse and
 * totali handlers parse a month or a date range into a REPORTREQUEST. Without --rows they run it
 * through STAMPA in preview, with PrintedLauncher standing in for the viewer so the PDF path is
 * printed. With --rows they gather the same data straight from ROVU and print it as TAB-separated
 * lines. exportMonth runs the monthly request in export mode into a folder.
 */
#include "tools/vudadoze-tool/report_commands.h"
#include "tools/vudadoze-tool/report_print_commands.h"

#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "reports/MonthlyData.h"
#include "reports/ReportRun.h"
#include "reports/TotalsData.h"
#include "reports/TotalsRun.h"
#include "shell/lookups/FileHandoff.h"
#include "shell/services/Globals.h"
#include "shell/session/Password.h"

#include <iostream>
#include <memory>
#include <string_view>

namespace vdz::tool {
namespace {

using namespace vdz::reports;

// The desktop's viewer stands for the tool's output: the path of the report
// the run would open.
class PrintedLauncher : public PdfLauncher {
public:
  // Never fails, so a run that asks the viewer to open its PDF goes on as if the file had been
  // shown.
  bool open(const std::string &path) override {
    std::cout << "PDF " << path << '\n' << std::flush;
    return true;
  }
};

// "MM/YYYY" to the month and year texts of the dialog's boxes.
bool monthArg(const std::string &text, REPORTREQUEST &request) {
  const size_t slash = text.find('/');
  const std::string mm = text.substr(0, slash);
  // stoi runs only on exactly two digits, so it cannot throw, and "7/…" leaves month at 0 and is
  // refused. The year text is taken as it stands and checked later by reportYear where a path
  // needs a number.
  const int month = mm.size() == 2 && mm.find_first_not_of("0123456789") == std::string::npos ? std::stoi(mm) : 0;
  if (slash == std::string::npos || month < 1 || month > 12) {
    outside::Error(nullptr, "Mese non valido: " + text + " (mm/aaaa)");
    return false;
  }
  // MONTHNAMES is indexed from 0: month 3 takes the third name.
  request.month = std::string(MONTHNAMES()[size_t(month - 1)]);
  request.year = text.substr(slash + 1);
  return true;
}

// The owner name heads every page and label, as in the program.
void readOwner() {
  if (const auto settings = readInstallSettings(G().DIRPROG))
    G().NOMEINST = settings->owner;
}

// holder owns the server and must outlive the returned pointer. On failure it still holds the
// unopened server, and nullptr comes back.
tables::ROVU *openRovu(std::unique_ptr<tables::ROVU> &holder) {
  holder = std::make_unique<tables::ROVU>(tableFolders());
  if (!holder->isOpen()) {
    outside::Error(nullptr, "Impossibile aprire ROVU: " + holder->openError());
    return nullptr;
  }
  return holder.get();
}

// An absent value prints as "~"; a present one prints without trailing blanks.
std::string element(const HOURS &h) { return h ? RTrim(*h) : std::string("~"); }

int printRows(const REPORTREQUEST &request) {
  const int month = monthNumber(request.month);
  const int year = reportYear(request.year);
  if (year == 0) {
    outside::Error(nullptr, "Anno non valido");
    return 1;
  }
  std::unique_ptr<tables::ROVU> holder;
  tables::ROVU *rovu = openRovu(holder);
  if (!rovu)
    return 1;
  const MONTHLYDATA data = gatherMonthly(*rovu, month, year);
  // The on-call warning box comes before any row, and only when onCallWarning returns text.
  if (const std::string warning = onCallWarning(data.onCallExcess); !warning.empty())
    outside::Warning(nullptr, warning);
  for (const RIGAMESE &row : data.rows) {
    std::string line = "RIGAMESE";
    // Elements are numbered from 1 up to size(), so element(1) is the first column after the
    // "RIGAMESE" word.
    for (size_t p = 1; p <= row.size(); ++p)
      line += "\t" + element(row.element(p));
    std::cout << line << '\n';
  }
  for (const RIGAGIUST &item : data.options.items)
    std::cout << "RIGAGIUST\t" << RTrim(item.key) << '\t' << RTrim(item.code) << '\t' << RTrim(item.desc) << '\t'
              << RTrim(item.hours) << '\n';
  std::cout << std::flush;
  return 0;
}

int monthly(const std::vector<std::string> &args) {
  const bool rows = args.size() == 2 && args[1] == "--rows";
  if (args.size() != 1 && !rows)
    return 2;
  REPORTREQUEST request;
  request.kind = ReportKind::MonthlyEmployees;
  if (!monthArg(args[0], request))
    return 1;
  if (rows)
    return printRows(request);
  std::unique_ptr<tables::ROVU> holder;
  tables::ROVU *rovu = openRovu(holder);
  if (!rovu)
    return 1;
  PrintedLauncher launcher;
  // The launcher is a local, so it is cleared again after STAMPA and no pointer to it is left once
  // the function returns.
  setPdfLauncher(&launcher);
  request.output = ReportOutput::Preview;
  const RUNRESULT r = STAMPA(request, *rovu);
  setPdfLauncher(nullptr);
  return r.written ? 0 : 1;
}

// Runs a request as the dialog's preview does, the viewer printing the path.
int previewRun(REPORTREQUEST &request) {
  std::unique_ptr<tables::ROVU> holder;
  tables::ROVU *rovu = openRovu(holder);
  if (!rovu)
    return 1;
  PrintedLauncher launcher;
  setPdfLauncher(&launcher);
  request.output = ReportOutput::Preview;
  const RUNRESULT r = STAMPA(request, *rovu);
  setPdfLauncher(nullptr);
  return r.written ? 0 : 1;
}

int jobOrders(const std::vector<std::string> &args) {
  const bool rows = args.size() == 2 && args[1] == "--rows";
  if (args.size() != 1 && !rows)
    return 2;
  REPORTREQUEST request;
  request.kind = ReportKind::MonthlyJobOrders;
  if (!monthArg(args[0], request))
    return 1;
  // Without --rows the request goes through the same preview run as mensile.
  if (!rows)
    return previewRun(request);
  const int year = reportYear(request.year);
  if (year == 0) {
    outside::Error(nullptr, "Anno non valido");
    return 1;
  }
  std::unique_ptr<tables::ROVU> holder;
  tables::ROVU *rovu = openRovu(holder);
  if (!rovu)
    return 1;
  for (const RIGACOMM &row : RIGACOMMROWS(*rovu, year, monthNumber(request.month))) {
    std::string line = "RIGACOMM";
    for (const std::optional<std::string> &day : row.days)
      line += "\t" + element(day);
    // The last element of a row is never filled.
    line += "\t" + RTrim(row.name) + "\t" + RTrim(row.company) + "\t" + RTrim(row.jobOrder) + "\t~";
    std::cout << line << '\n';
  }
  std::cout << std::flush;
  return 0;
}

// "GG/MM/AAAA" of a totals range; "" is the empty date where allowed.
bool rangeDate(const std::string &text, bool emptyAllowed, Date &out) {
  out = Date::fromText(text);
  // An unreadable date passes only when empties are allowed and the text is blank or spaces. Any
  // other text that is not a date gets the box.
  if (!out.empty() || (emptyAllowed && AllTrim(text).empty()))
    return true;
  outside::Error(nullptr, "Data non corretta: " + text + " (gg/mm/aaaa)");
  return false;
}

struct TOTALSWORD {
  std::string_view word;
  ReportKind kind;
};
constexpr TOTALSWORD kTotalsWords[] = {
    {"commessa", ReportKind::TotalJobOrder},
    {"linea", ReportKind::TotalLine},
    {"ditta", ReportKind::TotalCompany},
    {"sede", ReportKind::TotalSite},
};

int totals(const std::vector<std::string> &args) {
  const bool rows = args.size() == 4 && args[3] == "--rows";
  if (args.size() != 3 && !rows)
    return 2;
  REPORTREQUEST request;
  const TOTALSWORD *word = nullptr;
  for (const TOTALSWORD &w : kTotalsWords)
    if (args[0] == w.word)
      word = &w;
  if (!word)
    return 2;
  request.kind = word->kind;
  Date from, to;
  // FROM may be empty but TO may not. An empty FROM keeps from as the empty date, and request.from
  // as that date's text.
  if (!rangeDate(args[1], true, from) || !rangeDate(args[2], false, to))
    return 1;
  request.from = from.text();
  request.to = to.text();
  if (!rows)
    return previewRun(request);
  // Only the rows path checks the range with TOTALSDATECHECK; any non-zero result refuses it.
  if (const int wrong = TOTALSDATECHECK(from, to); wrong != 0) {
    outside::Error(nullptr, "Data non corretta");
    return 1;
  }
  std::unique_ptr<tables::ROVU> holder;
  tables::ROVU *rovu = openRovu(holder);
  if (!rovu)
    return 1;
  const TotalsKind kind = *totalsKindOf(word->kind);
  // Site totals have rows of their own with key, site and name. Every other kind shares RIGATOT,
  // with a group and its hours.
  if (kind == TotalsKind::Sede) {
    for (const RIGASEDE &r : RIGASEDEROWS(*rovu, from, to))
      std::cout << "RIGASEDE\t" << RTrim(r.key) << '\t' << RTrim(r.site) << '\t' << RTrim(r.name) << '\t'
                << RTrim(r.hours) << '\n';
  } else {
    for (const RIGATOT &r : RIGATOTROWS(*rovu, kind, from, to))
      std::cout << "RIGATOT\t" << RTrim(r.group) << '\t' << RTrim(r.hours) << '\n';
  }
  std::cout << std::flush;
  return 0;
}

// The report kinds by the first word of "report". Further kinds join here.
struct KIND {
  std::string_view word;
  int (*run)(const std::vector<std::string> &args);
};
constexpr KIND kReportKinds[] = {
    {"mensile", monthly},
    {"commesse", jobOrders},
    {"totali", totals},
    {"ingressi", reportIngressi},
    {"presenti", reportPresenti},
    {"contratti", reportContratti},
    {"tessere", reportTessere},
};

} // namespace

int report(const std::vector<std::string> &args) {
  if (args.empty())
    return 2;
  readOwner();
  // The first match wins. The handler gets the arguments without the kind word, so "report totali
  // ditta A B" reaches totals as "ditta A B".
  for (const KIND &k : kReportKinds)
    if (args[0] == k.word)
      return k.run(std::vector<std::string>(args.begin() + 1, args.end()));
  return 2;
}

int exportMonth(const std::vector<std::string> &args) {
  if (args.size() != 2)
    return 2;
  REPORTREQUEST request;
  request.kind = ReportKind::MonthlyEmployees;
  if (!monthArg(args[0], request))
    return 1;
  request.output = ReportOutput::Export;
  request.destination = args[1];
  // The owner is read here as well, since export does not pass through report.
  readOwner();
  std::unique_ptr<tables::ROVU> holder;
  tables::ROVU *rovu = openRovu(holder);
  if (!rovu)
    return 1;
  const RUNRESULT r = STAMPA(request, *rovu);
  // The PDF and ZEV lines are printed independently, each only when that file was produced.
  if (r.copied)
    std::cout << "PDF " << r.pdfCopy << '\n';
  if (r.exported)
    std::cout << "ZEV " << r.zev << '\n';
  std::cout << std::flush;
  // A payroll file the office cannot take as it is (hours left out, codes it
  // does not know) is written, but it is not a clean run.
  return r.written && r.copied && r.exported && !r.itemsLeftOut && !r.missingCode ? 0 : 1;
}

} // namespace vdz::tool
