/*
 * Holds the job order form's logic on COMMESSE apart from its widgets. The constructor fills the
 * line, site and type lists. In mode "M" it also takes the current record's lock and loads the
 * fields, and that lock is kept until a save, a close, ABBANDONA or destruction. SALVA checks the
 * dates. A new order is numbered and appended under the table lock, while an edited one is
 * rewritten at its noted record. GESTIONE closes the order, setting STATO "V" and SCADENZA to
 * today, and COMMMAIN_ELIMINA deletes the list's current order under its own record lock.
 */
#include "registry/JobOrderForm.h"

#include "registry/CodeRows.h"

#include "platform/clock.h"
#include "platform/xbase.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "tables/Locks.h"
#include "tables/Values.h"

#include <algorithm>

namespace vdz {
namespace {

constexpr int kModeEdit = coderows::kLockMode;
constexpr size_t kNprotWidth = 10;



// Sorted stably on upper case, so "abc" and "ABC" keep the order they were read in.
void sortShown(std::vector<std::string> &items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const std::string &a, const std::string &b) { return Upper(a) < Upper(b); });
}

// Takes a temporary table and reads it from top to end, one right-trimmed value per row.
std::vector<std::string> column(tables::TableServer &&t, std::string_view field) {
  std::vector<std::string> items;
  for (t.goTop(); !t.eof(); t.skip())
    items.push_back(RTrim(t.get(field)));
  return items;
}

// Makes sure a stored value is among the items, then sorts them.
void offer(std::vector<std::string> &items, const std::string &stored) {
  // A stored value that is no longer in its table still shows; an empty one is never added.
  if (!stored.empty() && std::find(items.begin(), items.end(), stored) == items.end())
    items.push_back(stored);
  sortShown(items);
}

bool allDigits(const std::string &s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A typed date: blank (nothing but blanks and separators) is no date.
bool readDate(const std::string &typed, Date &out) {
  // "  /  /    " has no digits, so it is accepted as an empty Date; any other text must give a
  // non-empty Date::fromText.
  std::string digits;
  for (char c : typed)
    if (c != ' ' && c != '/')
      digits += c;
  if (digits.empty()) {
    out = Date();
    return true;
  }
  out = Date::fromText(AllTrim(typed));
  return !out.empty();
}

} // namespace

// Splits on commas and keeps empty items: "A,,B" gives {"A","","B"}, "A," gives {"A"} and "" gives
// none; an item longer than kCatWidth characters is cut to that length and logged.
std::vector<std::string> splitJobOrderTypes(std::string_view value) {
  std::vector<std::string> types;
  size_t from = 0;
  while (from < value.size()) {
    const size_t comma = value.find(',', from);
    const size_t end = comma == std::string_view::npos ? value.size() : comma;
    std::string item(value.substr(from, end - from));
    if (CharLen(item) > kCatWidth) {
      LOGG("e", "Tipo di commessa troppo lungo, ridotto a " + std::to_string(kCatWidth) + " caratteri: " + item);
      item = Left(item, kCatWidth);
    }
    types.push_back(std::move(item));
    if (comma == std::string_view::npos)
      break;
    from = comma + 1;
  }
  return types;
}

std::vector<std::string> jobOrderTypes() { return splitJobOrderTypes(FILEINI(G().INIDATI).GETSTRING(ini::kTipoC)); }

