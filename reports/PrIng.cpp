/*
 * Draws the monthly punch grid. Each employee gets one row in DNOME order, or in NOME order from a
 * name prefix, with a column per day listing that day's punch times, each special-exit code
 * bracketed before its time. A new company opens a new page, and the head limit skips employees of
 * other departments. A row is measured from its day lists before it is drawn, so it moves to a new
 * page whole, and a day with more entries than a page holds runs on over further pages. A legend
 * of the special exits closes the document when any code was printed.
 */
#include "reports/PrIng.h"

#include "platform/date.h"
#include "platform/xbase.h"
#include "shell/lookups/Lookups.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"

#include <algorithm>

namespace vdz::reports {
namespace {

constexpr double kNameWidth = 22;
constexpr double kGridWidth = 255;
constexpr double kGridLeft = 32;
constexpr double kEntry = 5;
// A row whose bottom would fall below this moves to a new page.
constexpr double kLastRowBottom = 194;
// These are the stored widths of NOME and REPARTO; padding to them makes keys and comparisons
// match the stored text.
constexpr int kNameField = 35;
constexpr int kDepartmentField = 25;

} // namespace

// Only operators of level "C" are heads, and their department comes from CAPO2REP; every other
// operator gets no limit.
HEADLIMIT HEADLIMIT::forOperator() {
  HEADLIMIT l;
  l.head = G().LIVOPER == "C";
  if (l.head)
    l.department = CAPO2REP();
  return l;
}

// A head whose department is blank may see nobody. Otherwise both sides are padded to 25, so
// trailing blanks on either side make no difference.
bool HEADLIMIT::allows(std::string_view reparto) const {
  if (!head)
    return true;
  if (AllTrim(department).empty())
    return false;
  return PadR(reparto, kDepartmentField) == PadR(department, kDepartmentField);
}

PRING::PRING(std::string fontDir) : REPORTFRAME("L", std::move(fontDir), landscapeFrame(7, 8)) {}

std::vector<std::string> PRING::TITLES() {
  return {"Prospetto ingressi e uscite " + RTrim(company_), options_.period};
}

bool PRING::weekend(int day) const {
  const int dow = Date::fromYmd(options_.year, options_.month, day).dayOfWeek();
  return dow == 1 || dow == 7;
}

void PRING::COLUMNHEADINGS() {
  // The legend page has no day grid, so no headings are drawn on it.
  if (legendPage_)
    return;
  const double top = GETY();
  SETFONT("Arial", "B", 10);
  CELL(kNameWidth, 10, "Addetto", 1, 0, "C");
  CELL(kGridWidth, 5, "Ingressi e uscite giornaliere", 1, 0, "C");
  SETFILLCOLOR(255, 255, 0);
  SETXY(kGridLeft, top + 5);
  for (int d = 1; d <= days_; ++d) {
    if (weekend(d))
      RECT(kGridLeft + (d - 1) * dayWidth_, top + 5, dayWidth_, 5, "F");
    CELL(dayWidth_, 5, std::to_string(d), 1, 0, "C");
  }
  LN(5);
  SETFONT("Times", "", 7);
  // Records where rows begin on this page, so that row() can tell when a row already stands at a
  // page's top.
  bodyTop_ = GETY();
}

void PRING::row(tables::TableServer &punches, const std::string &nome) {
  double v = GETY();
  // The day list first, so that the page test knows the row's height.
  std::vector<DAY> dayList(static_cast<size_t>(days_));
  size_t deepest = 0;
  const std::string padded = PadR(nome, kNameField);
  for (int d = 1; d <= days_; ++d) {
    // The key is the date's dtos text followed by the name padded to 35, so the scope leaves only
    // this employee's punches of day d.
    const std::string key = Date::fromYmd(options_.year, options_.month, d).dtos() + padded;
    punches.setScope(key, key);
    DAY &day = dayList[static_cast<size_t>(d - 1)];
    for (punches.goTop(); !punches.eof(); punches.skip(1)) {
      const std::string tmov = punches.get("TMOV");
      if (!AllTrim(tmov).empty()) {
        // A punch with a TMOV code gets an extra entry, characters 3 and 4 of the code in
        // brackets, before its time. One punch can therefore take two lines, and anyCode_ asks for
        // the legend.
        day.entries.push_back("[" + SubStr(tmov, 3, 2) + "]");
        anyCode_ = true;
      }
      day.entries.push_back(Left(punches.get("ORA"), 5));
    }
    deepest = std::max(deepest, day.entries.size());
  }

  // Trailing blanks of the stored name would wrap to a blank line.
  const std::string shown = RTrim(nome);
  // The name's height: its 3 mm lines from 1 mm below the row's top.
  const double nameHeight = 1 + 3.0 * FITMULTICELLLINES(kNameWidth, shown);
  // A row that does not fit moves to a new page, unless it already stands
  // at the top of one: taller than a page, it would only leave it empty.
  if (v + std::max(nameHeight, kEntry * static_cast<double>(deepest)) > kLastRowBottom && v > bodyTop_) {
    ADDPAGE();
    v = GETY();
  }
  // A day with more punches than a page's row takes goes on over the next
  // pages, the row framed again on each.
  for (size_t first = 0;;) {
    // Room counts the 5 mm entries that fit between v and 194, never less than one, so each pass
    // advances. For example, v = 150 gives (194 - 150) / 5 = 8, so a day of 20 entries prints 8
    // and goes on over the next pages.
    const size_t room = std::max<size_t>(1, static_cast<size_t>((kLastRowBottom - v) / kEntry));
    const size_t count = std::min(room, deepest - first);
    // The part's height is the larger of the name's height and the entries printed in this part.
    rowPart(dayList, shown, v, std::max(nameHeight, kEntry * static_cast<double>(count)), first, count);
    first += count;
    if (first >= deepest)
      break;
    // Each continuation page repeats the row's frame and name through rowPart.
    ADDPAGE();
    v = GETY();
  }
}

void PRING::rowPart(const std::vector<DAY> &dayList, const std::string &shown, double v, double height,
                    size_t first, size_t count) {
  RECT(10, v, kNameWidth, height);
  SETFILLCOLOR(255, 255, 0);
  for (int d = 1; d <= days_; ++d) {
    const double x = kGridLeft + (d - 1) * dayWidth_;
    // The weekend fill is drawn before the outline so that it does not cover the border lines.
    if (weekend(d))
      RECT(x, v, dayWidth_, height, "F");
    RECT(x, v, dayWidth_, height);
  }
  SETLINEWIDTH(0.35);
  // A thicker rule marks the top of each row across the name and the whole grid.
  LINE(10, v, kGridLeft + kGridWidth, v);
  SETLINEWIDTH(0.2);

  SETY(v + 1);
  FITMULTICELL(kNameWidth, 3, shown);
  for (int d = 1; d <= days_; ++d) {
    SETY(v);
    const std::vector<std::string> &entries = dayList[static_cast<size_t>(d - 1)].entries;
    // A day with fewer entries than first prints nothing in this part.
    for (size_t i = first; i < entries.size() && i < first + count; ++i) {
      SETX(kGridLeft + (d - 1) * dayWidth_);
      CELL(dayWidth_, kEntry, entries[i], 0, 1, "C");
    }
  }
  // The cursor is left at the part's bottom, where the next row begins.
  SETY(v + height);
}

void PRING::legend(const tables::TableFolders &folders) {
  // Set before ADDPAGE so that COLUMNHEADINGS returns at once on the legend page.
  legendPage_ = true;
  ADDPAGE();
  LN(5);
  SETFONT("Times", "", 10);
  CELL(100, 5, "Uscite particolari", 1, 1, "C");
  CELL(15, 5, "Codice", 1, 0, "C");
  CELL(85, 5, "Descrizione", 1, 1, "C");
  tables::APART exits(folders, tables::TableServer::Mode::SharedReadOnly);
  if (!exits.selectOrder("COD"))
    LOGG("e", "Ordine COD mancante nell'archivio delle uscite particolari");
  for (exits.goTop(); !exits.eof(); exits.skip(1)) {
    // The code shows characters 3 and 4 of CODU, the same part of the code the grid shows in
    // brackets.
    CELL(15, 5, SubStr(exits.get("CODU"), 3, 2), 1, 0, "C");
    FITCELL(85, 5, RTrim(exits.get("DESU")), 1, 1, "");
  }
}

ReportOutcome PRING::STPDF(const std::string &file, tables::TableServer &punches, const OPZING &options) {
  options_ = options;
  // No company name is a single control character: the first employee opens a page.
  company_ = "\x01";
  days_ = Date::daysInMonth(options.year, options.month);
  // Each day's column width is the grid width divided by the month's days: 255 / 31 ≈ 8.23 mm and
  // 255 / 28 ≈ 9.11 mm.
  dayWidth_ = kGridWidth / days_;
  legendPage_ = false;
  anyCode_ = false;

  tables::MACCOP employees(punches.folders(), tables::TableServer::Mode::SharedReadOnly);
  // An empty name lists everyone in DNOME order; a non-empty name scopes order NOME to the names
  // beginning with it.
  const bool all = options.name.empty();
  if (!employees.selectOrder(all ? "DNOME" : "NOME"))
    LOGG("e", "Ordine mancante nell'archivio degli addetti");
  if (!all)
    employees.setScope(options.name, options.name);
  return makeReport(*this, file, [&] {
    OPEN();
    for (employees.goTop(); !employees.eof(); employees.skip(1)) {
      // Skipped employees come before the company test, so a company whose employees are all
      // outside the head's department opens no page.
      if (!options.limit.allows(employees.get("REPARTO")))
        continue;
      const std::string ditta = employees.get("DITTA");
      if (ditta != company_) {
        company_ = ditta;
        ADDPAGE();
      }
      row(punches, employees.get("NOME"));
    }
    if (anyCode_)
      legend(punches.folders());
  });
}

ReportOutcome punchGrid(const tables::TableFolders &folders, const OPZING &options) {
  // The punch table gets a handle of its own on order DNOME, which the day keys in row() rely on;
  // a missing order is only logged.
  tables::MOPERS punches(folders, tables::TableServer::Mode::SharedReadOnly);
  if (!punches.selectOrder("DNOME"))
    LOGG("e", "Ordine DNOME mancante nell'archivio delle timbrature");
  PRING report(G().DIRPROG);
  ReportOutcome done = report.STPDF(G().DIRPROG + "PrIng.pdf", punches, options);
  report.DESTROY();
  return done;
}

} // namespace vdz::reports
