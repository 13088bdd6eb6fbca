// The index bag against a model. Seeded random sequences of appends,
// key-changing updates, deletes, recalls and packs run on a punch-shaped
// table with six orders: single changes on a shared table, and write
// batches of many changes (committed, or abandoned and so taken back), with
// the table reopened now and then, a small page cache on some openings so
// pages and rows go to the files in parts in the middle of a batch (taken
// back whole when the batch is abandoned), and a second opening of the
// file reading after the writes. After every round each order must equal the
// model's rows sorted by key and record number (a descending order walked
// the other way) and the bag's structure check must find it whole; at the
// end of a sequence the independent reader must list the same. Some
// sequences run with the check after every change on, which must never
// take a change for damage.
//
// Environment:
//   VDZ_SEED           seed of the first sequence (the next ones follow it);
//                      the clock when unset
//   VDZ_BAG_SEQUENCES  how many sequences
//   VDZ_BAG_MAX_ROWS   rows of the largest table; sizes spread evenly on a
//                      log scale from a few rows up to it
//   VDZ_BAG_ROWS       one size for every sequence (to replay one)
//   VDZ_BAG_SECONDS    no sequence starts after this many seconds (0: no
//                      limit)
#include "platform/dbf/dbf_test_util.h"
#include "support/crash.h"

#include "platform/dbf/cdx.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <sstream>

using namespace vdz;
using namespace vdz::dbf;
using namespace vdz::dbf::testing;
using namespace vdz::testsupport;

namespace {

using Entries = std::vector<std::pair<std::string, uint32_t>>;

const std::vector<FieldDef> kFields = {
    {"COD", 'C', 10, 0}, {"NOME", 'C', 35, 0}, {"COMM", 'C', 10, 0}, {"TMOV", 'C', 4, 0},
    {"DATA", 'D', 8, 0}, {"ORA", 'C', 8, 0},   {"CAT", 'C', 2, 0},   {"TER", 'C', 4, 0},
    {"OK", 'C', 1, 0},   {"REPARTO", 'C', 25, 0}, {"TOR", 'N', 1, 0}};

// One row of the model, every text field padded to its width in Windows-1252
// as the file holds it.
struct Row {
  std::string cod, nome, comm, data, ora, ter, ok, rep;
  int tor = 0;
  bool deleted = false;
};

struct Order {
  const char *tag;
  bool ascending;
  const char *expr;
  std::string (*key)(const Row &);
};

// The punch table's orders, with a descending one and a compound key of
// Str() and SubStr() in place of two of its date orders.
const Order kOrders[] = {
    {"DATA", true, "DTOS(DATA) + ORA", [](const Row &r) { return r.data + r.ora; }},
    {"CODATA", true, "COD + DTOS(DATA) + ORA", [](const Row &r) { return r.cod + r.data + r.ora; }},
    {"OKCODD", true, "OK + COD + DTOS(DATA) + ORA", [](const Row &r) { return r.ok + r.cod + r.data + r.ora; }},
    {"OKDATA", true, "OK + DTOS(DATA) + ORA", [](const Row &r) { return r.ok + r.data + r.ora; }},
    {"DREP", false, "DTOS(DATA) + REPARTO + NOME + ORA",
     [](const Row &r) { return r.data + r.rep + r.nome + r.ora; }},
    {"TCOMM", true, "Str(TOR) + SubStr(COMM,3,6) + NOME",
     [](const Row &r) { return std::string(1, static_cast<char>('0' + r.tor)) + r.comm.substr(2, 6) + r.nome; }},
};

std::string cp(const std::string &utf8, size_t width) { return textcodec::fromUtf8(PadR(utf8, width)); }

Row fromRaw(const RawRow &raw) {
  Row r;
  r.cod = raw.field.at("COD");
  r.nome = raw.field.at("NOME");
  r.comm = raw.field.at("COMM");
  r.data = raw.field.at("DATA");
  r.ora = raw.field.at("ORA");
  r.ter = raw.field.at("TER");
  r.ok = raw.field.at("OK");
  r.rep = raw.field.at("REPARTO");
  const std::string tor = raw.field.at("TOR");
  r.tor = tor[0] >= '0' && tor[0] <= '9' ? tor[0] - '0' : 0;
  r.deleted = raw.deleted;
  return r;
}

uint64_t envNumber(const char *name, uint64_t fallback) {
  const char *e = std::getenv(name);
  return e && *e ? std::strtoull(e, nullptr, 10) : fallback;
}

// Levels of each order's tree, read from the file (0 when unreadable).
std::map<std::string, int> treeLevels(const std::string &bag) {
  std::map<std::string, int> out;
  const std::string b = readBytes(bag);
  auto u32 = [&](size_t at) {
    return at + 4 <= b.size() ? static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
                                                      static_cast<uint8_t>(b[at + 2]) << 16 |
                                                      static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24)
                              : 0u;
  };
  auto page = [&](uint32_t off, size_t keyLen, CdxNode &n) {
    if (off % 512 != 0 || off + 512 > b.size())
      return false;
    try {
      decodePage(reinterpret_cast<const uint8_t *>(b.data()) + off, n, keyLen);
    } catch (const CdxCorrupt &) {
      return false;
    }
    return true;
  };
  CdxNode names;
  if (!page(u32(0), 10, names) || !names.leaf())
    return out;
  for (size_t i = 0; i < names.count(); ++i) {
    const std::string tag = rtrim(std::string(reinterpret_cast<const char *>(names.keys.data()) + i * 10, 10));
    const uint32_t header = names.recs[i];
    const size_t keyLen = header + 14 <= b.size() ? static_cast<uint8_t>(b[header + 12]) | static_cast<uint8_t>(b[header + 13]) << 8 : 0;
    uint32_t off = u32(header);
    int levels = 0;
    while (levels < 64) {
      CdxNode n;
      if (!page(off, keyLen, n))
        break;
      ++levels;
      if (n.leaf() || n.kids.empty())
        break;
      off = n.kids.front();
    }
    out[tag] = levels;
  }
  return out;
}

