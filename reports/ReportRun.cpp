#include "reports/ReportRun.h"

#include "platform/xbase.h"
#include "reports/MonthlyRun.h"
#include "reports/TotalsRun.h"
#include "shell/lookups/FileHandoff.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace vdz::reports {
namespace {

namespace fs = std::filesystem;

// The gathering of each kind; a kind without one is not built yet.
struct KINDENTRY {
  ReportKind kind;
  bool monthly;        // chosen by month and year
  GATHERING gathering; // nullptr: not available
};

// Other kinds join here, one line each.
constexpr KINDENTRY kKinds[] = {
    {ReportKind::MonthlyEmployees, true, gatherMonthlyEmployees},
    {ReportKind::MonthlyJobOrders, true, gatherMonthlyJobOrders},
    {ReportKind::TotalJobOrder, false, gatherPeriodTotals},
    {ReportKind::TotalLine, false, gatherPeriodTotals},
    {ReportKind::TotalCompany, false, gatherPeriodTotals},
    {ReportKind::TotalSite, false, gatherPeriodTotals},
};

const KINDENTRY &entryOf(ReportKind kind) {
  for (const KINDENTRY &e : kKinds)
    if (e.kind == kind)
      return e;
  return kKinds[0];
}

// The attendance table borrowed from its window: its browse is not redrawn
// while the run moves it, and it is given back with the order, scope and
// record it had. The daily list scopes it to one day with equal top and
// bottom, so the top scope is all there is to keep.
class BorrowedTable {
public:
  explicit BorrowedTable(tables::ROVU &rovu) : rovu_(rovu) {
    if (rovu_.engine())
      rovu_.engine()->suspendNotifications();
    recno_ = rovu_.recNo();
    order_ = rovu_.currentOrder();
    top_ = rovu_.scopeTop().value_or("");
    rovu_.clearScope();
  }
  ~BorrowedTable() {
    rovu_.clearFilter();
    const bool ordered = order_.empty() ? rovu_.selectOrder(size_t(0)) : rovu_.selectOrder(order_);
    if (!ordered)
      LOGG("e", "Rapporto: ordine " + order_ + " di ROVU non ripristinato");
    if (top_.empty())
      rovu_.clearScope();
    else
      rovu_.setScope(top_, top_);
    // The table was at its end, or its record went meanwhile: it then stays
    // at its end, as a browse whose row was deleted.
    (void)rovu_.goTo(recno_); // a failed move leaves it at its end, as intended
    if (rovu_.engine())
      rovu_.engine()->resumeNotifications();
  }
  BorrowedTable(const BorrowedTable &) = delete;
  BorrowedTable &operator=(const BorrowedTable &) = delete;

private:
  tables::ROVU &rovu_;
  uint32_t recno_ = 0;
  std::string order_;
  std::string top_;
};

// The report folder, made when missing.
bool reportFolder(const std::string &folder, outside::Owner owner) {
  std::error_code ec;
  if (fs::is_directory(folder, ec))
    return true;
  if (fs::create_directories(folder, ec) || fs::is_directory(folder, ec))
    return true;
  outside::Error(owner, "Impossibile creare la cartella " + folder);
  return false;
}

// A company code makes part of a file name in the operator's folder: it
// may not lead out of it or name a folder.
bool safeNamePart(std::string_view text) {
  if (text == "." || text == "..")
    return false;
  for (char c : text)
    if (c == '/' || c == '\\' || c == '\0' || static_cast<unsigned char>(c) < 0x20)
      return false;
  return true;
}

// The destination as typed, without trailing blanks, ending in "/".
std::string destinationFolder(std::string_view text) {
  std::string folder = RTrim(text);
  if (folder.empty() || folder.back() != '/')
    folder += '/';
  return folder;
}

void exportRoad(const REPORTREQUEST &request, const EXPPAR &settings, int month, int year,
                const GATHERED &gathered, RUNRESULT &result) {
  if (!safeNamePart(settings.coDit)) {
    outside::Error(request.owner, "Il codice ditta \"" + settings.coDit +
                                      "\" non può far parte del nome del file di esportazione !");
    return;
  }
  if (gathered.exportFile)
    writeExportPair(request.destination, exportBase(settings.coDit, month, year), gathered.exportFile, result);
}

} // namespace

const std::array<std::string_view, 12> &MONTHNAMES() {
  static constexpr std::array<std::string_view, 12> names{"Gennaio", "Febbraio", "Marzo",     "Aprile",
                                                          "Maggio",  "Giugno",   "Luglio",    "Agosto",
                                                          "Settembre", "Ottobre", "Novembre", "Dicembre"};
  return names;
}