JobOrderForm::JobOrderForm(outside::Owner owner, tables::COMMESSE &server, std::string mode, std::string tabState)
    : owner_(owner), server_(server), mode_(std::move(mode)) {
  lines = column(tables::LINPRO(tableFolders(), tables::TableServer::Mode::SharedReadOnly), "LINEA");
  sites = column(tables::CANT(tableFolders(), tables::TableServer::Mode::SharedReadOnly), "CANT");
  types = jobOrderTypes();
  // Closing is offered only when the tab's state is not "V".
  closeEnabled = tabState != "V";
  if (mode_ == "M") {
    record_ = server_.recNo();
    // A record held by someone else, or no current record, disables save and close; lockTaken_
    // records whether this form now holds the lock.
    const std::string holder = outside::BRec(server_, record_, kModeEdit, "COMMDETT:POSTINIT", &lockTaken_);
    if (!holder.empty() || server_.eof()) {
      saveEnabled = false;
      closeEnabled = false;
    }
    state = AllTrim(server_.get("STATO"));
    number = AllTrim(server_.get("NPROT"));
    description = RTrim(server_.get("DESCRIZ"));
    line = RTrim(server_.get("LINEA"));
    type = RTrim(server_.get("CAT"));
    site = RTrim(server_.get("CANTIERE"));
    // An empty stored date shows as "" rather than as an empty date's text.
    start = server_.date("INIZIO").empty() ? std::string() : server_.date("INIZIO").text();
    delivery = server_.date("SCADENZA").empty() ? std::string() : server_.date("SCADENZA").text();
    notes = RTrim(server_.get("NOTE"));
    fixedEnabled = false;
    caption = "Modifica commessa";
  } else {
    // A new job order has no row to close yet.
    closeEnabled = false;
    // A new order starts today with state "R".
    start = clock::today().text();
    state = "R";
    caption = "Inserimento commessa";
  }
  offer(lines, line);
  offer(sites, site);
  offer(types, type);
  // Level "C" can neither save nor close, in either mode.
  if (G().LIVOPER == "C") {
    saveEnabled = false;
    closeEnabled = false;
  }
}

JobOrderForm::~JobOrderForm() { releaseLock(); }

void JobOrderForm::releaseLock() {
  // lockTaken_ is cleared, so ABBANDONA followed by the destructor releases only once.
  if (lockTaken_)
    coderows::releaseRow(server_, record_);
  lockTaken_ = false;
}

void JobOrderForm::ABBANDONA() { releaseLock(); }

std::string JobOrderForm::numberRefusal(std::string &padded) {
  tables::COMMESSE t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  if (!t.isOpen() || !t.selectOrder("PROT"))
    return "Impossibile leggere l'archivio delle commesse: " + t.openError();
  // A blank number asks for one: trimmed keys "12", "7" and "X3" give greatest 12 and so "13"; the
  // 19-digit limit keeps stoull within unsigned long long.
  if (AllTrim(number).empty()) {
    // The greatest number among the keys that are numbers, whatever their
    // place in text order.
    unsigned long long greatest = 0;
    for (t.goTop(); !t.eof(); t.skip())
      if (const std::string n = AllTrim(t.get("NPROT")); allDigits(n) && n.size() <= 19)
        greatest = std::max(greatest, std::stoull(n));
    const std::string next = std::to_string(greatest + 1);
    // A next number longer than the 10-character field refuses the save.
    if (next.size() > kNprotWidth)
      return "Nessun protocollo libero: inserire il protocollo !";
    padded = tables::padNprot(next);
  } else {
    padded = tables::padNprot(number);
  }
  // Whether given or typed, the padded number must be neither taken nor reserved.
  if (t.seek(padded))
    return "Protocolo commessa già assegnato !";
  if (tables::isReservedNprot(padded))
    return "Il protocollo assegnato coincide con un codice riservato !";
  return {};
}

std::string JobOrderForm::write(const std::string &padded, const Date &startDate, const Date &deliveryDate) {
  const bool append = mode_ != "M";
  // An edit goes back to the noted record first and fails if that row has gone; a server that is
  // not open skips this check.
  if (!append && server_.isOpen() && (!server_.goTo(record_) || server_.eof()))
    return "la commessa non esiste più";
  std::uint32_t recno = 0;
  std::string why = coderows::writeRow(
      server_, append,
      [&](tables::TableServer &t) {
        // Only a new row gets state, number, description and start; an edit rewrites only
        // delivery, site, line, type and notes.
        if (append)
          if (const dbf::Status s = coderows::firstFailure({t.put("STATO", "R"), t.put("NPROT", padded),
                                                            t.put("DESCRIZ", description), t.put("INIZIO", startDate)});
              !s)
            return s;
        return coderows::firstFailure({t.put("SCADENZA", deliveryDate), t.put("CANTIERE", site), t.put("LINEA", line),
                                       t.put("CAT", type), t.put("NOTE", notes)});
      },
      "COMMDETT:SALVA", &recno);
  // On success the server is left standing on the written record.
  if (why.empty() && !server_.goTo(recno))
    why = "la commessa salvata non si ritrova";
  return why;
}