// How an order's entries differ from the model's: counts, the first
// difference, and entries missing, doubled, naming no row or with a wrong key.
std::string describeDifference(const Entries &got, const Entries &want, uint32_t rows) {
  std::ostringstream o;
  o << got.size() << " voci, il modello " << want.size();
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i])
    ++i;
  auto show = [](const std::pair<std::string, uint32_t> &e) {
    return "'" + textcodec::toUtf8(rtrim(e.first)) + "' " + std::to_string(e.second);
  };
  o << "; prima differenza alla voce " << i << ": ";
  o << (i < got.size() ? show(got[i]) : std::string("(fine)")) << " dove il modello ha "
    << (i < want.size() ? show(want[i]) : std::string("(fine)"));
  std::map<uint32_t, int> seen;
  std::map<uint32_t, std::string> keyOf;
  for (auto &w : want)
    keyOf[w.second] = w.first;
  int missing = 0, doubled = 0, outside = 0, wrongKey = 0;
  std::string example;
  for (auto &g : got) {
    if (g.second < 1 || g.second > rows) {
      if (outside++ == 0)
        example += "; oltre la tabella: " + show(g);
      continue;
    }
    if (++seen[g.second] == 2 && doubled++ == 0)
      example += "; due volte: " + show(g);
    if (keyOf[g.second] != g.first && wrongKey++ == 0)
      example += "; chiave sbagliata: " + show(g) + " invece di '" + textcodec::toUtf8(rtrim(keyOf[g.second])) + "'";
  }
  for (uint32_t r = 1; r <= rows; ++r)
    if (!seen.count(r) && missing++ == 0)
      example += "; manca il record " + std::to_string(r);
  o << "; " << missing << " mancanti, " << doubled << " doppie, " << outside << " oltre la tabella, " << wrongKey
    << " con la chiave sbagliata" << example;
  return o.str();
}

// Names and departments with long common stretches, accented letters and
// blanks, as an office's are.
const char *const kSurnames[] = {"Rossi", "Rossini", "Rossetti", "Russo", "Bianchi", "Bianchini",
                                 "Bàrbera", "D'Angelo", "De Angelis", "De Angelis Ferri", "Zanella",
                                 "Nicolò", "Cooperativa Servizi Riuniti"};
const char *const kNames[] = {"Mario", "Maria", "Mariangela", "Marianna", "Ugo", "Èva", "Àlvaro", "Giovanni Battista"};
const char *const kDepartments[] = {"", "MAGAZZINO", "UFFICIO", "PRODUZIONE LINEA 1", "PRODUZIONE LINEA 2",
                                    "PRODUZIONE LINEA 12"};
const char *const kJobOrders[] = {"", "C001", "COMM-2026A", "COMM-2026B", "  12", "ORDINE LUN"};

