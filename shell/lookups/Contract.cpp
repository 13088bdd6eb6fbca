#include "shell/lookups/Contract.h"

#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "tables/Values.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace vdz {
namespace {

// The minute and type fields hold 0..99 (TOR 0..9); anything else that a
// damaged or foreign file might hold is kept inside the byte, not wrapped.
uint8_t toByte(double v) {
  if (!(v > 0))
    return 0;
  return static_cast<uint8_t>(std::min(255.0, std::floor(v)));
}

// A text field read whole, padded as stored (a table that could not be
// opened reads "" where a stored blank field reads blanks).
std::string stored(const tables::TableServer &t, const std::string &field, size_t width) {
  return PadR(t.get(field), width);
}

GIORNOCONTR readDay(const tables::TableServer &t, int d) {
  const std::string n = std::to_string(d);
  GIORNOCONTR day;
  day.dayOff = t.logic("Fest" + n);
  day.morningIn = stored(t, "Min" + n, 5);
  day.morningOut = stored(t, "Mout" + n, 5);
  day.afternoonIn = stored(t, "Pin" + n, 5);
  day.afternoonOut = stored(t, "Pout" + n, 5);
  day.breakMinutes = t.num("Paus" + n);
  const std::string total = t.get("TotG" + n);
  day.dailyTotal = AllTrim(total).empty() ? std::string("00:00") : total;
  return day;
}

// Opens a table of our own when the caller passed none.
template <typename T> T *useOrOpen(T *given, std::unique_ptr<T> &own, tables::TableServer::Mode mode) {
  if (given)
    return given;
  own = std::make_unique<T>(tableFolders(), mode);
  return own.get();
}

} // namespace

const GIORNOCONTR &contractDay(const std::array<GIORNOCONTR, 7> &week, int dayOfWeek) {
  static const GIORNOCONTR empty;
  if (dayOfWeek < 1 || dayOfWeek > 7)
    return empty;
  return week[static_cast<size_t>(dayOfWeek - 1)];
}

GIORNOCONTR &DETTCONTR::day(int dayOfWeek) {
  return week[static_cast<size_t>(std::clamp(dayOfWeek, 1, 7) - 1)];
}

std::string_view TIPICONTR(int scheduleType) {
  static constexpr std::string_view names[kScheduleTypes] = {"Flessibile", "Fisso", "Turno flessibile",
                                                              "Turno fisso", "A Chiamata"};
  if (scheduleType < 1 || scheduleType > kScheduleTypes)
    return {};
  return names[scheduleType - 1];
}

DETTCONTR DETTCO(std::string_view codco, tables::CONTR *contr, tables::RIT *rit) {
  // The code is sought whole: a blank code must not land on the first
  // contract, nor " 1" on "10".
  const std::string code = tables::padCodco(codco);

  std::unique_ptr<tables::CONTR> own;
  tables::CONTR *c = useOrOpen(contr, own, tables::TableServer::Mode::SharedReadOnly);
  c->selectOrder("CodCon");
  c->seek(code);

  DETTCONTR d;
  d.scheduleType = toByte(c->num("TOR"));
  d.weeklyHours = c->num("ORESET");
  d.earlyEntry = c->logic("INANT");
  d.entryExitRounding = toByte(c->num("ROUNDIN"));
  d.dailyTotalRounding = toByte(c->num("ROUNDOR"));
  d.dailyDeduction = toByte(c->num("TGORE"));
  d.overtimeThreshold = toByte(c->num("TSTRA"));
  d.wholeOvertime = c->logic("TUTSTRA");
  for (int day = 1; day <= 7; ++day)
    d.week[static_cast<size_t>(day - 1)] = readDay(*c, day);

  if (rit) {
    // The key is the code followed by the delay right-aligned, so the rows
    // of the scope come in ascending order of delay.
    rit->setScope(code, code);
    rit->goTop();
    while (!rit->eof()) {
      d.ladder.push_back({static_cast<int>(rit->num("RIT")), static_cast<int>(rit->num("PEN"))});
      rit->skip(1);
    }
  }
  return d;
}

namespace {

std::string translate(std::string_view tag, const std::string &key, const char *field, size_t width) {
  tables::CONTR c(tableFolders());
  c.selectOrder(tag);
  c.seek(key);
  std::string value = PadR(c.get(field), width);
  return value;
}

} // namespace

std::string CODCO2DES(std::string_view codco) {
  return translate("CodCon", tables::padCodco(codco), "DESCO", 25);
}

std::string DESCO2COD(std::string_view desco) {
  // Descriptions are stored trimmed; sought padded to the whole field so a
  // shorter text cannot match a longer description.
  return translate("DesCon", tables::exactKey(AllTrim(desco), 25), "CODCO", 2);
}

} // namespace vdz