bool JobOrderForm::SALVA() {
  if (!saveEnabled)
    return false;
  Date startDate, deliveryDate;
  // In mode "M" the start date is not read, because write does not store it.
  if ((mode_ != "M" && !readDate(start, startDate)) || !readDate(delivery, deliveryDate)) {
    outside::Error(owner_, "Data non valida");
    return false;
  }
  std::string why;
  std::string padded;
  if (mode_ == "M") {
    why = write(padded, startDate, deliveryDate);
  } else {
    // Numbering and append under the table lock, so that two workstations
    // never give out the same number.
    bool tookTable = false;
    if (!outside::BFile(server_, 10, 1, "COMMDETT:SALVA", &tookTable)) {
      outside::Error(owner_, tables::lockRefusalText(server_.folders(), "L'archivio delle commesse è occupato da un "
                                                                        "altro utente.\rRiprovare più tardi"));
      return false;
    }
    // The number is chosen and appended while the table lock is held, and the lock is released
    // before any refusal is shown.
    const std::string refusal = numberRefusal(padded);
    if (refusal.empty())
      why = write(padded, startDate, deliveryDate);
    if (tookTable && !outside::UFile(server_)) {
      // Logged by the lock library; the lock turns stale when this process ends.
    }
    if (!refusal.empty()) {
      outside::Error(owner_, refusal);
      return false;
    }
  }
  if (!why.empty()) {
    outside::Error(owner_, tables::withRebuildAdvice("Impossibile salvare la commessa: " + why, server_));
    return false;
  }
  // After a save the form keeps no record lock.
  releaseLock();
  return true;
}

bool JobOrderForm::GESTIONE() {
  if (!closeEnabled || !server_.isOpen())
    return false;
  std::string why;
  {
    // All of the close's steps run in one batch, each only after the one before has succeeded.
    dbf::Table::WriteBatch batch(*server_.engine());
    why = coderows::firstFailureText({batch.status()});
    if (why.empty() && (!server_.goTo(record_) || server_.eof()))
      why = "la commessa non esiste più";
    if (why.empty())
      why = coderows::firstFailureText({server_.put("STATO", "V"), server_.put("SCADENZA", clock::today()), server_.commit()});
    if (why.empty())
      why = coderows::firstFailureText({batch.commit()});
  }
  if (!why.empty()) {
    outside::Error(owner_, tables::withRebuildAdvice("Impossibile chiudere la commessa: " + why, server_));
    return false;
  }
  releaseLock();
  return true;
}

bool COMMMAIN_ELIMINA(outside::Owner owner, tables::COMMESSE &server) {
  if (server.eof())
    return false;
  const uint32_t recno = server.recNo();
  bool took = false;
  if (const std::string holder = outside::BRec(server, recno, kModeEdit, "COMMMAIN:ELIMINA", &took);
      !holder.empty()) {
    outside::Warning(owner, coderows::busyText(holder));
    return false;
  }
  // The question differs for an order still running (state not "V").
  const bool closed = AllTrim(server.get("STATO")) == "V";
  bool deleted = false;
  if (outside::Conferma(owner, closed ? "La commessa sarà eliminata,\r\rConfermi ?"
                                      : "La commessa è ancora in corso di esecuzione,\r\r"
                                        "sei sicuro di volerla eliminare ?")) {
    if (const std::string why = coderows::firstFailureText({server.deleteRecord(), server.commit()}); !why.empty())
      outside::Error(owner, tables::withRebuildAdvice("Impossibile eliminare la commessa: " + why, server));
    else
      deleted = true;
  }
  // The lock taken here is released whatever the answer or the outcome.
  if (took)
    coderows::releaseRow(server, recno);
  if (deleted) {
    // After a deletion the list steps back one row, or goes to the top when that passes the start.
    server.skip(-1);
    if (server.bof())
      server.goTop();
  }
  return deleted;
}

} // namespace vdz