struct Employee {
  std::string cod, nome, rep;
};

class Sequence {
public:
  Sequence(uint64_t seed, uint32_t target) : target_(target), rng_(seed) {}

  // Runs the sequence; the text of the first fault found, "" when none.
  std::string run() {
    makeStaff();
    if (!build() || !verify("dopo la creazione"))
      return failure_;
    while (failure_.empty() && !finished()) {
      ++round_;
      const unsigned kind = pick(100);
      if (kind < 3 && packs_ < 3 && anyDeleted())
        packRound();
      else if (kind < 12)
        reopenRound();
      else if (kind < 35)
        singleRound();
      else
        batchRound();
      if (failure_.empty())
        verify(what_);
    }
    if (failure_.empty())
      finalCheck();
    return failure_;
  }

  uint32_t rounds() const { return round_; }
  size_t rowCount() const { return rows_.size(); }
  size_t peakRows() const { return peak_; } // the most rows any check saw
  // Batches that went to the files in parts, committed and taken back.
  int partsKept() const { return partsKept_; }
  int partsUndone() const { return partsUndone_; }
  const std::map<std::string, int> &levels() const { return levels_; }

private:
  unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  bool chance(unsigned percent) { return pick(100) < percent; }

  void fail(const std::string &text) {
    if (failure_.empty())
      failure_ = "giro " + std::to_string(round_) + " (" + what_ + "): " + text;
  }
  bool check(const Status &s, const std::string &what) {
    if (!s)
      fail(what + ": " + s.text());
    return s.ok();
  }

  void makeStaff() {
    const uint32_t n = 1 + pick(std::min<uint32_t>(300, target_ / 4 + 2));
    for (uint32_t i = 0; i < n; ++i) {
      Employee e;
      const unsigned shape = pick(8);
      if (shape < 6)
        e.cod = StrZero(static_cast<double>(1 + pick(5000)), 10);
      else if (shape == 6)
        e.cod = "E" + std::to_string(pick(900)); // trailing blanks
      else
        e.cod = PadL(std::to_string(pick(900)), 6); // leading blanks
      std::string nome = std::string(kSurnames[pick(std::size(kSurnames))]) + " " + kNames[pick(std::size(kNames))];
      if (chance(20))
        nome += " " + std::to_string(pick(100));
      e.cod = cp(e.cod, 10);
      e.nome = chance(2) ? cp("", 35) : cp(Left(nome, 35), 35);
      e.rep = cp(kDepartments[pick(std::size(kDepartments))], 25);
      staff_.push_back(e);
    }
    days_ = 1 + pick(120);
  }

  std::string randomDate() {
    if (chance(1))
      return std::string(8, ' ');
    return Date::fromYmd(2026, 10, 1).addDays(static_cast<long>(pick(days_))).dtos();
  }

  std::string randomTime() {
    static const int hours[] = {7, 12, 13, 17};
    char buf[16];
    const int h = hours[pick(4)] + (chance(10) ? 1 : 0);
    if (chance(10))
      std::snprintf(buf, sizeof buf, "%02d:%02u", h, pick(60));
    else
      std::snprintf(buf, sizeof buf, "%02d:%02u:%02u", h, pick(60), pick(60));
    return cp(buf, 8);
  }

  void setEmployee(Row &r, const Employee &e) {
    r.cod = e.cod;
    r.nome = e.nome;
    r.rep = e.rep;
  }

  void setJob(Row &r) {
    r.comm = cp(kJobOrders[pick(std::size(kJobOrders))], 10);
    r.tor = static_cast<int>(pick(4));
  }

  Row newRow() {
    Row r;
    setEmployee(r, staff_[pick(static_cast<unsigned>(staff_.size()))]);
    r.data = randomDate();
    r.ora = randomTime();
    r.ter = cp("T" + std::to_string(pick(10)), 4);
    r.ok = chance(15) ? "X" : " ";
    setJob(r);
    return r;
  }

  // A key-changing update of one row: one or more of its keys' parts.
  Row changed(Row r) {
    const unsigned what = pick(7);
    if (what == 0 || chance(20))
      r.ora = randomTime();
    if (what == 1 || chance(10))
      r.data = randomDate();
    if (what == 2 || chance(20))
      r.ok = r.ok == "X" ? " " : "X";
    if (what == 3 || chance(10))
      setJob(r);
    if (what == 4)
      setEmployee(r, staff_[pick(static_cast<unsigned>(staff_.size()))]);
    if (what == 5)
      r.ter = cp("T" + std::to_string(pick(10)), 4); // no key moves
    if (what == 6)
      r.nome = cp(Left(textcodec::toUtf8(rtrim(r.nome)) + " " + std::to_string(pick(10)), 35), 35);
    return r;
  }

