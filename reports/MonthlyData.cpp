/*
 * Gathers a month of attendance for every employee. It reads MACCOP names in DNOME order, then
 * calls fillMonth for each name, which scans that employee's ROVU rows day by day to add up
 * recorded and paid hours as "h:mm" text and to collect the justification items. After each
 * employee, an on-call contract whose paid total passes its weekly hours is noted. The remaining
 * functions turn hour text into decimal hours, hour and minute parts, hundredths, or comma-decimal
 * text.
 */
#include "reports/MonthlyData.h"

#include "platform/date.h"
#include "platform/xbase.h"
#include "shell/lookups/Contract.h"
#include "shell/services/Globals.h"
#include "shell/services/HourTexts.h"
#include "tables/Values.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace vdz::reports {
namespace {

constexpr int kOnCall = 5; // the "A Chiamata" schedule type

// Hours before the colon and minutes after it, without the sign.
void splitHours(std::string_view text, bool &negative, double &hours, double &minutes) {
  std::string t = AllTrim(text);
  // For example, "-1:30" gives negative true, hours 1 and minutes 30; text with no colon, such as
  // "7", gives 0 minutes.
  negative = !t.empty() && t.front() == '-';
  if (negative)
    t.erase(0, 1);
  const size_t colon = t.find(':');
  hours = Val(t.substr(0, colon));
  minutes = colon == std::string::npos ? 0 : Val(t.substr(colon + 1, 2));
}

std::string add(const HOURS &sum, std::string_view value) { return SUMORE(sum.value_or(""), value, true); }

// One employee's month read from the attendance order DNOME.
void fillMonth(tables::ROVU &rovu, RIGAMESE &row, const Date &first, int n, std::vector<RIGAGIUST> &items) {
  // Days with no rows in ROVU stay nullopt, which is different from "" for a day that added up to
  // zero.
  row.ore.assign(size_t(n), std::nullopt);
  row.orec.assign(size_t(n), std::nullopt);
  for (int d = 1; d <= n; ++d) {
    // The scope limits the scan to keys that start with that day's dtos text followed by the
    // employee name.
    const std::string prefix = (first + (d - 1)).dtos() + row.nome;
    rovu.setScope(prefix, prefix);
    HOURS &ore = row.ore[size_t(d - 1)];
    HOURS &orec = row.orec[size_t(d - 1)];
    for (rovu.goTop(); !rovu.eof(); rovu.skip(1)) {
      const std::string recorded = rovu.get("ORE");
      const std::string paid = rovu.get("OREC");
      const bool paidHours = countsInPaidHours(rovu.get("TGAS"));
      ore = add(ore, recorded);
      // A zero sum is shown blank; totOre keeps adding regardless.
      if (*ore == "0:00")
        ore = "";
      row.totOre = add(row.totOre, recorded);
      if (paidHours) {
        orec = add(orec, paid);
        row.totOrec = add(row.totOrec, paid);
      }
      // The check on orec is needed because it stays nullopt until a row counts in the paid hours.
      if (orec && *orec == "0:00")
        orec = "";
      // The item carries the row's OREC even when its TGAS keeps it out of the paid totals.
      if (const std::string code = rovu.get("GASS"); !AllTrim(code).empty())
        items.push_back({row.nome + PadL(std::to_string(d), 2), code, rovu.get("DESAS"), paid});
    }
  }
}

} // namespace

bool countsInPaidHours(std::string_view tgas) { return tgas != tables::kTgasSupplement; }

// Positions are 1-based. For n = 30: 4–33 are the day's hours, 34–63 the paid hours, 64 totOre and
// 65 totOrec; 0 and anything past 65 give nullopt.
HOURS RIGAMESE::element(size_t position) const {
  const size_t n = days();
  if (position == 1)
    return ditta;
  if (position == 2)
    return nome;
  if (position == 3)
    return codco;
  if (position >= 4 && position <= n + 3)
    return ore[position - 4];
  if (position >= n + 4 && position <= 2 * n + 3)
    return orec[position - n - 4];
  if (position == 2 * n + 4)
    return totOre;
  if (position == 2 * n + 5)
    return totOrec;
  return std::nullopt;
}

MONTHLYDATA gatherMonthly(tables::ROVU &rovu, int month, int year) {
  MONTHLYDATA data;
  const Date first = Date::fromYmd(year, month, 1);
  const int n = Date::daysInMonth(year, month);
  data.options.month = month;
  data.options.year = year;

  {
    // The inner block closes MACCOP before ROVU is read.
    tables::MACCOP maccop(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    if (maccop.selectOrder("DNOME")) {
      for (maccop.goTop(); !maccop.eof(); maccop.skip(1))
        data.rows.push_back({maccop.get("DITTA"), maccop.get("NOME"), maccop.get("CODCO"), {}, {}, {}, {}});
    }
  }

  // The order was checked when the table was opened; an unusable one has
  // been told and reads as empty.
  if (!rovu.selectOrder("DNOME"))
    rovu.clearScope();
  tables::CONTR contr(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  std::unique_ptr<dbf::Table::ReadTransaction> reads;
  // A single read transaction covers the whole loop and is released before the scope is cleared.
  if (rovu.engine())
    reads = std::make_unique<dbf::Table::ReadTransaction>(*rovu.engine());
  for (RIGAMESE &row : data.rows) {
    const DETTCONTR contract = DETTCO(row.codco, &contr);
    fillMonth(rovu, row, first, n, data.options.items);
    // For example, a paid total of "41:30" gives 41.5, which passes a weekly limit of 40.
    if (contract.scheduleType == kOnCall && row.totOrec && !row.totOrec->empty() &&
        ORECENT2(*row.totOrec) > contract.weeklyHours)
      data.onCallExcess.push_back(RTrim(row.nome));
  }
  reads.reset();
  rovu.clearScope();
  return data;
}

std::string onCallWarning(const std::vector<std::string> &names) {
  if (names.empty())
    return {};
  std::string text = "I seguenti addetti con contratto 'A chiamata' :";
  for (const std::string &name : names)
    text += "\r- " + name;
  return text + "\rhanno superato il numero di ore stabilito !";
}

double ORECENT2(std::string_view text) {
  bool negative = false;
  double hours = 0, minutes = 0;
  splitHours(text, negative, hours, minutes);
  // For example, "7:30" gives 7.5 and "-0:45" gives -0.75.
  const double value = hours + minutes / 60.0;
  return negative ? -value : value;
}

HOURPARTS hourParts(std::string_view text) {
  bool negative = false;
  HOURPARTS parts;
  splitHours(text, negative, parts.hours, parts.minutes);
  // Negative text counts as no hours at all.
  return negative ? HOURPARTS{} : parts;
}

uint16_t ORECENT(const HOURPARTS &parts) {
  // For example, 7 h 20 min gives 700 + round(33.3) = 733.
  const double hundredths = 100.0 * parts.hours + std::round(parts.minutes * 100.0 / 60.0);
  return hundredths > 65535 ? uint16_t(65535) : uint16_t(hundredths);
}

uint16_t ORECENT(std::string_view text) { return ORECENT(hourParts(text)); }

std::string decimalHours(std::string_view text) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", ORECENT2(text));
  std::string out = buf;
  // A value such as "-0:00" prints as "-0.00"; it is shown without the sign, and "7:30" becomes
  // "7,50".
  if (out == "-0.00")
    out = "0.00";
  for (char &c : out)
    if (c == '.')
      c = ',';
  return out;
}

} // namespace vdz::reports
