#include "tables/TableServer.h"

#include "platform/clock.h"
#include "platform/fsutil.h"
#include "platform/outside/locks.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace vdz::tables {
namespace {

std::function<void(int)> &sleeper() {
  static std::function<void(int)> s;
  return s;
}

void sleepMs(int ms) {
  if (sleeper())
    sleeper()(ms);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Whole seconds on a scale that runs on across midnight.
long long wholeSeconds() {
  const clock::DateTime t = clock::now();
  return t.date.dayNumber() * 86400LL + static_cast<long long>(std::floor(t.secondsOfDay()));
}

dbf::OpenMode engineMode(TableServer::Mode m) {
  switch (m) {
  case TableServer::Mode::SharedReadOnly: return dbf::OpenMode::SharedReadOnly;
  case TableServer::Mode::Exclusive: return dbf::OpenMode::Exclusive;
  case TableServer::Mode::Rebuild: return dbf::OpenMode::Repair;
  default: return dbf::OpenMode::Shared;
  }
}

// Both checks wait up to 5 whole seconds, in rounds of 500 ms, for `passes`.
bool checkWithin5Seconds(const std::function<bool()> &passes) {
  const long long start = wholeSeconds();
  while (wholeSeconds() - start < 5) {
    if (passes())
      return true;
    sleepMs(500);
  }
  return false;
}

std::string baseName(const std::string &cname) {
  return Upper(Left(cname, CharLen(cname) >= 4 ? CharLen(cname) - 4 : 0));
}

std::string damagedText(const std::string &what, const std::string &cname) {
  return what + baseName(cname) + " sembra corrotto o mancante !\r" + kRebuildAdvice;
}

// The open check's text for a table file that did not open, from the
// engine's reason.
std::string unusableText(const std::string &cname, const std::string &error, bool busy) {
  if (busy)
    return "Il file dati " + baseName(cname) + " è in uso da un altro utente:\r" + error + "\rRiprovare più tardi.";
  return "Il file dati " + baseName(cname) + " non è utilizzabile:\r" + error + "\r" + kRebuildAdvice;
}

// A table file that did not open: named with the engine's reason, which
// holds its path.
std::string tableFaultText(const TableServer &table, const std::string &cname) {
  return unusableText(cname, table.openError(), table.openBusy());
}

} // namespace

void setOpenCheckSleep(std::function<void(int)> sleep) { sleeper() = std::move(sleep); }

TableServer::TableServer(const TableDecl &decl, const TableFolders &folders, Mode mode)
    : decl_(decl), folders_(folders), mode_(mode) {
  cname_ = decl_.fileName;
  PREINIT();
  const std::string file = fsutil::resolve(cdbfpath_, cname_);
  auto opened = dbf::Table::open(file, engineMode(mode_));
  if (opened.ok()) {
    table_ = std::move(opened.table);
    // The fields are found by name when read or written; a declared field
    // that the installed file lacks reads empty and refuses writes.
    if (decl_.hasIndex()) {
      // A missing or damaged bag is recorded and skipped: writes then refuse,
      // the first order cannot be selected and the open check tells the
      // operator.
      (void)table_->openBag(dbf::bagPathFor(file)); // its failure stays in bagFailure(), told by the open check
    }
    table_->goTop();
  } else {
    openError_ = opened.error.empty() ? "apertura non riuscita" : opened.error;
    openBusy_ = opened.busy;
  }
  POSTINIT();
}

TableServer::~TableServer() = default;

const std::string &TableServer::bagFailure() const {
  static const std::string none;
  return table_ ? table_->bagFailure() : none;
}

void TableServer::PREINIT() {
  cdbfpath_ = decl_.folder == Folder::Main ? folders_.DIRMAIN : folders_.DIRARC;
}

void TableServer::POSTINIT() {
  if (decl_.hasIndex())
    OKINDX(*this, cname_, decl_.orders.front().tag, folders_.INRICIND);
  else
    OKDB(*this, cname_);
}

std::vector<FieldDescRow> TableServer::FIELDDESC() const {
  std::vector<FieldDescRow> rows;
  for (const auto &f : decl_.fields)
    rows.push_back({f.name, fieldSpec(decl_, f)});
  return rows;
}

std::vector<IndexBag> TableServer::INDEXLIST() const {
  if (!decl_.hasIndex())
    return {};
  IndexBag bag{decl_.bagName(), "", {}};
  for (const auto &o : decl_.orders)
    bag.orders.push_back({o.tag, o.ascending, o.key, ""});
  return {bag};
}

dbf::Status TableServer::notOpen() const {
  return dbf::Status::fail("Tabella " + Upper(Left(cname_, CharLen(cname_) - 4)) + " non aperta");
}

std::string TableServer::get(std::string_view f) const { return table_ ? table_->getString(f) : std::string(); }
double TableServer::num(std::string_view f) const { return table_ ? table_->getNumber(f) : 0.0; }
Date TableServer::date(std::string_view f) const { return table_ ? table_->getDate(f) : Date(); }
bool TableServer::logic(std::string_view f) const { return table_ && table_->getLogic(f); }

dbf::Status TableServer::put(std::string_view f, std::string_view v) {
  return table_ ? table_->putString(f, v) : notOpen();
}
dbf::Status TableServer::put(std::string_view f, double v) { return table_ ? table_->putNumber(f, v) : notOpen(); }
dbf::Status TableServer::put(std::string_view f, const Date &v) {
  return table_ ? table_->putDate(f, v) : notOpen();
}
dbf::Status TableServer::put(std::string_view f, bool v) { return table_ ? table_->putLogic(f, v) : notOpen(); }

bool TableServer::selectOrder(std::string_view tag) {
  const bool ok = table_ && table_->selectOrder(tag);
  if (ok)
    scopeTop_.reset();
  return ok;
}
bool TableServer::selectOrder(size_t n) {
  const bool ok = table_ && table_->selectOrder(n);
  if (ok)
    scopeTop_.reset();
  return ok;
}
std::string TableServer::currentOrder() const { return table_ ? table_->currentOrder() : std::string(); }
bool TableServer::seek(std::string_view prefix) { return table_ && table_->seek(prefix); }
void TableServer::skip(long n) {
  if (table_)
    table_->skip(n);
}
void TableServer::goTop() {
  if (table_)
    table_->goTop();
}
void TableServer::goBottom() {
  if (table_)
    table_->goBottom();
}
bool TableServer::goTo(uint32_t recno) { return table_ && table_->goTo(recno); }
bool TableServer::eof() const { return !table_ || table_->eof(); }
bool TableServer::bof() const { return !table_ || table_->bof(); }
uint32_t TableServer::recNo() const { return table_ ? table_->recNo() : 0; }
uint32_t TableServer::recCount() { return table_ ? table_->recCount() : 0; }
bool TableServer::locate(const std::function<bool(const dbf::Table &)> &pred) {
  return table_ && table_->locate(pred);
}
void TableServer::setFilter(std::function<bool(const dbf::Table &)> pred) {
  if (table_)
    table_->setFilter(std::move(pred));
}
void TableServer::clearFilter() {
  if (table_)
    table_->clearFilter();
}
void TableServer::setScope(std::optional<std::string> top, std::optional<std::string> bottom) {
  scopeTop_ = top;
  if (table_)
    table_->setScope(std::move(top), std::move(bottom));
}
void TableServer::clearScope() {
  scopeTop_.reset();
  if (table_)
    table_->clearScope();
}
uint32_t TableServer::orderKeyCount() { return table_ ? table_->orderKeyCount() : 0; }

dbf::Status TableServer::append() { return table_ ? table_->append() : notOpen(); }
dbf::Status TableServer::deleteRecord() { return table_ ? table_->deleteRecord() : notOpen(); }
dbf::Status TableServer::recall() { return table_ ? table_->recall() : notOpen(); }
dbf::Status TableServer::zap() { return table_ ? table_->zap() : notOpen(); }
dbf::Status TableServer::pack() { return table_ ? table_->pack() : notOpen(); }
dbf::Status TableServer::commit() { return table_ ? table_->commit() : notOpen(); }
dbf::Status TableServer::close() {
  dbf::Status s;
  if (table_)
    s = table_->close();
  table_.reset();
  return s;
}

void OKDB(TableServer &table, const std::string &cname) {
  if (!checkWithin5Seconds([&] { return table.openError().empty(); }))
    outside::Error(nullptr, tableFaultText(table, cname));
}

std::string indexDamagedText(const dbf::IndexDamaged &damage) {
  const std::string &path = damage.tablePath();
  return damagedText("Il file indice ", path.substr(path.find_last_of('/') + 1));
}

namespace {

// The table whose damaged index the open check has just told: the read that
// then stops on it says nothing more.
std::string &damageJustTold() {
  static std::string path;
  return path;
}

} // namespace

std::string damageToTell(const dbf::IndexDamaged &damage) {
  if (!damageJustTold().empty() && damageJustTold() == damage.tablePath()) {
    damageJustTold().clear();
    return {};
  }
  return indexDamagedText(damage);
}

void tellIndexDamaged(const dbf::IndexDamaged &damage) {
  if (const std::string text = damageToTell(damage); !text.empty())
    outside::Error(nullptr, text);
}

void OKINDX(TableServer &table, const std::string &cname, const std::string &tag, bool INRICIND) {
  if (INRICIND)
    return;
  const bool passed = checkWithin5Seconds([&] {
    if (!table.selectOrder(tag))
      return false;
    try {
      table.goTop();
    } catch (const dbf::IndexDamaged &) {
      return false; // recorded and given up: told below like a bag that did not open
    }
    return table.bagFailure().empty(); // the order's first page was read whole
  });
  if (!passed) {
    if (table.isOpen() && table.engine()) {
      damageJustTold() = table.engine()->path();
      // The probe's order is nobody's choice: walks in record order stay
      // possible, and the reader that selects an order of the lost bag stops.
      [[maybe_unused]] const bool recordOrder = table.selectOrder(size_t(0)); // always granted
    }
    outside::Error(nullptr, table.isOpen() ? damagedText("Il file indice ", cname) : tableFaultText(table, cname));
  }
}

bool metDamage(const TableServer &table) {
  const std::string file = fsutil::resolve(table.CDBFPATH(), table.CNAME());
  // The marker outlives the handle: a writer that has closed its table
  // still knows what its failed save met.
  if (std::error_code ec; std::filesystem::exists(dbf::Table::damagePathFor(file), ec))
    return true;
  if (const dbf::Table *t = table.engine())
    return !t->damage().empty();
  return !table.openError().empty() && !table.openBusy();
}

std::string withRebuildAdvice(std::string text, const TableServer &table) {
  return metDamage(table) ? withRebuildAdvice(std::move(text)) : text;
}

std::string withRebuildAdvice(std::string text) {
  // The engine's own advice would say the same twice, in other words.
  static constexpr std::string_view kEngineAdvice = "\rEseguire la ricostruzione degli indici.";
  for (size_t at; (at = text.find(kEngineAdvice)) != std::string::npos;)
    text.erase(at, kEngineAdvice.size());
  return text + "\r" + kRebuildAdvice;
}

std::string lockTableDamage(const TableFolders &folders) {
  const TableDecl &decl = *findTable("LOCK");
  const std::string file = fsutil::resolve(folders.DIRARC, decl.fileName);
  auto opened = dbf::Table::open(file, dbf::OpenMode::SharedReadOnly);
  if (!opened.ok())
    return opened.busy ? std::string() : unusableText(decl.fileName, opened.error, false);
  // A bag that is missing or contradicts itself is recorded beside the
  // table by this opening, as by any other; one only held elsewhere is not.
  if (const dbf::Status s = opened.table->openBag(dbf::bagPathFor(file)); !s && !opened.table->damage().empty())
    return damagedText("Il file indice ", decl.fileName);
  return {};
}

std::string lockRefusalText(const TableFolders &folders, std::string refusal) {
  if (const std::string damage = lockTableDamage(folders); !damage.empty())
    return "Archivio dei blocchi (LOCK) non disponibile.\r" + damage;
  return refusal;
}

std::string lockRefusalText(const TableFolders &folders, std::string_view holder, std::string refusal) {
  return holder == outside::kLockTableUnavailable ? lockRefusalText(folders, std::move(refusal)) : refusal;
}

} // namespace vdz::tables