  Status put(const Row &r) {
    Table &t = *table_;
    Status s = t.putString("COD", textcodec::toUtf8(r.cod));
    if (s)
      s = t.putString("NOME", textcodec::toUtf8(r.nome));
    if (s)
      s = t.putString("COMM", textcodec::toUtf8(r.comm));
    if (s)
      s = t.putDate("DATA", Date::fromDtos(r.data));
    if (s)
      s = t.putString("ORA", textcodec::toUtf8(r.ora));
    if (s)
      s = t.putString("TER", textcodec::toUtf8(r.ter));
    if (s)
      s = t.putString("OK", textcodec::toUtf8(r.ok));
    if (s)
      s = t.putString("REPARTO", textcodec::toUtf8(r.rep));
    if (s)
      s = t.putNumber("TOR", r.tor);
    return s;
  }

  bool append() {
    Row r = newRow();
    if (!check(table_->append(), "aggiunta") || !check(put(r), "scrittura della riga nuova"))
      return false;
    rows_.push_back(r);
    rowsChanged();
    ++appended_;
    return true;
  }

  bool go(uint32_t recno) {
    if (!table_->goTo(recno)) {
      fail("record " + std::to_string(recno) + " non raggiunto: " + table_->lastError());
      return false;
    }
    return true;
  }

  bool update(uint32_t recno, const Row &now) {
    if (!go(recno) || !check(put(now), "modifica del record " + std::to_string(recno)))
      return false;
    const bool deleted = rows_[recno - 1].deleted;
    rows_[recno - 1] = now;
    rows_[recno - 1].deleted = deleted;
    rowsChanged();
    return true;
  }

  bool setDeleted(uint32_t recno, bool deleted) {
    if (!go(recno))
      return false;
    if (!check(deleted ? table_->deleteRecord() : table_->recall(),
               (deleted ? "cancellazione del record " : "richiamo del record ") + std::to_string(recno)))
      return false;
    rows_[recno - 1].deleted = deleted;
    rowsChanged();
    return true;
  }

  uint32_t anyRecord() { return 1 + pick(static_cast<unsigned>(rows_.size())); }

  bool anyDeleted() const {
    return std::any_of(rows_.begin(), rows_.end(), [](const Row &r) { return r.deleted; });
  }

  // One change: mostly appends while the table grows, then updates.
  bool oneChange() {
    const bool growing = appended_ < target_;
    if (rows_.empty() || (growing && chance(60)))
      return append();
    const unsigned what = pick(100);
    const uint32_t r = anyRecord();
    if (what < 65)
      return update(r, changed(rows_[r - 1]));
    if (what < 80)
      return setDeleted(r, true);
    if (what < 90)
      return setDeleted(r, false);
    return append();
  }

  // Many rows at once, as the computation moves them: punches of a stretch
  // of days marked used or unused again, job orders of one employee
  // changed, a day's punches moved to another day, one employee's rows
  // given to another, a stretch deleted or recalled.
  bool bulkChange() {
    if (rows_.empty())
      return true;
    // Marking moves the most keys: it comes first in half of them.
    const unsigned what = chance(50) ? 0 : pick(6);
    const long first = static_cast<long>(pick(days_));
    const long last = first + static_cast<long>(pick(days_ - static_cast<unsigned>(first)) + 1);
    auto inDays = [&](const Row &r) {
      const Date d = Date::fromDtos(r.data);
      const long n = d.empty() ? -1 : d - Date::fromYmd(2026, 10, 1);
      return n >= first && n < last;
    };
    const Employee &who = staff_[pick(static_cast<unsigned>(staff_.size()))];
    const Employee &other = staff_[pick(static_cast<unsigned>(staff_.size()))];
    const std::string day = randomDate(), otherDay = randomDate();
    const bool all = chance(25);
    // The mark fewer rows of the stretch have, so that most of them move.
    long marked = 0, stretch = 0;
    for (const Row &r : rows_)
      if (all || inDays(r)) {
        ++stretch;
        marked += r.ok == "X";
      }
    const std::string mark = marked * 2 < stretch ? "X" : " ";
    const bool anyone = chance(60);
    const char *const names[] = {"segna", "commesse", "sposta il giorno", "cambia dipendente", "cancella",
                                 "richiama"};
    what_ += std::string(", ") + names[what];
    for (uint32_t recno = 1; recno <= rows_.size(); ++recno) {
      Row r = rows_[recno - 1];
      bool touch = false;
      switch (what) {
      case 0:
        touch = (all || inDays(r)) && r.ok != mark;
        r.ok = mark;
        break;
      case 1:
        touch = r.cod == who.cod && (all || inDays(r));
        setJob(r);
        break;
      case 2:
        touch = r.data == day;
        r.data = otherDay;
        break;
      case 3:
        touch = r.cod == who.cod;
        setEmployee(r, other);
        break;
      case 4:
      case 5:
        if ((all || inDays(r)) && r.deleted != (what == 4) && (anyone || r.cod == who.cod))
          if (!setDeleted(recno, what == 4))
            return false;
        continue;
      }
      if (touch && !update(recno, r))
        return false;
    }
    return true;
  }

