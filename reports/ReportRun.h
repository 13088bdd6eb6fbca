#pragma once
// The print run of the attendance report dialog, without its window: it
// takes the dialog's choices, borrows the attendance table the daily list
// reads (and gives it back as it found it), gathers the rows of the chosen
// kind, has the report written and then opens, prints or exports the PDF.
//
// Each kind has one gathering function in the table of ReportRun.cpp; a kind
// joins by adding its line there.
#include "platform/outside/messages.h"
#include "reports/Esporta.h"
#include "tables/TableServer.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace vdz::reports {

// The report kinds of the dialog, in the order of its radio buttons.
enum class ReportKind {
  MonthlyEmployees, // "Riepilogo mensile addetti"
  MonthlyJobOrders, // "Riepilogo mensile commesse"
  TotalJobOrder,    // "Totale per commessa"
  TotalLine,        // "Totale per Linea di produzione"
  TotalCompany,     // "Totale per ditta"
  TotalSite,        // "Totale per sede o cantiere"
};

// What becomes of the finished PDF.
enum class ReportOutput {
  Preview, // opened in the viewer
  Print,   // one copy to the printer
  Export,  // copied to the destination beside the payroll export file
};

// The dialog's choices, as its fields hold them.
struct REPORTREQUEST {
  ReportKind kind = ReportKind::MonthlyEmployees;
  std::string month;       // text of the month box ("Marzo")
  std::string year;        // text of the year box ("2011")
  std::string from;        // date range of the totals, dd/mm/yy as typed
  std::string to;
  ReportOutput output = ReportOutput::Preview;
  std::string destination; // export destination as typed
  outside::Owner owner = nullptr; // the dialog, owner of the boxes
};

// "Gennaio" ... "Dicembre", January first.
const std::array<std::string_view, 12> &MONTHNAMES();
// 1 .. 12 for a month name (as listed), 0 for any other text.
int monthNumber(std::string_view name);
// The year of a year box: a whole number from 1957 to 2056, else 0.
int reportYear(std::string_view text);

// The "ExpPar" settings as a run uses them: the company code as read, the
// three codes handed to the monthly summary left-padded to 4.
struct EXPPAR {
  std::string coDit;
  std::string coStra;
  std::string coSup;
  std::string coFes;
};
// Reads them from the workstation's rovu.ini; the company code, when empty
// there, from the shared one.
EXPPAR readExpPar();

// The dialog field a refused run asks the operator to correct.
enum class RunFocus { None, Month, Year, Destination, From, To };

struct RUNRESULT {
  // Refused before any report: the dialog stays open with this field in
  // focus. None: a report was made or tried, and the dialog closes.
  RunFocus focus = RunFocus::None;
  std::string pdf;      // the report file of the kind
  bool written = false; // this run wrote it whole
  std::string pdfCopy;  // export: the copy beside the payroll file
  bool copied = false;
  std::string zev;      // export: the payroll file
  bool exported = false;
  // Export: a day held more payroll codes than the record has slots for;
  // the file was written whole, and a warning named what was left out.
  bool itemsLeftOut = false;
  // Export: some justification has no payroll code; the file was written
  // whole, and a warning said so.
  bool missingCode = false;
};

// What one gathering hands back to the run.
struct GATHERED {
  RunFocus refused = RunFocus::None; // the gathering refused the request
  std::string file;                  // the report file, relative to DIRPROG
  // Writes the report of the gathered rows; TRUE when the file was written whole.
  std::function<bool(const std::string &path)> write;
  // Writes the payroll export file of the gathered rows (the monthly summary
  // per employee only).
  std::function<EXPORTED(const std::string &path)> exportFile;
};

// The run as a gathering sees it: the request, the borrowed attendance table
// (scope and filter cleared; the gathering may move it freely), the settings,
// and the month and year of the monthly kinds (0 for the others).
struct RUNCONTEXT {
  const REPORTREQUEST &request;
  tables::ROVU &rovu;
  const EXPPAR &settings;
  int month = 0;
  int year = 0;
};

using GATHERING = GATHERED (*)(const RUNCONTEXT &context);

// One run of the dialog's print button (or preview) on the caller's `rovu`,
// which is given back with its filter removed, its order, top and bottom
// scope (both set to the top scope it had) and record as before, its
// notifications suspended meanwhile.
[[nodiscard]] RUNRESULT STAMPA(const REPORTREQUEST &request, tables::ROVU &rovu);

// The export's pair in the destination folder: the report `result.pdf`
// copied as base + "zev.pdf" and the payroll file base + ".zev" written by
// `exportFile`, which replaces its file only when it is whole. The new copy
// goes in place only once the payroll file has: when that fails, the
// previous pair stays as it was; when the copy cannot be made (told with
// its reason), the payroll file is written all the same. The export's
// warnings come once both files are in place. Sets the export fields of
// `result`.
void writeExportPair(std::string_view destination, const std::string &base,
                     const std::function<EXPORTED(const std::string &path)> &exportFile, RUNRESULT &result);

// The payroll export's base name: company code, month in two digits, year.
std::string exportBase(std::string_view coDit, int month, int year);

} // namespace vdz::reports
