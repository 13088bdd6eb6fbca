// The bag opened, created and closed, its orders built and selected.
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

Status Table::openBag(const std::string &path) {
  if (Status s = flush(); !s)
    return s;
  if (Status s = commitBatch(); !s)
    return s;
  bag_.reset();
  order_ = nullptr;
  bagLost_.clear();
  orderLost_ = false;
  // Damage recorded by anyone keeps the bag unused until it is rebuilt.
  if (present(damagePathFor(path_))) {
    (void)checkDamage(); // its refusal is for writers: here only damage_ is wanted
    return loseBag(damage_, false);
  }
  if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT)
    return loseBag("indice " + path + " mancante", true);
  std::string err;
  auto b = Bag::open(path, fields_, !readOnly_, shared_, err);
  if (!b) {
    // A bag that is there to be read but contradicts itself is damage;
    // one this process may not read is only this opening's trouble.
    const bool readable = ::access(path.c_str(), readOnly_ ? R_OK : R_OK | W_OK) == 0;
    return loseBag("indice " + path + ": " + err, readable);
  }
  if (local_ && !b->file().tryFlock(!shared_))
    return loseBag("indice " + path + ": " + (shared_ ? "aperto in uso esclusivo" : "in uso da altri"), false);
  bag_ = std::move(b);
  if (cacheLimit_)
    bag_->cacheLimit = cacheLimit_;
  if (readTransactions_ > 0)
    bag_->holdReads(true);
  posGen_ = ~0ULL;
  return {};
}

Status Table::createBag(const std::string &path) {
  if (Status s = writable(); !s)
    return s;
  // Others with the bag open would go on with orders that no longer exist.
  if (shared_)
    return fail("per creare l'indice " + path + " serve l'uso esclusivo di " + path_);
  if (Status s = flush(); !s)
    return s;
  if (Status s = commitBatch(); !s)
    return s;
  bag_.reset();
  order_ = nullptr;
  std::string err;
  auto b = Bag::create(path, shared_, err);
  if (!b)
    return fail("indice " + path + ": " + err);
  if (local_ && !b->file().tryFlock(true))
    return fail("indice " + path + ": in uso da altri");
  bag_ = std::move(b);
  if (cacheLimit_)
    bag_->cacheLimit = cacheLimit_;
  // A new bag ends any damage recorded for the old one.
  if (fsutil::removeFile(damagePathFor(path_)))
    damage_.clear();
  bagLost_.clear();
  orderLost_ = false;
  // The table now has a structural bag: say so in its header.
  uint8_t flags = 0;
  if (file_.readAt(28, &flags, 1) == 1 && !(flags & 0x01)) {
    flags |= 0x01;
    if (!file_.writeAt(28, &flags, 1))
      return fail("scrittura non riuscita su " + path_ + ": " + file_.error());
    forgetBlocks();
  }
  return {};
}

void Table::setIndexCacheLimit(size_t bytes) {
  cacheLimit_ = bytes;
  if (bag_)
    bag_->cacheLimit = bytes ? bytes : Bag::kDefaultCacheLimit;
}

Status Table::closeBag() {
  Status s = commit();
  bag_.reset();
  order_ = nullptr;
  return s;
}

size_t Table::orderCount() const { return bag_ ? bag_->tagCount() : 0; }

std::string Table::orderName(size_t n) const {
  if (!bag_ || n == 0 || n > bag_->tagCount())
    return {};
  return bag_->tagAt(n - 1)->name();
}

std::string Table::currentOrder() const { return order_ ? order_->name() : std::string(); }

Status Table::createOrder(const OrderDef &def,
                          const std::function<void(uint32_t, uint32_t)> &progress, uint32_t every) {
  if (Status s = writable(); !s)
    return s;
  if (!def.condition.empty())
    return fail("condizione dell'ordine " + def.tag + " non gestita");
  if (def.tag.empty() || def.tag.size() > 10)
    return fail("nome dell'ordine non valido: " + def.tag);
  if (!bag_)
    return fail("nessun indice aperto per " + path_);
  if (shared_)
    return fail("per creare l'ordine " + def.tag + " serve l'uso esclusivo di " + path_);
  if (Status s = flush(); !s)
    return s;
  std::string err;
  auto expr = KeyExpr::compile(def.key, fields_, err);
  if (!expr)
    return fail(err);
  const uint32_t total = recCount();
  std::vector<std::pair<std::string, uint32_t>> entries;
  entries.reserve(total);
  std::vector<uint8_t> r(recLen_);
  if (every == 0)
    every = 1;
  for (uint32_t i = 1; i <= total; ++i) {
    if (!readRecord(i, r.data()))
      return fail("lettura non riuscita su " + path_);
    entries.emplace_back(expr->evaluate(r.data()), i);
    if (progress && i % every == 0)
      progress(i, total);
  }
  if (progress)
    progress(total, total);
  OrderDef stored = def;
  stored.tag = upperAscii(def.tag); // tags are kept in capitals
  if (Status s = beginBatch(); !s)
    return s;
  try {
    (void)bag_->beginWrite(); // an exclusive bag takes no lock
    bag_->addTag(stored, std::move(*expr), std::move(entries));
    bag_->endWrite();
  } catch (const CdxCorrupt &e) {
    bag_->discardChanges();
    bagFailed(e);
    return fail(lastError_);
  }
  if (Status s = commitBatch(); !s)
    return s;
  order_ = nullptr;
  posGen_ = ~0ULL;
  return {};
}

bool Table::selectOrder(std::string_view tag) {
  saveForMove();
  if (!bag_ && !bagLost_.empty()) {
    // Whatever walk follows meant this order: it must not read in record order.
    orderLost_ = true;
    lastError_ = bagLost_;
    return false;
  }
  if (!bag_) {
    lastError_ = "nessun indice aperto";
    return false;
  }
  Tag *t = bag_->tag(tag);
  if (!t || !t->usable()) {
    lastError_ = "ordine " + std::string(tag) + " mancante";
    return false;
  }
  order_ = t;
  orderLost_ = false;
  posGen_ = ~0ULL;
  scopeTop_.reset();
  scopeBottom_.reset();
  return true;
}

bool Table::selectOrder(size_t n) {
  if (n == 0) {
    saveForMove();
    order_ = nullptr;
    orderLost_ = false;
    scopeTop_.reset();
    scopeBottom_.reset();
    return true;
  }
  if (!bag_ || n > bag_->tagCount())
    return false;
  return selectOrder(bag_->tagAt(n - 1)->name());
}

std::vector<std::pair<std::string, uint32_t>> Table::orderEntries(std::string_view tag) {
  std::vector<std::pair<std::string, uint32_t>> out;
  if (!bag_)
    return out;
  Tag *t = bag_->tag(tag);
  if (!t)
    return out;
  try {
    ReadSection section(*bag_);
    out = t->entries();
  } catch (const CdxCorrupt &e) {
    bagFailed(e);
    return {};
  } catch (const BagBusy &e) {
    lastError_ = e.what();
    return {};
  }
  for (auto &e : out)
    e.first = textcodec::toUtf8(e.first);
  return out;
}

} // namespace vdz::dbf