  void singleRound() {
    what_ = "modifiche singole";
    const unsigned n = 1 + pick(appended_ < target_ ? 60 : 30);
    for (unsigned i = 0; i < n && failure_.empty(); ++i) {
      if (!oneChange() || !check(table_->commit(), "salvataggio"))
        return;
      if (chance(10))
        readerCheck(false);
    }
  }

  void batchRound() {
    const bool abandon = chance(15);
    what_ = abandon ? "modifica in blocco annullata" : "modifica in blocco";
    const std::vector<Row> before = rows_;
    const uint32_t appendedBefore = appended_;
    const uint64_t bagWrites = ioCounts().of(FileRole::Bag).writes;
    // Pages written before the batch ends: it went to the files in parts.
    auto countParts = [&] {
      if (ioCounts().of(FileRole::Bag).writes > bagWrites)
        ++(abandon ? partsUndone_ : partsKept_);
    };
    {
      Table::WriteBatch batch(*table_);
      if (!check(batch.status(), "inizio del blocco"))
        return;
      const uint32_t growth = target_ / 6 + 1;
      const unsigned n = appended_ < target_ ? 1 + pick(static_cast<unsigned>(std::min<uint32_t>(growth, target_ - appended_) * 5 / 3 + 1))
                                             : 1 + pick(std::max<unsigned>(static_cast<unsigned>(rows_.size() / 4), 8));
      // Most batches also move whole stretches of rows, as the computation does.
      std::vector<unsigned> bulkAt;
      for (unsigned k = chance(25) ? 0 : 1 + pick(3); k > 0; --k)
        bulkAt.push_back(pick(n));
      for (unsigned i = 0; i < n; ++i) {
        for (unsigned at : bulkAt)
          if (at == i && !bulkChange())
            return;
        if (!oneChange())
          return;
        // A save inside the batch only stages.
        if (chance(2) && !check(table_->commit(), "salvataggio nel blocco"))
          return;
      }
      countParts();
      if (!abandon) {
        check(batch.commit(), "conclusione del blocco");
        return;
      }
    }
    rows_ = before;
    rowsChanged();
    appended_ = appendedBefore;
  }

  void reopenRound() {
    what_ = "riapertura";
    if (check(table_->close(), "chiusura"))
      openWriter();
  }

