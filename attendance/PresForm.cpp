/*
 * Checks and saves the attendance record form, and keeps the form's entries consistent as the user
 * edits. PRESFORM_SALVA validates the name, minutes, hours and dates, then writes either one day
 * through writeDay in a single write batch or a justification period through MULTGIU, which
 * reports failures only as Error messages. PresForm loads the sorted pick lists at construction;
 * in mode "M" it locks the server's current row and loads it into entries. The choose and
 * setJustified calls rewrite the dependent entries. SALVA, ABBANDONA and the destructor all
 * release the lock through releaseLock, which clears lockTaken_ first, so the lock is released at
 * most once.
 */
#include "attendance/PresForm.h"

#include "attendance/DailyList.h"
#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "shell/lookups/Contract.h"
#include "shell/lookups/MultiDay.h"
#include "shell/services/Globals.h"
#include "shell/services/HourTexts.h"
#include "tables/Values.h"

#include <algorithm>
#include <cstdlib>

namespace vdz {
namespace {

// The lock mode passed to BRec, both for the form's lock on a modified row and for the save's lock
// on a new row.
constexpr int kModeEdit = 5;
constexpr const char *kCheckHours = "Verificare le ore di presenza !";
constexpr const char *kCheckDates = "Verificare le date !";
constexpr const char *kWriteFailed = "Impossibile aggiornare le ore di presenza: ";

// Lists sort as the controls sort them: by text, letter case aside; equal
// texts keep the order they came in.
template <typename T, typename Key> void sortShown(std::vector<T> &items, Key key) {
  std::stable_sort(items.begin(), items.end(),
                   [&](const T &a, const T &b) { return Upper(key(a)) < Upper(key(b)); });
}

// A typed value is trimmed and left-padded with zeros: " 7 " becomes "07", and an empty entry
// becomes "00".
std::string twoDigits(const std::string &typed) { return PadL(AllTrim(typed), 2, '0'); }

// Passes every message on, noting whether an Error went by: the period
// writer tells a failed write only that way.
class ErrorWatch : public outside::MessageSink {
public:
  ErrorWatch() : next_(outside::messages()) { outside::setMessages(this); }
  ~ErrorWatch() override { outside::setMessages(&next_); }
  ErrorWatch(const ErrorWatch &) = delete;
  ErrorWatch &operator=(const ErrorWatch &) = delete;
  void Warning(outside::Owner owner, std::string_view text) override { next_.Warning(owner, text); }
  void Error(outside::Owner owner, std::string_view text) override {
    failed = true;
    next_.Error(owner, text);
  }
  bool Conferma(outside::Owner owner, std::string_view text) override { return next_.Conferma(owner, text); }
  bool failed = false;

private:
  outside::MessageSink &next_;
};

// Tells the user the text and returns FALSE, so that a check can refuse in one line.
bool refuse(outside::Owner owner, const std::string &text) {
  outside::Error(owner, text);
  return false;
}

void release(dbf::Table &t, uint32_t recno) {
  // A failed release is logged by the lock library; the lock goes stale
  // when this process ends.
  static_cast<void>(outside::URec(t, recno));
}

// The single-day write, all or nothing: one write batch, undone whole when
// any step fails.
std::string writeDay(tables::ROVU &rovu, const PresFormEntries &e, const std::string &orec) {
  if (!rovu.isOpen())
    return rovu.openError().empty() ? "archivio non aperto" : rovu.openError();
  dbf::Table &t = *rovu.engine();
  dbf::Table::WriteBatch batch(t);
  if (!batch.status())
    return batch.status().text();
  uint32_t recno = 0;
  bool took = false;
  // A modified row is the form's record, already locked when the form was loaded. A new row is
  // appended and locked by this call, and that lock is released at the end.
  if (e.mode == "M") {
    if (!rovu.goTo(e.record) || rovu.eof())
      return "la presenza non esiste più";
    recno = e.record;
  } else {
    if (const dbf::Status s = rovu.append(); !s)
      return s.text();
    recno = rovu.recNo();
    const std::string holder = outside::BRec(t, recno, kModeEdit, "PRESFORM:SALVA", &took);
    // When another holder has the new row, the text returned names that holder.
    if (!holder.empty())
      return tables::lockRefusalText(rovu.folders(), holder, "riga bloccata da " + Upper(AllTrim(holder)));
  }
  // A row that already has worked hours in ORE is computed, and such a row keeps GASS and DESAS
  // empty.
  const bool computed = !AllTrim(rovu.get("ORE")).empty();
  std::string why;
  // Every field is written even after a failure, but only the first failure's text is kept.
  for (const dbf::Status &s :
       {rovu.put("DATA", e.day), rovu.put("DITTA", e.employee.ditta), rovu.put("REPARTO", e.employee.reparto),
        rovu.put("NOME", e.nome), rovu.put("COD", e.employee.cod), rovu.put("DESCOM", e.descom),
        rovu.put("COMM", e.comm), rovu.put("CANT", e.cant), rovu.put("LINEA", e.linea), rovu.put("CAT", e.cat),
        rovu.put("OREC", orec), rovu.put("GASS", computed ? std::string() : e.gass),
        rovu.put("DESAS", computed ? std::string() : e.desas)})
    if (!s && why.empty())
      why = s.text();
  // The row is committed before the batch, and neither commit is tried once an earlier step has
  // failed.
  if (why.empty())
    if (const dbf::Status s = rovu.commit(); !s)
      why = s.text();
  if (why.empty())
    if (const dbf::Status s = batch.commit(); !s)
      why = s.text();
  // Only a lock taken by this call is released; the form's own lock on a modified row stays until
  // the form lets it go.
  if (took)
    release(t, recno);
  return why;
}

} // namespace

// Returns FALSE when the save was refused or the write failed, and every such case has already
// been told to the user.
bool PRESFORM_SALVA(outside::Owner owner, tables::ROVU &rovu, const PresFormEntries &e) {
  const bool modify = e.mode == "M";
  // For hours "8" and minutes "30", paid becomes "08:30".
  std::string paid = twoDigits(e.hours) + ":" + twoDigits(e.minutes);
  bool paidZero = MSECS(paid, false) == 0;

  if (AllTrim(e.nome).empty())
    return refuse(owner, "Inserire l'addetto !");
  // Minutes past the hour would be carried into the next one unseen.
  if (std::atoi(AllTrim(e.minutes).c_str()) > 59 || (!e.lauto && paidZero))
    return refuse(owner, kCheckHours);

  // On a new row whose justification computes its hours from the contract, typed hours need
  // confirming. A refusal clears them, so the contract's daily hours apply instead.
  if (e.lauto && !modify && !paidZero &&
      !outside::Conferma(owner, "Il giustificativo selezionato, prevede il calcolo automatico\r"
                                "delle ore retribuite in base al 'Contratto di Lavoro'.\r\r"
                                "Vuoi comunque retribuire " +
                                    ORA4(paid) + " ore per ogni giorno,\rfestivi compresi, nelle date selezionate ?")) {
    paid = "00:00";
    paidZero = true;
  }

  bool period = false;
  Date first, last;
  // Both dates typed: 01/03 to 05/03 is a period, while 03/03 to 03/03 is accepted only when the
  // form's day is 03/03 and then saves a single day. With neither date typed, a modified row that
  // carries ASSDAL and ASSAL stays a period. Only one date typed is refused.
  if (e.justified) {
    if (AllTrim(e.gass).empty())
      return refuse(owner, "Inserire il giustificativo !");
    first = Date::fromText(AllTrim(e.fromDate));
    last = Date::fromText(AllTrim(e.toDate));
    if (!first.empty() && !last.empty()) {
      // Equal dates other than the form's day would save on the form's day,
      // not on the typed one.
      if (last < first || (last == first && first != e.day))
        return refuse(owner, kCheckDates);
      period = last > first;
    } else if (first.empty() && last.empty()) {
      if (modify && rovu.goTo(e.record) && !rovu.eof() && !rovu.date("ASSDAL").empty() &&
          !rovu.date("ASSAL").empty())
        period = true;
    } else {
      return refuse(owner, kCheckDates);
    }
  }

  // The contract week is read only for an automatic justification; otherwise it stays empty.
  std::vector<GIORNOCONTR> week;
  if (e.lauto)
    week = contractWeek(DETTCO(e.employee.codco));

  if (!period) {
    std::string orec = paid;
    if (paidZero) {
      // Day of week 1 is Sunday, so a Monday (2) reads week[1]. A day that is out of range, or a
      // week that is empty, gives "00:00".
      const size_t i = size_t(std::max(e.day.dayOfWeek() - 1, 0));
      orec = i < week.size() ? week[i].dailyTotal : std::string("00:00");
    }
    const std::string why = writeDay(rovu, e, ORA4(orec));
    if (!why.empty())
      return refuse(owner, tables::withRebuildAdvice(kWriteFailed + why, rovu));
    return true;
  }

  JustificationPeriod p;
  p.nome = e.nome;
  p.gass = e.gass;
  p.cod = e.employee.cod;
  p.ditta = e.employee.ditta;
  p.reparto = e.employee.reparto;
  p.descom = e.descom;
  p.comm = e.comm;
  p.cant = e.cant;
  p.hours = ORA4(paid);
  p.desas = e.desas;
  p.first = first;
  p.last = last;
  p.week = std::move(week);
  // Besides checking that the row still exists, this leaves the server standing on it for MULTGIU.
  if (modify && (!rovu.goTo(e.record) || rovu.eof()))
    return refuse(owner, std::string(kWriteFailed) + "la presenza non esiste più");
  // A non-empty holder means a row held by another user. Any other failure is known only through
  // an Error that passed while the watch was installed.
  ErrorWatch watch;
  const std::string holder = MULTGIU(e.mode, rovu, p);
  if (!holder.empty()) {
    outside::Warning(owner, heldRecordText(holder, kRetryLater));
    return false;
  }
  return !watch.failed;
}

// Copies the three pick lists from MACCOP, the job orders passed in and CAAS, trimmed and sorted
// by their shown text, before the entries are set from the server or the preset.
PresForm::PresForm(outside::Owner owner, tables::ROVU &rovu, std::string mode, std::vector<VOCECOMM> jobOrders,
                   const Date &day, std::string preset)
    : owner_(owner), rovu_(rovu), jobOrders_(std::move(jobOrders)) {
  entries.mode = std::move(mode);
  entries.day = day;
  {
    tables::MACCOP maccop(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    for (maccop.goTop(); !maccop.eof(); maccop.skip())
      names_.push_back(RTrim(maccop.get("NOME")));
  }
  sortShown(names_, [](const std::string &s) { return s; });
  for (VOCECOMM &v : jobOrders_)
    v.descriz = RTrim(v.descriz);
  sortShown(jobOrders_, [](const VOCECOMM &v) { return v.descriz; });
  {
    tables::CAAS caas(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    for (caas.goTop(); !caas.eof(); caas.skip())
      giust_.push_back({RTrim(caas.get("DESAS")), caas.get("CAAS")});
  }
  sortShown(giust_, [](const GiustItem &g) { return g.desas; });

  // In mode "M" the record is the server's current row. At end of file, or when the lock is held
  // elsewhere, the form opens with saving disabled.
  if (entries.mode == "M") {
    if (rovu_.eof()) {
      saveEnabled = false; // nothing to modify
    } else {
      entries.nome = RTrim(rovu_.get("NOME"));
      entries.record = rovu_.recNo();
      const std::string holder =
          outside::BRec(*rovu_.engine(), entries.record, kModeEdit, "PRESFORM:POSTINIT", &lockTaken_);
      if (!holder.empty()) {
        saveEnabled = false;
        outside::Warning(owner_, heldRecordText(holder, kNoChanges));
      }
    }
  } else if (!AllTrim(preset).empty()) {
    entries.nome = RTrim(preset);
  }
  // INFOP supplies the employee's data for the name that was loaded or preset.
  if (!entries.nome.empty())
    entries.employee = INFOP("", entries.nome);

  // In mode "M" the employee cannot be changed.
  if (entries.mode == "M") {
    caption = "Modifica";
    employeeEnabled = false;
    if (!rovu_.eof())
      loadRecord();
  } else {
    caption = "Inserimento";
  }
  caption += " presenze del giorno " + day.text();
}

PresForm::~PresForm() { releaseLock(); }

// Fills the entries from the server's current row, which must be the record just locked.
void PresForm::loadRecord() {
  // A name or job order no longer listed stays on show, so that a save
  // keeps it; an employee no longer on file keeps the row's own data.
  if (std::find(names_.begin(), names_.end(), entries.nome) == names_.end()) {
    names_.push_back(entries.nome);
    sortShown(names_, [](const std::string &s) { return s; });
  }
  if (AllTrim(entries.employee.nome).empty())
    entries.employee = {rovu_.get("COD"), rovu_.get("NOME"), rovu_.get("DITTA"), {}, rovu_.get("REPARTO")};
  code = RTrim(entries.employee.cod);
  entries.descom = RTrim(rovu_.get("DESCOM"));
  entries.comm = RTrim(rovu_.get("COMM"));
  if (!entries.descom.empty() &&
      std::none_of(jobOrders_.begin(), jobOrders_.end(), [&](const VOCECOMM &v) { return v.descriz == entries.descom; })) {
    jobOrders_.push_back({entries.descom, rovu_.get("COMM")});
    sortShown(jobOrders_, [](const VOCECOMM &v) { return v.descriz; });
  }
  entries.cat = RTrim(rovu_.get("CAT"));
  entries.cant = RTrim(rovu_.get("CANT"));
  entries.linea = RTrim(rovu_.get("LINEA"));
  const std::string oreText = rovu_.get("ORE");
  // ORE and OREC are read as "hh:mm" text: "07:45" gives hours "07" and minutes "45". An empty
  // OREC leaves the typed hours as they were.
  ore = AllTrim(SubStr(oreText, 1, 2));
  min = AllTrim(SubStr(oreText, 4, 2));
  const std::string orec = rovu_.get("OREC");
  if (!AllTrim(orec).empty()) {
    entries.hours = AllTrim(SubStr(orec, 1, 2));
    entries.minutes = AllTrim(SubStr(orec, 4, 2));
  }
  if (!AllTrim(oreText).empty())
    boxEnabled = false; // a computed row takes no justification
  // Only a row with a justification code marks the form as justified and loads the code, its
  // automatic flag, the description and the period's dates.
  const std::string gass = rovu_.get("GASS");
  if (!AllTrim(gass).empty()) {
    entries.lauto = AUTOGIUST(gass);
    entries.justified = true;
    entries.gass = gass;
    entries.desas = RTrim(rovu_.get("DESAS"));
    const Date dal = rovu_.date("ASSDAL"), al = rovu_.date("ASSAL");
    entries.fromDate = dal.empty() ? std::string() : dal.text();
    entries.toDate = al.empty() ? std::string() : al.text();
  }
}

// Picking an employee replaces the whole employee record from INFOP and shows its trimmed code.
void PresForm::chooseEmployee(const std::string &name) {
  entries.nome = name;
  entries.employee = INFOP("", name);
  code = RTrim(entries.employee.cod);
}

// The commessa's number, site, line and category follow the chosen description. When the
// description is unknown, or COMMESSE has no entry under "R" plus the number padded to 10, they
// stay empty.
void PresForm::chooseJobOrder(const std::string &description) {
  entries.descom = description;
  const auto it = std::find_if(jobOrders_.begin(), jobOrders_.end(),
                               [&](const VOCECOMM &v) { return v.descriz == description; });
  entries.comm = it == jobOrders_.end() ? std::string() : RTrim(it->nprot);
  entries.cant.clear();
  entries.linea.clear();
  entries.cat.clear();
  if (it == jobOrders_.end())
    return;
  tables::COMMESSE commesse(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  if (commesse.selectOrder("SPROT") && commesse.seek("R" + tables::exactKey(it->nprot, 10))) {
    entries.cant = RTrim(commesse.get("CANTIERE"));
    entries.linea = RTrim(commesse.get("LINEA"));
    entries.cat = RTrim(commesse.get("CAT"));
  }
}

// An item with an empty code changes only the description, and the previous code and its automatic
// flag stay.
void PresForm::chooseJustification(const GiustItem &item) {
  entries.desas = item.desas;
  if (AllTrim(item.code).empty())
    return;
  entries.gass = item.code;
  entries.lauto = AUTOGIUST(item.code);
}

// Unticking clears the code, description and period, so a later save writes a plain day.
void PresForm::setJustified(bool ticked) {
  entries.justified = ticked;
  if (ticked)
    return;
  entries.gass.clear();
  entries.desas.clear();
  entries.fromDate.clear();
  entries.toDate.clear();
  entries.lauto = false; // the hours no longer come from a contract
}

// The lock is released only after a save that succeeds; a refused save keeps it, so the user can
// correct the form and save again.
bool PresForm::SALVA() {
  if (!saveEnabled)
    return false;
  if (!PRESFORM_SALVA(owner_, rovu_, entries))
    return false;
  releaseLock();
  return true;
}

void PresForm::ABBANDONA() { releaseLock(); }

// lockTaken_ is cleared before the release, so a later ABBANDONA or the destructor does nothing.
void PresForm::releaseLock() {
  if (!lockTaken_ || !rovu_.engine())
    return;
  lockTaken_ = false;
  release(*rovu_.engine(), entries.record);
}

} // namespace vdz
