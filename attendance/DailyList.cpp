#include "attendance/DailyList.h"

#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "shell/lookups/MultiDay.h"
#include "shell/services/Globals.h"
#include "tables/Values.h"

namespace vdz {
namespace {

constexpr const char *kRoutine = "TCGM_GIO:ELIMINA";
constexpr int kModeEdit = 5;

void scopeDay(tables::ROVU &rovu, const Date &day) {
  // The order exists on every installed ROVU bag; without it the day shows
  // nothing rather than the whole table in another order.
  if (!rovu.selectOrder("DNOME")) {
    rovu.setScope(std::string("\x01"), std::string("\x01"));
    return;
  }
  rovu.setScope(day.dtos(), day.dtos());
}

std::string rowKey(const tables::ROVU &rovu) {
  return rovu.date("DATA").dtos() + rovu.get("NOME") + rovu.get("COMM");
}

// Stands on the row of the day that comes last before `key`, or on the
// first row of the day when none does.
void standBefore(tables::ROVU &rovu, const std::string &key) {
  rovu.goTop();
  uint32_t before = 0;
  for (; !rovu.eof() && rowKey(rovu) < key; rovu.skip())
    before = rovu.recNo();
  rovu.goTop();
  while (before != 0 && !rovu.eof() && rovu.recNo() != before)
    rovu.skip();
}

} // namespace

std::string heldRecordText(std::string_view holder, std::string_view advice) {
  return tables::lockRefusalText(tableFolders(), holder,
                                 "L'utente " + Upper(AllTrim(holder)) + " sta visualizzando i dati selezionati !\r" +
                                     std::string(advice));
}

bool FILTRA(tables::ROVU &rovu, const Date &day, std::string &snome) {
  scopeDay(rovu, day);
  if (AllTrim(snome).empty() || !rovu.seek(day.dtos() + tables::exactKey(snome, 35))) {
    rovu.goTop();
    snome = rovu.eof() ? std::string() : rovu.get("NOME");
  }
  return rovu.eof();
}

bool ELIMINA(outside::Owner owner, tables::ROVU &rovu, const Date &day) {
  if (rovu.eof())
    return true;
  const Date dal = rovu.date("ASSDAL"), al = rovu.date("ASSAL");
  const std::string key = rowKey(rovu);
  const uint32_t recno = rovu.recNo();
  std::string holder;
  if (!dal.empty() && !al.empty()) {
    if (!outside::Conferma(owner, "Le Ore selezionate sono riferite al periodo\rdal " + dal.text() + " al " +
                                      al.text() + " .\rIl giustificativo sarà eliminato da tutti i giorni del "
                                                  "periodo.\r\rConfermi ?"))
      return rovu.eof();
    JustificationPeriod period;
    period.nome = rovu.get("NOME");
    period.gass = rovu.get("GASS");
    holder = MULTGIU("Z", rovu, period);
    // The writer leaves the table past its end: back to the day, on its
    // first row, or on the row still held.
    scopeDay(rovu, day);
    rovu.goTop();
    if (!holder.empty())
      while (!rovu.eof() && rovu.recNo() != recno)
        rovu.skip();
  } else {
    if (!outside::Conferma(owner, "La presenza sarà eliminata,\r\rConfermi ?"))
      return rovu.eof();
    bool took = false;
    holder = outside::BRec(*rovu.engine(), recno, kModeEdit, kRoutine, &took);
    if (holder.empty()) {
      const dbf::Status s = rovu.deleteRecord();
      const dbf::Status c = s ? rovu.commit() : s;
      if (took) {
        // A failed release is logged by the lock library; the lock goes
        // stale when this process ends.
        static_cast<void>(outside::URec(*rovu.engine(), recno));
      }
      if (!c)
        outside::Error(owner, tables::withRebuildAdvice("Impossibile eliminare la presenza: " + c.text(), rovu));
      scopeDay(rovu, day);
      standBefore(rovu, key);
    }
  }
  if (!holder.empty())
    outside::Warning(owner, heldRecordText(holder, kRetryLater));
  return rovu.eof();
}

} // namespace vdz