  void packRound() {
    what_ = "compattazione";
    ++packs_;
    if (!check(reader_->close(), "chiusura del lettore") || !check(table_->close(), "chiusura"))
      return;
    reader_.reset();
    table_.reset();
    {
      auto o = Table::open(path_, OpenMode::Exclusive);
      if (!o.ok())
        return fail("apertura esclusiva: " + o.error);
      if (!check(o.table->openBag(bag_), "apertura dell'indice") || !check(o.table->pack(), "compattazione") ||
          !check(o.table->close(), "chiusura dopo la compattazione"))
        return;
    }
    rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [](const Row &r) { return r.deleted; }), rows_.end());
    rowsChanged();
    if (openWriter())
      openReader();
  }

  bool openWriter() {
    table_.reset();
    auto o = Table::open(path_, OpenMode::Shared);
    if (!o.ok()) {
      fail("apertura: " + o.error);
      return false;
    }
    table_ = std::move(o.table);
    // A small cache sends pages to the file in the middle of a batch.
    static const size_t limits[] = {0, 16 * 1024, 64 * 1024, 256 * 1024};
    table_->setIndexCacheLimit(limits[pick(4)]);
    return check(table_->openBag(bag_), "apertura dell'indice");
  }

  bool openReader() {
    auto o = Table::open(path_, OpenMode::Shared);
    if (!o.ok()) {
      fail("apertura del lettore: " + o.error);
      return false;
    }
    reader_ = std::move(o.table);
    return check(reader_->openBag(bag_), "apertura dell'indice del lettore");
  }

  // The table, sometimes half filled before its orders are built, then
  // opened shared by the writer and by a reader.
  bool build() {
    what_ = "creazione";
    if (!check(createTable(path_, kFields), "creazione della tabella"))
      return false;
    {
      auto o = Table::open(path_, OpenMode::Exclusive);
      if (!o.ok()) {
        fail("apertura esclusiva: " + o.error);
        return false;
      }
      table_ = std::move(o.table);
      if (chance(25))
        for (uint32_t n = pick(target_ / 2 + 1); n > 0; --n)
          if (!append())
            return false;
      if (!check(table_->createBag(bag_), "creazione dell'indice"))
        return false;
      for (const Order &ord : kOrders)
        if (!check(table_->createOrder({ord.tag, ord.ascending, ord.expr, ""}), std::string("ordine ") + ord.tag))
          return false;
      if (!check(table_->close(), "chiusura"))
        return false;
    }
    return openWriter() && openReader();
  }

  bool finished() {
    if (appended_ < target_)
      return false;
    if (!matureFrom_)
      matureFrom_ = round_;
    return round_ >= *matureFrom_ + 6;
  }

  // An order as the model has it: stored ascending, walked backwards when
  // descending. Worked out again after the rows changed.
  const Entries &wanted(size_t i) {
    if (wanted_.size() != std::size(kOrders))
      wanted_.assign(std::size(kOrders), std::nullopt);
    if (!wanted_[i]) {
      const Order &ord = kOrders[i];
      Entries e;
      e.reserve(rows_.size());
      for (uint32_t r = 0; r < rows_.size(); ++r)
        e.emplace_back(ord.key(rows_[r]), r + 1);
      std::sort(e.begin(), e.end());
      if (!ord.ascending)
        std::reverse(e.begin(), e.end());
      wanted_[i] = std::move(e);
    }
    return *wanted_[i];
  }
  void rowsChanged() { wanted_.clear(); }

  bool sameOrder(Table &t, size_t i, const char *who) {
    const Order &ord = kOrders[i];
    Entries got;
    for (auto &[key, rec] : t.orderEntries(ord.tag))
      got.emplace_back(textcodec::fromUtf8(key), rec);
    if (got == wanted(i))
      return true;
    fail(std::string(who) + ", ordine " + ord.tag + ": " + describeDifference(got, wanted(i), static_cast<uint32_t>(rows_.size())) +
         (t.lastError().empty() ? "" : " [" + t.lastError() + "]"));
    return false;
  }

  bool verify(const std::string &when) {
    what_ = when;
    peak_ = std::max(peak_, rows_.size());
    if (table_->recCount() != rows_.size()) {
      fail("il motore conta " + std::to_string(table_->recCount()) + " righe, il modello " + std::to_string(rows_.size()));
      return false;
    }
    // Through a bag opened on its own, which reads every page from the
    // file; now and then through the writer too, whose cache then holds
    // them all.
    {
      std::string err;
      auto b = Bag::open(bag_, {}, false, true, err);
      if (!b) {
        fail("apertura dell'indice per la verifica: " + err);
        return false;
      }
      if (!b->beginRead()) {
        fail("indice occupato durante la verifica");
        return false;
      }
      for (size_t i = 0; i < std::size(kOrders); ++i) {
        Entries got;
        std::string damage;
        try {
          Tag *tag = b->tag(kOrders[i].tag);
          if (tag)
            got = tag->entries();
          else
            damage = "ordine mancante";
        } catch (const CdxCorrupt &e) {
          damage = e.what();
        }
        if (got != wanted(i)) {
          b->endRead();
          fail(std::string("verifica, ordine ") + kOrders[i].tag + ": " +
               describeDifference(got, wanted(i), static_cast<uint32_t>(rows_.size())) +
               (damage.empty() ? "" : " [" + damage + "]"));
          return false;
        }
      }
      // Its pages, links and free list hold together.
      std::string broken;
      try {
        broken = b->checkStructure(static_cast<uint32_t>(rows_.size()));
      } catch (const CdxCorrupt &e) {
        broken = e.what();
      }
      b->endRead();
      if (!broken.empty()) {
        fail("struttura dell'indice: " + broken);
        return false;
      }
    }
    if (chance(25)) {
      for (size_t i = 0; i < std::size(kOrders); ++i)
        if (!sameOrder(*table_, i, "scrittore"))
          return false;
      if (!check(table_->checkBag(), "controllo dell'indice dallo scrittore"))
        return false;
    }
    return readerCheck(chance(30));
  }

  // The second opening reads what the writer left: one order or all of them,
  // prefix seeks (deleted rows passed over; outside a read transaction, so
  // made without the bag's lock), and a walk in a read transaction.
  bool readerCheck(bool everything) {
    if (!reader_)
      return true;
    Table &r = *reader_;
    if (r.recCount() != rows_.size()) {
      fail("il lettore conta " + std::to_string(r.recCount()) + " righe, il modello " + std::to_string(rows_.size()));
      return false;
    }
    const size_t one = pick(static_cast<unsigned>(std::size(kOrders)));
    for (size_t i = 0; i < std::size(kOrders); ++i)
      if ((everything || i == one) && !sameOrder(r, i, "lettore"))
        return false;
    const Order &ord = kOrders[one];
    if (!r.selectOrder(ord.tag)) {
      fail(std::string("il lettore non sceglie l'ordine ") + ord.tag);
      return false;
    }
    const Entries &want = wanted(one);
    for (int k = 0; k < 3 && !rows_.empty(); ++k) {
      const std::string &key = want[pick(static_cast<unsigned>(want.size()))].first;
      const std::string prefix = key.substr(0, 1 + pick(static_cast<unsigned>(key.size())));
      uint32_t expected = 0;
      for (auto &[k2, rec] : want)
        if (k2.compare(0, prefix.size(), prefix) == 0 && !rows_[rec - 1].deleted) {
          expected = rec;
          break;
        }
      const bool found = r.seek(textcodec::toUtf8(prefix));
      if (found != (expected != 0) || (found && r.recNo() != expected)) {
        fail(std::string("il lettore cerca '") + textcodec::toUtf8(prefix) + "' in " + ord.tag + " e trova " +
             (found ? std::to_string(r.recNo()) : std::string("nulla")) + ", il modello " + std::to_string(expected) +
             (r.lastError().empty() ? "" : " [" + r.lastError() + "]"));
        return false;
      }
    }
    if (everything) {
      if (!check(r.checkBag(), "controllo dell'indice dal lettore"))
        return false;
      std::vector<uint32_t> walked, live;
      {
        Table::ReadTransaction rt(r);
        for (r.goTop(); !r.eof(); r.skip())
          walked.push_back(r.recNo());
      }
      for (auto &e : want)
        if (!rows_[e.second - 1].deleted)
          live.push_back(e.second);
      if (walked != live) {
        fail(std::string("il lettore scorre ") + ord.tag + " e vede " + std::to_string(walked.size()) + " righe, il modello " +
             std::to_string(live.size()) + (r.lastError().empty() ? "" : " [" + r.lastError() + "]"));
        return false;
      }
    }
    return true;
  }

  // The files once closed: the engine opening them afresh and the
  // independent reader agree with each other and with the rows.
  void finalCheck() {
    what_ = "controllo finale";
    if (!check(reader_->close(), "chiusura del lettore") || !check(table_->close(), "chiusura"))
      return;
    reader_.reset();
    table_.reset();
    levels_ = treeLevels(bag_);
    std::vector<OrderCheck> checks;
    for (const Order &ord : kOrders)
      checks.push_back({ord.tag, !ord.ascending, [&ord](const RawRow &raw) { return ord.key(fromRaw(raw)); }});
    TableCheck c = checkTable(path_, bag_, checks);
    if (!c.problems.empty()) {
      std::string text;
      for (size_t i = 0; i < c.problems.size() && i < 5; ++i)
        text += (i ? "; " : "") + c.problems[i];
      fail("dopo la chiusura: " + text);
      return;
    }
    std::vector<Row> onDisk;
    for (auto &raw : c.raw.rows)
      onDisk.push_back(fromRaw(raw));
    bool same = onDisk.size() == rows_.size();
    for (size_t i = 0; same && i < rows_.size(); ++i)
      for (const Order &ord : kOrders)
        same = same && ord.key(onDisk[i]) == ord.key(rows_[i]) && onDisk[i].deleted == rows_[i].deleted;
    if (!same)
      fail("le righe del file non sono quelle del modello");
  }

  uint32_t target_;
  std::mt19937_64 rng_;
  ScratchDir dir_;
  std::string path_ = dir_.path("MOPERS.QMX");
  std::string bag_ = dir_.path("MOPERS.cdx");
  std::unique_ptr<Table> table_, reader_;
  std::vector<Employee> staff_;
  unsigned days_ = 1;
  std::vector<Row> rows_;
  uint32_t appended_ = 0;
  size_t peak_ = 0;
  uint32_t round_ = 0;
  std::optional<uint32_t> matureFrom_;
  int packs_ = 0;
  int partsKept_ = 0, partsUndone_ = 0;
  std::string what_;
  std::string failure_;
  std::vector<std::optional<Entries>> wanted_;
  std::map<std::string, int> levels_;
};