int monthNumber(std::string_view name) {
  for (size_t i = 0; i < MONTHNAMES().size(); ++i)
    if (MONTHNAMES()[i] == name)
      return int(i) + 1;
  return 0;
}

int reportYear(std::string_view text) {
  const std::string t = AllTrim(text);
  if (t.empty() || t.size() > 4)
    return 0;
  for (char c : t)
    if (c < '0' || c > '9')
      return 0;
  const int year = std::stoi(t);
  return year >= 1957 && year <= 2056 ? year : 0;
}

EXPPAR readExpPar() {
  const std::vector<std::string> local =
      RWVALINI(false, false, {IniEntry(ini::kCoDit), IniEntry(ini::kCoStra), IniEntry(ini::kCoSup), IniEntry(ini::kCoFes)});
  EXPPAR p;
  p.coDit = local.size() > 0 ? local[0] : std::string();
  if (p.coDit.empty()) {
    const std::vector<std::string> shared = RWVALINI(false, true, {IniEntry(ini::kCoDit)});
    p.coDit = shared.empty() ? std::string() : shared[0];
  }
  p.coStra = PadL(local.size() > 1 ? local[1] : std::string(), 4);
  p.coSup = PadL(local.size() > 2 ? local[2] : std::string(), 4);
  p.coFes = PadL(local.size() > 3 ? local[3] : std::string(), 4);
  return p;
}

void writeExportPair(std::string_view destination, const std::string &base,
                     const std::function<EXPORTED(const std::string &path)> &exportFile, RUNRESULT &result) {
  const std::string folder = destinationFolder(destination);
  const std::string copyName = base + "zev.pdf";
  result.pdfCopy = folder + copyName;
  result.zev = folder + base + ".zev";
  // The copy is made whole under a temporary name first and goes in place
  // only after the payroll file did, so that a payroll file that fails
  // leaves the previous pair as it was. The payroll file is written whether
  // or not the copy could be made.
  fsutil::StagedFile copy;
  const bool staged = EXPFILE(true, RTrim(destination), result.pdf, copyName, &copy);
  const EXPORTED exported = exportFile(result.zev);
  result.exported = exported.written;
  result.itemsLeftOut = exported.itemsLeftOut;
  result.missingCode = exported.missingCode;
  result.copied = staged && result.exported && placeExportCopy(copy, copyName);
  // Only now, with the new files in place: a box waits for the operator, and
  // a program ended meanwhile must not leave the new payroll file beside the
  // previous copy.
  tellExported(exported);
}

std::string exportBase(std::string_view coDit, int month, int year) {
  return std::string(coDit) + StrZero(month, 2) + std::to_string(year);
}

RUNRESULT STAMPA(const REPORTREQUEST &request, tables::ROVU &rovu) {
  RUNRESULT result;
  const KINDENTRY &entry = entryOf(request.kind);
  if (!entry.gathering) {
    outside::Error(request.owner, "Questo rapporto non è disponibile.");
    return result;
  }
  int month = 0;
  int year = 0;
  if (entry.monthly) {
    month = monthNumber(request.month);
    if (month == 0) {
      outside::Error(request.owner, "Mese non valido");
      result.focus = RunFocus::Month;
      return result;
    }
    year = reportYear(request.year);
    if (year == 0) {
      outside::Error(request.owner, "Anno non valido");
      result.focus = RunFocus::Year;
      return result;
    }
  }
  const bool exporting = request.output == ReportOutput::Export;
  if (exporting && !EXPFILE(false, RTrim(request.destination), {}, {})) {
    result.focus = RunFocus::Destination;
    return result;
  }
  const EXPPAR settings = readExpPar();
  if (!reportFolder(G().DIRPROG + "tmp/", request.owner))
    return result;

  GATHERED gathered;
  {
    BorrowedTable borrowed(rovu);
    gathered = entry.gathering(RUNCONTEXT{request, rovu, settings, month, year});
  }
  if (gathered.refused != RunFocus::None) {
    result.focus = gathered.refused;
    return result;
  }

  result.pdf = G().DIRPROG + gathered.file;
  result.written = gathered.write && gathered.write(result.pdf);
  if (!result.written)
    return result;
  if (exporting)
    exportRoad(request, settings, month, year, gathered, result);
  else if (request.output == ReportOutput::Preview)
    PROPFILE(result.pdf);
  else
    PROPFILE(std::vector<std::string>{result.pdf}, 1);
  return result;
}

} // namespace vdz::reports
