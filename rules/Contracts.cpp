/*
 * Saves, deletes and prints contracts and writes their lateness ladder rows. CONTRAFORM_SALVA
 * builds a working table of the seven days from the form's input. Fixed types (2 and 4) get each
 * day's total from its bands through fixedDay and band; flexible types (1 and 3) take the typed
 * totals. The sum is checked against the weekly hours, then the description and code, and the
 * whole row is written inside one WriteBatch with nextCode run under it. CONTRA_ELIMINA deletes a
 * contract no employee uses and then its RIT rows. ladderApply adds, modifies or deletes one RIT
 * row according to the dialog's choice.
 */
#include "rules/Contracts.h"

#include "platform/outside/locks.h"
#include "platform/fsutil.h"
#include "platform/xbase.h"
#include "shell/lookups/FileHandoff.h"
#include "shell/lookups/Lookups.h"
#include "shell/services/Globals.h"
#include "shell/services/HourTexts.h"
#include "shell/services/Log.h"
#include "tables/Values.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <type_traits>
#include <vector>

namespace vdz {
namespace {

constexpr int kLockMode = 5; // edit forms and deletions
// Used only by type 4, whose bands may run past midnight.
constexpr int kSecondsPerDay = 86400;

// A typed time: empty when it holds no digit (a blank edit shows only the
// colon), else the normalised hh:mm. Midnight typed as 00:00 is a time.
std::string typedTime(std::string_view text) {
  if (std::none_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  return ORA58(text);
}

// Every band and total comparison is made in seconds.
long secondsOf(const std::string &hhmm) { return static_cast<long>(hourTextSeconds(hhmm)); }

// Hours written with every hour digit, at least two, and two of minutes:
// 37:30, 05:00, 105:00.
std::string hoursMinutes(long seconds) {
  // Negative totals are shown as 00:00. For example, 135000 s is 2250 min, giving "37:30", and
  // 378000 s is 6300 min, giving "105:00".
  const long minutes = std::max(0L, seconds) / 60;
  return StrZero(double(minutes / 60), minutes / 60 >= 100 ? 3 : 2) + ":" + StrZero(double(minutes % 60), 2);
}

// Whole minutes typed into a numeric edit; blanks and other text count 0.
int typedNumber(std::string_view text) { return static_cast<int>(std::trunc(Val(AllTrim(text)))); }

// One weekday of the save's working table.
struct WorkDay {
  std::string morningIn, morningOut, afternoonIn, afternoonOut; // hh:mm or empty
  int pause = 0;
  std::string total; // what TOTGd receives
  std::string error; // the day's error line, "" when none
};

// Length of a band entry -> exit, or nothing with the day's error set (type 2,
// exit before entry). Type 4 runs a band past midnight.
std::optional<long> band(const std::string &in, const std::string &out, int type, WorkDay &day) {
  const long a = secondsOf(in), b = secondsOf(out);
  // Equal entry and exit give a zero-length band, not an error.
  if (a <= b)
    return b - a;
  // For example, 22:00 to 06:00 gives (86400 − 79200) + 21600 = 28800 s, which is 8 hours.
  if (type == 4)
    return (kSecondsPerDay - a) + b;
  day.error = ", Uscita antecedente l'ingresso";
  return std::nullopt;
}

// The band rule of the fixed schedules (types 2 and 4) for one day.
void fixedDay(WorkDay &day, int type) {
  long counted = 0;
  bool bands = false;
  const auto add = [&](const std::string &in, const std::string &out) {
    if (const auto len = band(in, out, type, day)) {
      counted += *len;
      bands = true;
    }
  };
  // With no morning entry, a morning exit is dropped and only a complete afternoon band counts.
  if (day.morningIn.empty()) {
    day.morningOut.clear();
    if (!day.afternoonIn.empty() && !day.afternoonOut.empty())
      add(day.afternoonIn, day.afternoonOut);
  } else if (day.morningOut.empty()) {
    day.afternoonIn.clear();
    if (day.afternoonOut.empty())
      day.error = ", Uscita mancante";
    else
      add(day.morningIn, day.afternoonOut);
  } else {
    // Both morning ends are given. An afternoon band counts only with both of its ends, and for
    // type 2 it may not start before the morning ends.
    add(day.morningIn, day.morningOut);
    if (!day.afternoonIn.empty() && !day.afternoonOut.empty()) {
      if (type == 2 && secondsOf(day.afternoonIn) < secondsOf(day.morningOut))
        day.error = ", Ingresso pomeriggio antecedente l'uscita della mattina";
      else
        add(day.afternoonIn, day.afternoonOut);
    }
  }
  // The pause is checked only when a band was counted. For example, a 90-minute pause on a single
  // 1-hour band is refused.
  if (bands && long(day.pause) * 60 > counted)
    day.error = ", Pausa superiore all'orario";
  const long total = counted - long(day.pause) * 60;
  // A day with an error gets no total. A day with no bands but a pause gives a negative total,
  // which hoursMinutes writes as "00:00".
  day.total = day.error.empty() ? hoursMinutes(total) : std::string();
}

struct Refusal {
  std::string text;
  bool error = false; // a write that failed, not a check
  bool focusDescription = false;
};

ContractSave refuse(outside::Owner owner, const Refusal &r, const tables::TableServer *written = nullptr) {
  // Failed writes are reported with Error, adding rebuild advice when a server is given; a failed
  // check is only a Warning.
  if (r.error)
    outside::Error(owner, written ? tables::withRebuildAdvice(r.text, *written) : r.text);
  else
    outside::Warning(owner, r.text);
  ContractSave out;
  out.message = r.text;
  out.focusDescription = r.focusDescription;
  return out;
}

// `field` is empty when the record was written but could not be committed.
std::string writeFailed(std::string_view field, const dbf::Status &s) {
  if (field.empty())
    return "Impossibile salvare il contratto:\r" + s.text();
  return "Impossibile salvare il contratto: campo " + std::string(field) + "\r" + s.text();
}

// The next automatic code: the largest number among the codes + 1 (0 when
// the code order cannot be read, -1 when that code is taken already). The
// server's order is given back: a browse that shares the server walks it.
int nextCode(tables::CONTR &contr) {
  const std::string order = contr.currentOrder();
  int next = 0;
  if (contr.selectOrder("CodCon")) {
    int largest = 0;
    for (contr.goTop(); !contr.eof(); contr.skip())
      largest = std::max(largest, typedNumber(contr.get("CODCO")));
    next = largest + 1;
    if (next <= 99 && contr.seek(tables::padCodco(next)))
      next = -1;
  }
  // With no named order before, the server goes back to its natural order (index 0).
  const bool back = order.empty() ? contr.selectOrder(size_t(0)) : contr.selectOrder(order);
  static_cast<void>(back); // the order was the server's own a moment ago
  return next;
}

void releaseLock(dbf::Table &t, uint32_t recno) {
  // A failed release is logged by the lock library; the lock goes stale
  // when this process ends.
  static_cast<void>(outside::URec(t, recno));
}

// The day names of the day errors, 1 = Sunday.
constexpr std::string_view kDayNames[7] = {"Domenica", "Lunedì", "Martedì", "Mercoledì",
                                           "Giovedì",  "Venerdì", "Sabato"};

} // namespace

std::string weeklyHoursText(double hours) {
  // Zero, negative and NaN all give "0:00". The hour part is not zero-padded: 38.5 gives 2310 min,
  // "38:30", and 8 gives "8:00".
  if (!(hours > 0))
    return "0:00";
  long minutes = std::lround(hours * 60);
  return std::to_string(minutes / 60) + ":" + StrZero(double(minutes % 60), 2);
}

ContractSave CONTRAFORM_SALVA(outside::Owner owner, tables::CONTR &contr, const ContractInput &in) {
  const bool modify = in.mode == "M";
  // A form that could not take the lock is already read-only, so it is refused without a message.
  if (modify && in.lockRefused)
    return {};
  const int type = std::clamp(in.type, 1, 5);
  const bool fixed = type == 2 || type == 4;
  const bool flexible = type == 1 || type == 3;

  // The working table: inputs the type disables are not read.
  std::array<WorkDay, 7> days;
  long weekSum = 0;
  // Type 5 takes neither branch below, so its totals stay empty and `weekSum` stays 0.
  for (size_t i = 0; i < 7; ++i) {
    const ContractDayInput &src = in.days[i];
    WorkDay &day = days[i];
    // The pause is read for every type and written as PAUS for all of them, but only fixedDay uses
    // it.
    day.pause = typedNumber(src.pause);
    if (fixed) {
      day.morningIn = typedTime(src.morningIn);
      day.afternoonOut = typedTime(src.afternoonOut);
      if (type == 2) {
        day.morningOut = typedTime(src.morningOut);
        day.afternoonIn = typedTime(src.afternoonIn);
      }
      fixedDay(day, type);
      // Days with an error add nothing; they are reported together below instead.
      if (day.error.empty())
        weekSum += secondsOf(day.total);
    } else if (flexible) {
      day.total = typedTime(src.total);
      if (!day.total.empty())
        weekSum += secondsOf(day.total);
    }
  }

  std::string dayErrors;
  // All day errors go into one message, listed in day-number order from Sunday.
  for (int d = 1; d <= 7; ++d)
    if (!days[size_t(d - 1)].error.empty())
      dayErrors += std::string(kDayNames[d - 1]) + days[size_t(d - 1)].error + "\r";
  if (!dayErrors.empty())
    return refuse(owner, {"Verificare l'orario del giorno:\r\r" + dayErrors});

  // "37:30" gives 37 h 30 m = 37.5 hours; "40" with no colon gives 40 h 0 m. The minutes are not
  // capped, so "37:90" gives 38.5.
  const size_t colon = in.weekly.find(':');
  const int weeklyH = typedNumber(colon == std::string::npos ? in.weekly : in.weekly.substr(0, colon));
  const int weeklyM = colon == std::string::npos ? 0 : typedNumber(in.weekly.substr(colon + 1));
  const double weeklyHours = weeklyH + weeklyM / 60.0;
  if (!(weeklyHours > 0))
    return refuse(owner, {"La somma delle ore settimanali deve essere maggiore di 0 !"});
  // Compared in seconds: for "37:30", 37 × 3600 + 30 × 60 = 135000 must equal the sum of the days.
  if (type != 5 && weekSum != long(weeklyH) * 3600 + long(weeklyM) * 60)
    return refuse(owner, {"La somma delle ore giornaliere: '" + hoursMinutes(weekSum) +
                          "'\rnon corrisponde alle ore settimanali !"});

  const std::string description = AllTrim(in.description);
  if (description.empty())
    return refuse(owner, {"Inserire la descrizione !", false, true});
  // The modified row is checked before the duplicate test, which looks at the server's rows.
  if (modify && (!contr.goTo(in.record) || contr.eof()))
    return refuse(owner, {"Il contratto non esiste più.", true});
  if (CHECKDUPSTRING(&contr, "DESCON", description, !modify) != 0)
    return refuse(owner, {"Descrizione già utilizzata per altri contratti !"});

  std::string code;
  bool automatic = false;
  // A modified contract keeps its code; only new ones take one here.
  if (!modify) {
    std::string typed;
    // Blanks are dropped wherever they are, so " 7" and "7 " both become "7" and then " 7".
    for (char c : in.code)
      if (c != ' ')
        typed += c;
    code = PadL(typed, 2);
    // A code that is blank, zero or not a number ("AB" counts 0) is replaced by the automatic
    // code.
    if (typedNumber(typed) > 0) {
      if (CHECKDUPSTRING(&contr, "CODCON", code, true) != 0)
        return refuse(owner, {"Codice già inserito !"});
    } else {
      automatic = true;
    }
  }

  if (!contr.isOpen())
    return refuse(owner, {"Impossibile salvare il contratto:\r" + contr.openError(), true});
  dbf::Table &t = *contr.engine();
  // One change for the whole record: the automatic code is taken while no
  // other workstation can write the table, and a failed field takes the
  // appended row back with it.
  dbf::Table::WriteBatch batch(t);
  if (!batch.status())
    return refuse(owner, {"Impossibile salvare il contratto:\r" + batch.status().text(), true}, &contr);
  if (automatic) {
    const int next = nextCode(contr);
    if (next == 0)
      return refuse(owner, {"Impossibile leggere i codici dei contratti:\r" + t.lastError(), true});
    // Only codes up to 99 are given automatically; −1 means the next number is taken already.
    if (next < 0 || next > 99)
      return refuse(owner, {"Nessun codice libero: inserire il codice !"});
    code = tables::padCodco(next);
  }
  ContractSave out;
  out.automaticCode = automatic;
  if (modify) {
    // The row is checked again under the batch, since it can have gone after the first check.
    if (!contr.goTo(in.record) || contr.eof())
      return refuse(owner, {"Il contratto non esiste più.", true});
  } else {
    if (const dbf::Status s = contr.append(); !s)
      return refuse(owner, {"Impossibile salvare il contratto:\r" + s.text(), true}, &contr);
    // Only a new row is locked here; in mode "M" the form already holds the lock, so
    // `out.lockTaken` stays false and fail leaves that lock alone.
    const std::string holder = outside::BRec(t, contr.recNo(), kLockMode, "CONTRAFORM:SALVA", &out.lockTaken);
    if (!holder.empty())
      return refuse(owner, {tables::lockRefusalText(contr.folders(), holder,
                                                    "Il contratto è occupato dall'utente " + Upper(AllTrim(holder)) + "."),
                            true});
  }
  const uint32_t recno = contr.recNo();
  // Gives back only a lock this call took, then reports the field as failing.
  const auto fail = [&](std::string_view field, const dbf::Status &s) {
    if (out.lockTaken)
      releaseLock(t, recno);
    return refuse(owner, {writeFailed(field, s), true}, &contr);
  };
  if (!modify)
    if (const dbf::Status s = contr.put("CODCO", code); !s)
      return fail("CODCO", s);

  struct Put {
    std::string field;
    dbf::Status status;
  };
  std::vector<Put> puts;
  // Every put runs and its status is collected; the first failure in write order is the one
  // reported below. Booleans are excluded from the read-back check.
  const auto put = [&](std::string field, auto value) {
    dbf::Status s = contr.put(field, value);
    // The engine rounds a number to the field's decimals: an installed
    // field without them would keep 38.5 weekly hours as 39.
    if constexpr (std::is_arithmetic_v<decltype(value)> && !std::is_same_v<decltype(value), bool>)
      if (s && std::fabs(contr.num(field) - double(value)) > 1e-9)
        s = dbf::Status::fail("il valore " + AllTrim(Str(double(value), 12, 2)) + " non entra nel campo " + field);
    puts.push_back({std::move(field), std::move(s)});
  };
  put("ORESET", weeklyHours);
  put("DESCO", std::string_view(description));
  put("TOR", type);
  // Early entry and entry rounding are stored only for fixed types, matching the edits the form
  // disables.
  put("INANT", fixed && in.earlyEntry);
  put("ROUNDIN", fixed ? in.entryRounding : 0);
  put("TGORE", typedNumber(in.deduction));
  put("ROUNDOR", in.totalRounding);
  put("TSTRA", type == 5 ? 0 : typedNumber(in.overtime));
  put("TUTSTRA", in.wholeOvertime);
  for (int d = 1; d <= 7; ++d) {
    const WorkDay &day = days[size_t(d - 1)];
    const std::string n = std::to_string(d);
    put("MIN" + n, std::string_view(day.morningIn));
    put("MOUT" + n, std::string_view(day.morningOut));
    put("PIN" + n, std::string_view(day.afternoonIn));
    put("POUT" + n, std::string_view(day.afternoonOut));
    put("PAUS" + n, day.pause);
    // FEST is always written false.
    put("FEST" + n, false);
    put("TOTG" + n, std::string_view(day.total));
  }
  for (const Put &p : puts)
    if (!p.status)
      return fail(p.field, p.status);
  // The record is committed first, then the batch; a failure at either step goes through fail.
  if (const dbf::Status s = contr.commit(); !s)
    return fail("", s);
  if (const dbf::Status s = batch.commit(); !s)
    return fail("", s);

  out.written = true;
  out.record = recno;
  // The code is read back as stored, right-padded to two characters, which is the form the ladder
  // scope needs.
  out.code = PadR(contr.get("CODCO"), 2);
  return out;
}

bool CONTRA_ELIMINA(outside::Owner owner, tables::CONTR &contr) {
  // Order of the steps: question, employee check, lock, delete and commit, release, then the
  // ladder.
  if (contr.eof())
    return false;
  if (!outside::Conferma(owner, "Questo 'Contratto' sarà cancellato,\rconfermi?"))
    return false;
  const std::string code = PadR(contr.get("CODCO"), 2);
  {
    // A separate read-only server, closed at the end of this block.
    tables::MACCOP employees(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    if (!employees.isOpen() || !employees.selectOrder("CODCO")) {
      // Without the employees nobody can tell that the contract is unused.
      outside::Error(owner, "Impossibile verificare gli addetti del contratto:\r" + employees.openError());
      return false;
    }
    // Any employee row with this contract code blocks the delete.
    if (employees.seek(code)) {
      outside::Warning(owner, "Il contratto è già stato assegnato ad alcuni addetti !\re non può essere eliminato !");
      return false;
    }
  }
  if (!contr.isOpen())
    return false;
  dbf::Table &t = *contr.engine();
  const uint32_t recno = contr.recNo();
  bool took = false;
  const std::string holder = outside::BRec(t, 0, kLockMode, "CONTRA:ELIMINA", &took);
  if (!holder.empty()) {
    outside::Warning(owner, tables::lockRefusalText(contr.folders(), holder,
                                                    "Il contratto è occupato dall'utente " + Upper(AllTrim(holder)) +
                                                        ".\rRiprovare più tardi"));
    return false;
  }
  dbf::Status s = contr.deleteRecord();
  if (s)
    s = contr.commit();
  if (took)
    releaseLock(t, recno);
  if (!s) {
    outside::Error(owner, tables::withRebuildAdvice("Impossibile eliminare il contratto:\r" + s.text(), contr));
    return false;
  }
  // The server moves to its first row after the delete.
  contr.goTop();

  // Its lateness rows go with it, as one change.
  tables::RIT rit(tableFolders());
  std::string why = rit.openError();
  if (why.empty()) {
    dbf::Table::WriteBatch batch(*rit.engine());
    why = batch.status().text();
    if (why.empty() && rit.selectOrder("CODCON")) {
      rit.setScope(code, code);
      // The first row of the scope is read again after each deletion, so the loop ends when no row
      // of this code is left or when a deletion fails.
      for (rit.goTop(); why.empty() && !rit.eof(); rit.goTop())
        why = rit.deleteRecord().text();
      if (why.empty())
        why = rit.commit().text();
      if (why.empty())
        why = batch.commit().text();
    }
  }
  if (!why.empty()) {
    outside::Error(owner, tables::withRebuildAdvice("Il contratto è stato eliminato, ma non la sua tabella ritardi:\r" + why, rit));
    // The contract itself is gone, so the call still reports success after the message.
    return true;
  }
  return true;
}

bool CONTRA_STAMPA(tables::CONTR &contr, const ContractPrinter &printer) {
  if (contr.eof() || !printer)
    return false;
  const std::string file = G().DIRPROG + kContractPrintFile;
  std::error_code ec;
  // The file's previous copy is removed first; if it cannot be removed, nothing is printed.
  if (!fsutil::removeFile(file)) {
    outside::Error(nullptr, "Impossibile eliminare il file " + file);
    return false;
  }
  const uint32_t recno = contr.recNo();
  const bool written = printer(file, contr);
  // The printer may move the server, so the row is restored whatever the result.
  contr.goTo(recno);
  if (!written) {
    // Only a file this run wrote whole is printed; a partial one goes.
    if (!fsutil::removeFile(file))
      LOGG("e", "Impossibile eliminare il file " + file + ": " + std::strerror(errno));
    return false;
  }
  if (!std::filesystem::exists(file, ec))
    return false;
  PROPFILE(std::vector<std::string>{file}, 1);
  return true;
}

bool ladderApply(outside::Owner owner, tables::RIT &rit, std::string_view code, const LadderChoice &choice) {
  if (!choice.lok)
    return false;
  // The delay must be above 0 even for a delete, before the choice is looked at.
  const int delay = typedNumber(choice.srit);
  const int penalty = typedNumber(choice.spen);
  if (delay <= 0)
    return false;
  if (!rit.isOpen())
    return false;
  dbf::Table &t = *rit.engine();
  const auto failed = [&](const dbf::Status &s) {
    outside::Error(owner, tables::withRebuildAdvice("Impossibile salvare la tabella ritardi:\r" + s.text(), rit));
    return false;
  };

  // Choice 2 deletes the current row as one change, then moves to the first row.
  if (choice.napp == 2) {
    if (rit.eof())
      return false;
    dbf::Table::WriteBatch batch(t);
    dbf::Status s = batch.status();
    if (s)
      s = rit.deleteRecord();
    if (s)
      s = rit.commit();
    if (s)
      s = batch.commit();
    rit.goTop();
    return s ? true : failed(s);
  }

  // Both values must fit three digits, the width the delay takes in the key.
  if (delay > 999 || penalty > 999) {
    outside::Warning(owner, "Ritardo e penalità non possono superare 999 minuti !");
    return false;
  }
  if (penalty == 0 && !outside::Conferma(owner, "Il ritardo non comporta alcuna penalità !\rConfermi ?"))
    return false;

  const std::string padded = tables::padCodco(code);
  // For example, code " 7" with delay 15 gives the key " 7 15".
  const std::string key = padded + PadL(std::to_string(delay), 3);
  const uint32_t selected = rit.eof() ? 0 : rit.recNo();
  // Choice 0 modifies the selected row, so it needs one.
  if (choice.napp == 0 && selected == 0)
    return false;
  const bool found = rit.seek(key);
  const uint32_t holder = found ? rit.recNo() : 0;
  // Changing a row's delay to one that another row holds is refused, and the server goes back to
  // the selected row.
  if (choice.napp == 0 && found && holder != selected) {
    rit.goTo(selected);
    outside::Warning(owner, "Ritardo già inserito !");
    return false;
  }

  dbf::Table::WriteBatch batch(t);
  dbf::Status s = batch.status();
  if (s) {
    // Choice 1 appends only for a new delay. An existing delay is overwritten in place, since the
    // seek left the server on it.
    if (choice.napp == 1 && !found) {
      s = rit.append();
      if (s)
        s = rit.put("CODCO", std::string_view(padded));
    } else if (choice.napp == 0) {
      rit.goTo(selected);
    }
  }
  if (s)
    s = rit.put("RIT", delay);
  if (s)
    s = rit.put("PEN", penalty);
  if (s)
    s = rit.commit();
  if (s)
    s = batch.commit();
  // The server always ends on its last row, whether or not the write succeeded.
  rit.goBottom();
  return s ? true : failed(s);
}

} // namespace vdz
