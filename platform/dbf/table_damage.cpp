// Damage of the bag: recorded beside the table, reported, and the checks
// that find it (the whole bag, or what one change wrote).
#include "platform/dbf/table.h"
#include "platform/dbf/table_private.h"
#include "platform/fsutil.h"

#include "platform/clock.h"
#include "platform/fsutil.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "platform/reasons.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vdz::dbf {

using namespace tablepriv;

namespace {

std::atomic<bool> gCheckAfterWrite{false};

std::string missingRecord(const Tag &t, uint32_t rec) {
  return "ordine " + t.name() + ": manca il record " + std::to_string(rec);
}

} // namespace

std::string tablepriv::keyMismatch(const Tag &t, const uint8_t *key, uint32_t rec, const uint8_t *row,
                                   std::vector<uint8_t> &want) {
  want.resize(t.keyLength());
  t.expr().evaluate(row, want.data());
  if (std::memcmp(want.data(), key, want.size()) == 0)
    return {};
  auto text = [](const uint8_t *k, size_t n) {
    std::string s(reinterpret_cast<const char *>(k), n);
    while (!s.empty() && s.back() == ' ')
      s.pop_back();
    return "\"" + textcodec::toUtf8(s) + "\"";
  };
  return "la chiave " + text(key, want.size()) + " non è quella del record " + std::to_string(rec) + " (" +
         text(want.data(), want.size()) + ")";
}

Status Table::checkDamage() {
  const std::string marker = damagePathFor(path_);
  if (!present(marker)) {
    // A bag this opening lost refuses writes even where no marker could be
    // left (or another process has removed it): keys would be missed.
    damage_ = bagLost_;
    return bagLost_.empty() ? Status() : refuseWrites();
  }
  File f;
  std::string err, text = "indice danneggiato";
  if (f.open(marker, false, err)) {
    std::string buf(512, '\0');
    buf.resize(f.readAt(0, buf.data(), buf.size()));
    if (!buf.empty())
      text = buf;
  }
  damage_ = text;
  return refuseWrites();
}

Status Table::refuseWrites() {
  return fail("Impossibile modificare " + path_ + ": " + damage_ +
              ".\rEseguire la ricostruzione degli indici.");
}

// Left beside the table so that every process refuses to write until the
// index rebuild has made the bag anew.
void Table::recordDamage(const std::string &text) {
  damage_ = text;
  const std::string marker = damagePathFor(path_);
  File f;
  std::string err;
  if (!f.createNew(marker, err))
    return; // already recorded, or the folder refuses: the bag stays closed here anyway
  if (!f.writeAt(0, text.data(), text.size()))
    fsutil::removeLeftover(marker);
}

// This opening goes on without its bag: writes refuse and order walks end
// (see bagFailure()); with `record` the damage is left beside the table for
// every other process too.
Status Table::loseBag(const std::string &text, bool record) {
  if (record)
    recordDamage(text);
  bagLost_ = text;
  return fail(text);
}

// A walk meant for an order of a bag lost since: nothing is read, rather
// than rows in record order.
bool Table::orderGone() {
  if (order_ || !orderLost_)
    return false;
  setEof();
  bof_ = true;
  lastError_ = bagLost_;
  notify(TableEvent::Moved);
  // Every walk in an order whose bag was given up stops the reader, not only
  // the one that met the damage: an empty walk would read as no rows.
  throwDamage();
}

void setCheckBagsAfterWrite(bool on) { gCheckAfterWrite.store(on); }
bool checkBagsAfterWrite() { return gCheckAfterWrite.load(); }

// The change is in the files either way; a bag that contradicts itself after
// it is marked damaged, so nothing more is written into it.
Status Table::checkAfterWrite() {
  if (!gCheckAfterWrite.load() || !bag_) {
    checkRecs_.clear();
    return {};
  }
  const std::string why = checkChange();
  if (why.empty())
    return {};
  CdxCorrupt e("indice " + bag_->path() + " danneggiato: " + why);
  e.named = true;
  bagFailed(e);
  return fail(lastError_);
}

void Table::bagFailed(const std::exception &e) {
  // Damage met inside an order already names the bag file and the order.
  const auto *corrupt = dynamic_cast<const CdxCorrupt *>(&e);
  lastError_ = corrupt && corrupt->named
                   ? std::string(e.what())
                   : "indice " + (bag_ ? bag_->path() : std::string()) + " danneggiato: " + e.what();
  recordDamage(lastError_);
  bagLost_ = lastError_;
  orderLost_ = orderLost_ || order_ != nullptr;
  if (bag_)
    bag_->abandon();
  // Nothing more is written into a bag that contradicts itself; the open
  // check will report it missing until the index is rebuilt.
  bag_.reset();
  order_ = nullptr;
  posGen_ = ~0ULL;
}