TEST(BagModel, RandomSequencesKeepEveryOrderEqualToTheModel) {
  const uint64_t first = trialSeed("bag model");
  const uint64_t sequences = envNumber("VDZ_BAG_SEQUENCES", 8);
  const uint64_t maxRows = std::max<uint64_t>(envNumber("VDZ_BAG_MAX_ROWS", 2000), 4);
  const uint64_t fixedRows = envNumber("VDZ_BAG_ROWS", 0);
  // No new sequence starts after this many seconds (0: none is left out).
  const uint64_t seconds = envNumber("VDZ_BAG_SECONDS", 30);
  const auto begun = std::chrono::steady_clock::now();
  auto elapsed = [](std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  };
  int failures = 0, parts = 0;
  uint64_t ran = 0;
  size_t mostKeys = 0;
  // The largest first, so a slow machine leaves out only small ones.
  for (uint64_t i = sequences; i-- > 0;) {
    if (seconds && elapsed(begun) > static_cast<double>(seconds))
      break;
    const uint64_t seed = first + i;
    // Sizes spread evenly on a log scale, so every run reaches its largest.
    std::mt19937_64 sizer(seed);
    const double at = (static_cast<double>(i) + std::uniform_real_distribution<double>(0, 1)(sizer)) /
                      static_cast<double>(sequences);
    const uint32_t rows = static_cast<uint32_t>(
        fixedRows ? fixedRows : std::llround(3.0 * std::pow(static_cast<double>(maxRows) / 3.0, at)));
    const auto start = std::chrono::steady_clock::now();
    // Every third sequence of a modest size with the check after every
    // change on: no change of a whole bag may be taken for damage.
    const bool checked = seed % 3 == 0 && rows <= 4000;
    Sequence s(seed, rows);
    setCheckBagsAfterWrite(checked);
    const std::string fault = s.run();
    setCheckBagsAfterWrite(false);
    ++ran;
    mostKeys = std::max(mostKeys, s.peakRows() * std::size(kOrders));
    std::string levels;
    for (auto &[tag, n] : s.levels())
      levels += " " + tag + ":" + std::to_string(n);
    parts += s.partsKept() + s.partsUndone();
    std::printf("seed %llu, %u rows%s: %s after %u rounds, at most %zu rows, %zu at the end,%s levels, "
                "batches in parts %d kept %d taken back, %.1f s\n",
                static_cast<unsigned long long>(seed), rows, checked ? " (check after every change)" : "",
                fault.empty() ? "right" : "FAULT", s.rounds(),
                s.peakRows(), s.rowCount(), levels.empty() ? " no" : levels.c_str(), s.partsKept(),
                s.partsUndone(), elapsed(start));
    std::fflush(stdout);
    if (!fault.empty()) {
      ADD_FAILURE() << "seed " << seed << ", " << rows << " rows, " << fault << "\nto repeat: VDZ_SEED=" << seed
                    << " VDZ_BAG_ROWS=" << rows << " VDZ_BAG_SEQUENCES=1";
      if (++failures == 5)
        break;
    }
  }
  std::printf("%llu of %llu sequences, at most %zu keys, %.1f s\n", static_cast<unsigned long long>(ran),
              static_cast<unsigned long long>(sequences), mostKeys, elapsed(begun));
  // Small budgets on some openings send large batches out in parts.
  if (mostKeys >= 6 * 500) {
    EXPECT_GT(parts, 0) << "no batch went to the files in parts";
  }
}

} // namespace
