/*
 * Implements the rules behind the code windows. It normalises typed codes and descriptions and
 * refuses duplicates found by CHECKDUPSTRING. It assigns the next free justification code while
 * holding a table lock. It writes rows through coderows::writeRow and deletes them through
 * coderows::deleteCurrentRow. Each save function shows its own messages to the owner and returns
 * only what the window needs next: a CasSave, a bool or a FesteSave. In "M" mode the table's
 * current row is the row being changed.
 */
#include "rules/Codes.h"

#include "platform/date.h"
#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "registry/CodeRows.h"
#include "shell/lookups/Lookups.h"
#include "shell/services/HourTexts.h"
#include "shell/services/Log.h"

#include <algorithm>

namespace vdz {
namespace {

using tables::TableServer;
using coderows::firstFailure;

bool allDigits(std::string_view s) {
  // An empty text is not all digits, so a blank code never counts as a number.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A time edit under the picture "99:99" holds a time when it holds more
// than its separator.
bool holdsTime(std::string_view text) {
  const std::string t = AllTrim(text);
  // An empty masked edit still holds its separator: " : " trims to ":", which is not a time.
  return !t.empty() && t != ":";
}

// ORA58 is applied only to a real time; otherwise the field is written empty.
std::string timeOrEmpty(std::string_view text) { return holdsTime(text) ? ORA58(text) : std::string(); }

// Tells a failed write; nothing of it stays in the table.
void tellWriteFailure(outside::Owner owner, const std::string &why, const TableServer &table) {
  outside::Error(owner, tables::withRebuildAdvice("Salvataggio non riuscito:\r" + why, table));
}

std::string notOpenText(const TableServer &t) {
  // Falls back to a generic text naming the table when the server gave no error of its own.
  return t.openError().empty() ? "archivio " + t.CNAME() + " non aperto" : t.openError();
}

// Releases the table lock this save took; a failure is logged by the
// library and the lock goes with this process.
void releaseFile(TableServer &t, bool took) {
  // Releases only a lock this save took, as reported by BFile.
  if (took && !outside::UFile(*t.engine()))
    LOGG("e", "Blocco dell'archivio non rilasciato: " + t.CNAME());
}

} // namespace

// ---- Justification and supplement codes --------------------------------

std::string casCode(std::string_view typed) { return PadL(RTrim(typed), 4); }

std::string casDescription(std::string_view typed) { return Proper(AllTrim(typed)); }

int nextCasCode(TableServer &caas) {
  // A separate read-only server scans the table, so caas keeps its current row and order.
  TableServer probe(caas.decl(), caas.folders(), TableServer::Mode::SharedReadOnly);
  int largest = 0;
  for (probe.goTop(); !probe.eof(); probe.skip()) {
    const std::string code = AllTrim(probe.get("CAAS"));
    // Codes that are not all digits are skipped: with "  12", "0007" and "AB" the largest is 12,
    // and 13 is returned.
    if (allDigits(code))
      largest = std::max(largest, std::stoi(code));
  }
  // Gaps below the largest code are never reused; past 9999 the result is 0, meaning no code is
  // free.
  return largest + 1 > 9999 ? 0 : largest + 1;
}

CasSave CASFORM_SALVA(outside::Owner owner, TableServer &caas, const CasEntries &e) {
  CasSave out;
  if (!caas.isOpen()) {
    tellWriteFailure(owner, notOpenText(caas), caas);
    return out;
  }
  // Any mode other than "M" is treated as a new row.
  const bool isNew = e.mode != "M";
  std::string code = casCode(e.code);
  const std::string description = casDescription(e.description);
  if (description.empty()) {
    out.focusDescription = true;
    outside::Error(owner, "Inserire la descrizione !");
    return out;
  }
  const bool supplement = e.type == kSupplemento;
  // A positive result means a matching row exists; isNew tells CHECKDUPSTRING how to treat the
  // current row.
  const bool descriptionUsed = CHECKDUPSTRING(&caas, "DESAS", description, isNew) > 0;
  const bool codeUsed = CHECKDUPSTRING(&caas, "CODAS", code, isNew) > 0;
  // Only an exact match on both code and description can be confirmed, and only for a supplement.
  // A supplement that repeats just the description is refused by the next branch.
  if (supplement && descriptionUsed && codeUsed) {
    // A supplement may have several rows under one code and description.
    if (!outside::Conferma(owner, "Il codice e la descrizione del 'Supplemento'\rsono identici ad una voce già "
                                  "inserita.\r\rConfermi l'inserimento ?")) {
      out.result = CasSave::Result::Declined;
      return out;
    }
  } else if (descriptionUsed) {
    outside::Error(owner, "Descrizione già utilizzata per altre voci !");
    return out;
  } else if (isNew && Val(code) > 0 && codeUsed) {
    outside::Error(owner, "Codice già inserito !");
    return out;
  }

  bool tookFile = false;
  if (isNew && AllTrim(code).empty()) {
    // Two workstations numbering at once must not take the same code.
    if (!outside::BFile(*caas.engine(), 10, 1, "CASFORM:SALVA", &tookFile)) {
      outside::Error(owner, tables::lockRefusalText(caas.folders(), "L'archivio dei giustificativi è in uso da un "
                                                                     "altro utente.\rRiprovare più tardi"));
      return out;
    }
    const int next = nextCasCode(caas);
    // The candidate is refused also when CODAS already finds it.
    if (next == 0 || CHECKDUPSTRING(&caas, "CODAS", Str(next, 4), true) > 0) {
      releaseFile(caas, tookFile);
      outside::Error(owner, "Nessun codice libero: inserire il codice !");
      return out;
    }
    code = Str(next, 4);
    out.numbered = true;
  }

  // Every put in a braced list runs before firstFailure picks the first failed status; CAAS is
  // written only for a new row.
  const auto fill = [&](TableServer &t) -> dbf::Status {
    dbf::Status s = firstFailure({isNew ? t.put("CAAS", code) : dbf::Status(),
                                  t.put("CEXP", Left(LTrim(e.exportCode), 10)), t.put("DESAS", description)});
    if (!s)
      return s;
    if (supplement) {
      // Base gives empty, "oltre le" with a time gives that time, and anything else, including
      // None or "oltre le" with no time, gives "/".
      const std::string orapp = e.threshold == Threshold::Base                               ? std::string()
                                : e.threshold == Threshold::After && holdsTime(e.after) ? ORA58(e.after)
                                                                                         : std::string("/");
      return firstFailure({t.put("TIPOG", Str(kSupplemento, 2)),
                           t.put("GAPP", e.dayClass > 0 ? std::to_string(e.dayClass) : std::string()),
                           t.put("ORAPP", orapp), t.put("INTORE1", timeOrEmpty(e.from)),
                           t.put("INTORE2", timeOrEmpty(e.to)), t.put("PERC", Val(e.percent))});
    }
    // What the supplement controls still show is no part of a justification.
    return firstFailure({t.put("TIPOG", Str(e.type, 2)), t.put("GAPP", ""), t.put("ORAPP", ""),
                         t.put("INTORE1", ""), t.put("INTORE2", ""), t.put("PERC", 0)});
  };
  // writeRow returns an empty text on success, or else why it failed, and stores the written
  // record number in out.recno.
  const std::string why = coderows::writeRow(caas, isNew, fill, "CASFORM:SALVA", &out.recno);
  // The table lock is held until the row is written, so another save cannot compute the same next
  // code first.
  releaseFile(caas, tookFile);
  if (!why.empty()) {
    tellWriteFailure(owner, why, caas);
    // Cleared so CASSEN does not move to a record that was never written.
    out.numbered = false;
    return out;
  }
  out.result = CasSave::Result::Saved;
  return out;
}

bool CASSEN_ELIMINA(outside::Owner owner, TableServer &caas) {
  if (!coderows::deleteCurrentRow(owner, caas, "Questo 'Giustificativo' sarà cancellato. !\r\rConfermi?",
                                  "CASSEN:ELIMINA"))
    return false;
  // The table is at the top after a delete; callers check eof to see whether it is empty.
  caas.goTop();
  return true;
}

// ---- Special exits ------------------------------------------------------

bool accformAccepts(std::string_view code, std::string_view description) {
  // A code of "00" gives 0 and a blank description trims empty; either one keeps ACCFORM open.
  return Val(code) > 0 && !AllTrim(description).empty();
}

// Pads with zeros to four digits: "7" becomes "0007".
std::string apartCode(std::string_view typed) { return PadL(AllTrim(typed), 4, '0'); }

bool ACPART_SAVE(outside::Owner owner, TableServer &apart, std::string_view mode, std::string_view code,
                 std::string_view description) {
  if (!apart.isOpen()) {
    tellWriteFailure(owner, notOpenText(apart), apart);
    return false;
  }
  const bool isNew = mode != "M";
  const std::string stored = apartCode(code);
  const std::string desu = casDescription(description);
  std::string refusal;
  // The code is checked before the description, so only the first refusal is shown.
  if (CHECKDUPSTRING(&apart, "COD", stored, isNew) > 0)
    refusal = "Il codice inserito è già presente in archivio !";
  else if (CHECKDUPSTRING(&apart, "DES", desu, isNew) > 0)
    refusal = "La descrizione dell'uscita è già presente in archivio !";
  if (!refusal.empty()) {
    outside::Warning(owner, refusal);
    return false;
  }
  const std::string why = coderows::writeRow(
      apart, isNew,
      [&](TableServer &t) {
        // CODU is written only for a new row; a changed row keeps its code.
        return firstFailure({isNew ? t.put("CODU", stored) : dbf::Status(), t.put("DESU", desu)});
      },
      "ACPART:EDITFORM");
  if (!why.empty()) {
    tellWriteFailure(owner, why, apart);
    return false;
  }
  return true;
}

bool ACPART_ELIMINA(outside::Owner owner, TableServer &apart) {
  if (!coderows::deleteCurrentRow(owner, apart, "Questa 'Uscita particolare' sarà cancellata,\rconfermi?",
                                  "ACPART:ELIMINA"))
    return false;
  apart.goTop();
  return true;
}

// ---- Holidays -------------------------------------------------------------

bool validHolidayDate(std::string_view text, int year) {
  // Only "DD/MM" with two digits on each side of the slash is accepted.
  if (text.size() != 5 || text[2] != '/' || !allDigits(text.substr(0, 2)) || !allDigits(text.substr(3, 2)))
    return false;
  const int day = std::stoi(std::string(text.substr(0, 2)));
  const int month = std::stoi(std::string(text.substr(3, 2)));
  // The year decides February: "29/02" is valid only when daysInMonth gives 29 for that year.
  return month >= 1 && month <= 12 && day >= 1 && day <= Date::daysInMonth(year, month);
}

FesteSave FESTIVITA_SALVA(outside::Owner owner, TableServer &feste, std::string_view name, std::string_view date,
                          int year) {
  FesteSave out;
  // Cut to the field's width first, then trimmed and case-set, so the duplicate check sees the
  // stored form.
  const std::string festa = casDescription(Left(name, kFestaWidth));
  if (festa.empty()) {
    outside::Error(owner, "Descrivere la Festività");
    return out;
  }
  if (!validHolidayDate(date, year)) {
    out.focus = FesteSave::Focus::Date;
    outside::Error(owner, "Data non valida");
    return out;
  }
  if (const uint32_t found = CHECKDUPSTRING(&feste, "FESTA", festa, true); found > 0) {
    // Moves to the existing holiday so the list shows it, or to the top if that record cannot be
    // reached.
    if (!feste.goTo(found))
      feste.goTop();
    outside::Error(owner, "Festività già inserita");
    return out;
  }
  const std::string why = coderows::writeRow(
      feste, true, [&](TableServer &t) { return firstFailure({t.put("FESTA", festa), t.put("DATA", date)}); },
      "FESTIVITA:SALVA");
  if (!why.empty()) {
    tellWriteFailure(owner, why, feste);
    return out;
  }
  out.saved = true;
  return out;
}

bool FESTIVITA_ELIMINA(outside::Owner owner, TableServer &feste) {
  if (!coderows::deleteCurrentRow(owner, feste, "Questa Festività sarà cancellata,\rconfermi?", "FESTIVITA:ELIMINA"))
    return false;
  // Steps back to the row before the deleted one so the list stays near it; from the first row it
  // goes to the top.
  feste.skip(-1);
  if (feste.bof())
    feste.goTop();
  return true;
}

} // namespace vdz