Status Table::checkBag() {
  if (!bag_)
    return fail("la tabella " + path_ + " non ha un indice aperto");
  std::string why;
  if (!bag_->beginRead())
    return fail("l'indice di " + path_ + " è occupato da un altro utente: riprovare più tardi");
  try {
    const uint32_t records = readCount();
    // Every row, read once: each entry is held against the key its record
    // gives, and each live row must be met once in every order.
    std::vector<uint8_t> rows(static_cast<size_t>(records) * recLen_), want;
    for (uint32_t r = 1; why.empty() && r <= records; ++r)
      if (!readRecord(r, rows.data() + static_cast<size_t>(r - 1) * recLen_))
        why = "record " + std::to_string(r) + " illeggibile in " + path_;
    std::vector<std::vector<bool>> seen(bag_->tagCount());
    auto entries = [&](size_t order, const uint8_t *key, uint32_t rec) -> std::string {
      const Tag &t = *bag_->tagAt(order);
      if (!t.usable())
        return {};
      std::vector<bool> &met = seen[order];
      met.resize(static_cast<size_t>(records) + 1);
      if (met[rec])
        return "record " + std::to_string(rec) + " presente due volte";
      met[rec] = true;
      return keyMismatch(t, key, rec, rows.data() + static_cast<size_t>(rec - 1) * recLen_, want);
    };
    if (why.empty())
      why = bag_->checkStructure(records, entries);
    for (size_t i = 0; why.empty() && i < seen.size(); ++i) {
      if (!bag_->tagAt(i)->usable())
        continue;
      seen[i].resize(static_cast<size_t>(records) + 1);
      for (uint32_t r = 1; why.empty() && r <= records; ++r)
        if (rows[static_cast<size_t>(r - 1) * recLen_] != '*' && !seen[i][r])
          why = missingRecord(*bag_->tagAt(i), r);
    }
  } catch (const CdxCorrupt &e) {
    why = e.what();
  }
  bag_->endRead();
  if (why.empty())
    return {};
  return fail("indice " + bag_->path() + " danneggiato: " + why);
}

// The check after a change: the whole bag's shape, then what the change
// wrote: every entry of the leaf pages it wrote against its record, and
// every row it keyed in every order under the key it gives.
std::string Table::checkChange() {
  std::vector<uint32_t> recs = std::exchange(checkRecs_, {});
  std::vector<uint32_t> pages = bag_->takeWrittenLeaves();
  const uint32_t counter = bag_->counter();
  if (!bag_->beginRead())
    return {}; // the lock was not had in time: nothing is known to be wrong
  // Another workstation wrote since: the pages may hold its changes, even
  // another order's keys; the walk of the whole bag still runs.
  if (bag_->counter() != counter)
    pages.clear();
  std::string why;
  try {
    const uint32_t records = readCount();
    std::vector<uint8_t> row(recLen_), want;
    auto entries = [&](size_t order, const uint8_t *key, uint32_t rec) -> std::string {
      const Tag &t = *bag_->tagAt(order);
      if (!t.usable())
        return {};
      if (!readRecord(rec, row.data()))
        return "record " + std::to_string(rec) + " illeggibile";
      return keyMismatch(t, key, rec, row.data(), want);
    };
    why = bag_->checkStructure(records);
    if (why.empty())
      why = bag_->checkLeaves(pages, records, entries);
    std::sort(recs.begin(), recs.end());
    recs.erase(std::unique(recs.begin(), recs.end()), recs.end());
    for (uint32_t r : recs) {
      if (!why.empty())
        break;
      if (r > records || !readRecord(r, row.data()) || row[0] == '*')
        continue;
      for (size_t i = 0; why.empty() && i < bag_->tagCount(); ++i) {
        const Tag &t = *bag_->tagAt(i);
        if (!t.usable())
          continue;
        want.resize(t.keyLength());
        t.expr().evaluate(row.data(), want.data());
        if (!bag_->holds(i, want.data(), r))
          why = missingRecord(t, r);
      }
    }
  } catch (const CdxCorrupt &e) {
    why = e.what();
  }
  bag_->endRead();
  return why;
}

} // namespace vdz::dbf
