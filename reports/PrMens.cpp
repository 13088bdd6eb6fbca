#include "reports/PrMens.h"

#include "platform/date.h"
#include "platform/fsutil.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/lookups/Lookups.h"
#include "shell/services/Globals.h"
#include "shell/services/HourTexts.h"
#include "shell/services/Log.h"
#include "platform/reasons.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

namespace vdz::reports {
namespace {

// No company is called this: the first row always starts a page group.
constexpr const char *kNoCompany = "u##?'!1)";
constexpr double kLeft = 10;
constexpr double kDaysX = 28;
constexpr double kTotalsX = 263;
constexpr double kTotalsWidth = 24;
constexpr double kValueWidth = 14;
constexpr double kRight = 287;

bool emptyHours(const HOURS &h) { return !h || h->empty() || *h == "0:00"; }

// The holidays of the table as "dd/mm" keys.
std::set<std::string> holidays() {
  std::set<std::string> out;
  tables::FESTE feste(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  for (feste.goTop(); !feste.eof(); feste.skip(1))
    out.insert(feste.get("DATA"));
  return out;
}

// Descriptions longer than 7 characters keep their first 6 in the
// employee's totals.
std::string shortDesc(const std::string &desc) { return CharLen(desc) > 7 ? Left(desc, 6) : desc; }

} // namespace

PRMENS::PRMENS(std::string fontDir) : REPORTFRAME("L", std::move(fontDir), landscapeFrame(7, 8)) {}
PRMENS::~PRMENS() = default;

std::vector<std::string> PRMENS::TITLES() { return {"Riepilogo Mensile presenze " + RTrim(company_), period_}; }

void PRMENS::fillDay(int day, double y, double h) {
  const int colour = dayColour_[size_t(day - 1)];
  if (colour == 0)
    return;
  if (colour == 1)
    SETFILLCOLOR(255, 255, 0);
  else
    SETFILLCOLOR(255, 180, 255);
  RECT(kDaysX + dayWidth_ * (day - 1), y, dayWidth_, h, "F");
}

void PRMENS::COLUMNHEADINGS() {
  SETFONT("Arial", "B", 10);
  CELL(kNameWidth, 10, "Addetto", 1, 0, "C");
  CELL(kDaysWidth, 5, "Ore giornaliere", 1, 0, "C");
  CELL(3 * kTotalsUnit, 10, "Totali", 1, 1, "C");
  SETXY(kDaysX, 47);
  for (int d = 1; d <= days_; ++d) {
    fillDay(d, 47, 5);
    CELL(dayWidth_, 5, std::to_string(d), 1, 0, "C");
  }
  LN(5);
  SETFONT("Times", "", 7);
}

std::string PRMENS::hoursForm(const std::string &hours) const {
  if (hours.empty() || !exportForm_)
    return hours;
  return decimalHours(hours);
}

std::string PRMENS::codeForm(const std::string &code) {
  if (!exportForm_ || !caas_)
    return code;
  // The payroll code without the blanks that pad it to its field: they
  // would show inside the brackets of the pay summary.
  return RTrim(EXPGIU(*caas_, code));
}

void PRMENS::block(const RIGAMESE &row, const std::vector<RIGAGIUST> &items) {
  // The employee's codes and the most items on one of his days.
  std::vector<TOTGIUST> codes;
  int counter = 0;
  int largest = 0;
  const std::string *lastKey = nullptr;
  for (const RIGAGIUST &item : items) {
    if (std::none_of(codes.begin(), codes.end(), [&](const TOTGIUST &t) { return t.code == item.code; }))
      codes.push_back({item.code, AllTrim(item.desc), {}});
    if (lastKey && *lastKey == item.key) {
      ++counter;
    } else {
      counter = 1;
      lastKey = &item.key;
    }
    largest = std::max(largest, counter);
  }
  double h = 5;
  if (!codes.empty())
    h = 5 + std::max(10.0 * largest, 5.0 * double(codes.size()) + 5);
  // The name's lines, 3 mm each from 1 mm below the block's top, end at
  // least 1 mm above its bottom rule; the page test knows the whole height.
  const std::string name = RTrim(row.nome);
  const int lines = FITMULTICELLLINES(kNameWidth, name);
  if (lines > 3 && 3.0 * lines > h)
    h += 3.0 * (lines - 3);
  h = std::max(h, 3.0 * lines - 3);

  double y0 = GETY();
  if (y0 + 5 + h > kPageBottom) {
    ADDPAGE();
    y0 = GETY();
  }
  LN(1);
  FITMULTICELL(kNameWidth, 3, name);
  RECT(kLeft, y0, kNameWidth, 5 + h);
  SETLINEWIDTH(0.2);
  SETXY(kDaysX, y0);

  for (int d = 1; d <= days_; ++d) {
    fillDay(d, y0, 5);
    const HOURS &ore = row.ore[size_t(d - 1)];
    CELL(dayWidth_, 5, ore && !ore->empty() ? hoursForm(*ore) : std::string(), 1, 0, "C", 0);
  }
  if (emptyHours(row.totOre)) {
    CELL(kTotalsWidth, 5, "", 1, 1);
  } else {
    RECT(kTotalsX, y0, kTotalsWidth, 5);
    totalLine("Rilevate", hoursForm(*row.totOre));
  }

  std::string justified;
  size_t next = 0;
  for (int d = 1; d <= days_; ++d) {
    const double x = kDaysX + dayWidth_ * (d - 1);
    fillDay(d, y0 + 5, h);
    const HOURS &orec = row.orec[size_t(d - 1)];
    // The paid value on the first line, then two lines an item: its code
    // and its hours. Each stands on a line of its own: a code as wide as the
    // cell must not wrap and push the hours below the band.
    std::vector<std::string> lines{orec && !orec->empty() ? hoursForm(*orec) : std::string()};
    const std::string key = row.nome + PadL(std::to_string(d), 2);
    for (; next < items.size() && items[next].key <= key; ++next) {
      const RIGAGIUST &item = items[next];
      if (item.key != key)
        continue;
      lines.push_back("[" + AllTrim(codeForm(item.code)) + "]");
      lines.push_back(hoursForm(item.hours));
      for (TOTGIUST &t : codes)
        if (t.code == item.code)
          t.hours = SUMORE(t.hours, item.hours, true);
      justified = SUMORE(justified, item.hours, true);
      auto entry = std::find_if(summary_.begin(), summary_.end(), [&](const TOTGIUST &t) { return t.code == item.code; });
      if (entry == summary_.end())
        summary_.push_back({item.code, item.desc, item.hours});
      else
        entry->hours = SUMORE(entry->hours, item.hours, true);
    }
    RECT(x, y0 + 5, dayWidth_, h);
    // An item has 10 mm: a code too long for its 5 mm line takes up to
    // 6.5 mm of them (three lines at the smallest size), its hours the rest.
    double y = y0 + 5;
    double codeHeight = 5;
    for (size_t i = 0; i < lines.size(); ++i) {
      double lineHeight = 5;
      if (i % 2 == 1)
        lineHeight = codeHeight = std::clamp(FITHEIGHT(dayWidth_, lines[i]), 5.0, 6.5);
      else if (i > 0)
        lineHeight = 10 - codeHeight;
      SETXY(x, y);
      FITCELL(dayWidth_, lineHeight, lines[i], 0, 0, "C");
      y += lineHeight;
    }
  }

  if (!emptyHours(row.totOrec)) {
    SETXY(kTotalsX, y0 + 5);
    totalLine("Retribuite", hoursForm(*row.totOrec));
  }
  if (!justified.empty()) {
    if (!exportForm_) {
      SETX(kTotalsX);
      totalLine("Ordinarie", SUMORE(row.totOrec.value_or(""), justified, false));
    }
    for (const TOTGIUST &t : codes) {
      SETX(kTotalsX);
      totalLine("[" + AllTrim(codeForm(t.code)) + "] " + shortDesc(t.desc), hoursForm(t.hours));
    }
  }
  companyPaid_ = SUMORE(companyPaid_, row.totOrec.value_or(""), true);
  SETXY(kTotalsX, y0 + 5);
  CELL(kTotalsWidth, h, "", 1, 1);

  SETLINEWIDTH(0.35);
  LINE(kLeft, GETY(), kRight, GETY());
  SETLINEWIDTH(0.2);
}

void PRMENS::totalLine(const std::string &label, const std::string &value) {
  // The hours take the room they need at the right; the label is fitted to
  // the rest, so that the two never run into each other.
  const double valueWidth = std::min(kValueWidth, GETSTRINGWIDTH(value) + 2);
  FITCELL(kTotalsWidth - valueWidth, 5, label, 0, 0);
  CELL(valueWidth, 5, value, 0, 1, "R");
}

void PRMENS::SUBPDF(double y, const std::string &companyPaid, const std::vector<TOTGIUST> &summary,
                    const std::string &company) {
  if (y + 15 + 5.0 * double(summary.size()) > kPageBottom)
    ADDPAGE();
  SETFONT("Times", "", 10);
  FITCELL(135, 5, "RIEPILOGO RETRIBUZIONI " + AllTrim(company), 1, 1, "C");
  CELL(100, 5, "Totale ore retribuite", 1, 0);
  CELL(35, 5, hoursForm(companyPaid), 1, 1, "R");
  std::string ordinary = companyPaid;
  for (const TOTGIUST &t : summary)
    ordinary = SUMORE(ordinary, t.hours, false);
  CELL(100, 5, exportForm_ ? "Ordinarie  / Straordinarie" : "Ordinarie", 1, 0);
  CELL(35, 5, hoursForm(ordinary), 1, 1, "R");
  for (const TOTGIUST &t : summary) {
    FITCELL(100, 5, "[" + LTrim(codeForm(t.code)) + "]  " + RTrim(t.desc), 1, 0);
    CELL(35, 5, hoursForm(t.hours), 1, 1, "R");
  }
  SETFONT("Times", "", 7);
}

bool PRMENS::STPDF(const std::string &file, const std::vector<RIGAMESE> &rows, const OPZMESE &options) {
  if (rows.empty()) {
    // An old copy must never pass for this run's output.
    if (!fsutil::removeFile(file))
      LOGG("e", "Rapporto " + file + " non rimosso: " + systemReason(errno));
    outside::Warning(nullptr, "Nessun dato da stampare.");
    return false;
  }
  period_ = options.title;
  month_ = options.month;
  year_ = options.year;
  exportForm_ = options.exportForm;
  std::vector<RIGAGIUST> items = options.items;
  std::stable_sort(items.begin(), items.end(), [](const RIGAGIUST &a, const RIGAGIUST &b) { return a.key < b.key; });
  company_ = kNoCompany;
  days_ = int(rows.front().days());
  dayWidth_ = kDaysWidth / days_;

  const std::set<std::string> feste = holidays();
  dayColour_.assign(size_t(days_), 0);
  for (int d = 1; d <= days_; ++d) {
    const Date day = Date::fromYmd(year_, month_, d);
    const int dow = day.dayOfWeek();
    const std::string key = StrZero(d, 2) + "/" + StrZero(month_, 2);
    if (dow == 1 || dow == 7)
      dayColour_[size_t(d - 1)] = 1;
    else if (feste.count(key))
      dayColour_[size_t(d - 1)] = 2;
  }
  caas_ = std::make_unique<tables::CAAS>(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  if (!caas_->selectOrder("CODAS"))
    caas_.reset();

  const bool written = MAKEPDF(file, [&] {
    OPEN();
    for (const RIGAMESE &row : rows) {
      if (row.ditta != company_) {
        if (company_ != kNoCompany) {
          if (GETY() + 20 + 5.0 * double(summary_.size()) > kPageBottom)
            ADDPAGE();
          LN(5);
          SUBPDF(GETY(), companyPaid_, summary_, company_);
        }
        company_ = row.ditta;
        companyPaid_.clear();
        summary_.clear();
        ADDPAGE();
      }
      // The employee's items: their keys begin with his padded name.
      auto first = std::lower_bound(items.begin(), items.end(), row.nome,
                                    [](const RIGAGIUST &i, const std::string &name) { return i.key < name; });
      auto last = first;
      while (last != items.end() && last->key.compare(0, row.nome.size(), row.nome) == 0)
        ++last;
      block(row, std::vector<RIGAGIUST>(first, last));
    }
    if (GETY() + 20 + 5.0 * double(summary_.size()) > kPageBottom)
      ADDPAGE();
    LN(5);
    SUBPDF(GETY(), companyPaid_, summary_, company_);
  });
  caas_.reset();
  return written;
}

} // namespace vdz::reports
