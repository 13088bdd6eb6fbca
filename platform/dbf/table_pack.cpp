// Pack, zap and the index rebuild: the table and its bag written anew under
// temporary names and put in place together through the journal.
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

// Pack and zap write the table anew under a temporary name, with a new bag
// for it, and put both in place through the journal: a crash leaves the old
// pair or the new one.
Status Table::replaceFiles(bool keepRows, const Rebuild *rebuild) {
  if (Status s = flush(); !s)
    return s;
  if (Status s = commitBatch(); !s)
    return s;
  const std::string newTable = path_ + ".new";
  const std::string bagPath = rebuild ? rebuild->bagPath : bag_ ? bag_->path() : std::string();
  const std::string newBag = bagPath.empty() ? std::string() : bagPath + ".new";
  fsutil::removeLeftover(newTable);
  File nt;
  std::string err;
  if (!nt.createNew(newTable, err))
    return fail("impossibile creare " + newTable + ": " + err);
  auto giveUp = [&](const std::string &why) {
    fsutil::removeLeftover(newTable);
    if (!newBag.empty())
      fsutil::removeLeftover(newBag);
    return fail(why);
  };
  // Locked before it takes the table's name, so nobody opens it in between.
  if (!nt.tryLock(kOpenLock, 1, File::Lock::Write) || (local_ && !nt.tryFlock(true)))
    return giveUp("impossibile bloccare " + newTable);

  std::vector<uint8_t> head(headerLen_);
  if (file_.readAt(0, head.data(), headerLen_) != headerLen_)
    return giveUp("intestazione di " + path_ + " illeggibile");
  std::vector<uint8_t> rows;
  uint32_t out = 0;
  if (keepRows) {
    std::vector<uint8_t> r(recLen_);
    for (uint32_t i = 1; i <= count_; ++i) {
      if (!readRecord(i, r.data()))
        return giveUp("lettura non riuscita su " + path_);
      if (r[0] == '*')
        continue;
      rows.insert(rows.end(), r.begin(), r.end());
      ++out;
    }
  }
  put32(head.data() + 4, out);
  stampDate(head.data());
  if (rebuild)
    head[28] |= 0x01; // the table now has a structural bag
  rows.push_back(kEofMark);
  if (!nt.writeAt(0, head.data(), head.size()) || !nt.writeAt(headerLen_, rows.data(), rows.size()))
    return giveUp("scrittura non riuscita su " + newTable + ": " + nt.error());

  std::unique_ptr<Bag> nb;
  if (rebuild) {
    nb = Bag::create(newBag, false, err, false);
    if (!nb)
      return giveUp("indice " + newBag + ": " + err);
    if (local_ && !nb->file().tryFlock(true))
      return giveUp("impossibile bloccare " + newBag);
    try {
      for (const OrderDef &def : *rebuild->orders) {
        if (!def.condition.empty())
          return giveUp("condizione dell'ordine " + def.tag + " non gestita");
        if (def.tag.empty() || def.tag.size() > 10)
          return giveUp("nome dell'ordine non valido: " + def.tag);
        auto expr = KeyExpr::compile(def.key, fields_, err);
        if (!expr)
          return giveUp("ordine " + def.tag + ": " + err);
        const auto &progress = *rebuild->progress;
        const uint32_t every = std::max<uint32_t>(rebuild->every, 1);
        std::vector<std::pair<std::string, uint32_t>> entries;
        entries.reserve(out);
        for (uint32_t k = 0; k < out; ++k) {
          entries.emplace_back(expr->evaluate(rows.data() + static_cast<size_t>(k) * recLen_), k + 1);
          if (progress && (k + 1) % every == 0)
            progress(def, k + 1, out);
        }
        if (progress)
          progress(def, out, out);
        OrderDef stored = def;
        stored.tag = upperAscii(def.tag); // tags are kept in capitals
        (void)nb->beginWrite(); // an exclusive bag takes no lock
        nb->addTag(stored, std::move(*expr), std::move(entries));
        nb->endWrite();
      }
    } catch (const CdxCorrupt &e) {
      return giveUp(std::string("indice ") + newBag + ": " + e.what());
    }
    if (Status w = nb->writeFresh(); !w)
      return giveUp(w.text());
  } else if (bag_) {
    nb = Bag::create(newBag, false, err, false);
    if (!nb)
      return giveUp("indice " + newBag + ": " + err);
    if (local_ && !nb->file().tryFlock(true))
      return giveUp("impossibile bloccare " + newBag);
    try {
      for (size_t i = 0; i < bag_->tagCount(); ++i) {
        Tag *t = bag_->tagAt(i);
        if (!t->usable())
          continue;
        std::vector<std::pair<std::string, uint32_t>> entries;
        entries.reserve(out);
        for (uint32_t k = 0; k < out; ++k)
          entries.emplace_back(t->expr().evaluate(rows.data() + static_cast<size_t>(k) * recLen_), k + 1);
        OrderDef d{t->name(), !t->descending(), t->expression(), {}};
        (void)nb->beginWrite(); // an exclusive bag takes no lock
        nb->addTag(d, t->expr(), std::move(entries));
        nb->endWrite();
      }
    } catch (const CdxCorrupt &e) {
      return giveUp(std::string("indice ") + newBag + ": " + e.what());
    }
    if (Status w = nb->writeFresh(); !w)
      return giveUp(w.text());
  }

  Journal j(path_);
  Status s = j.begin(bagPath);
  if (s)
    s = j.recordReplace(newTable, newBag);
  if (s)
    s = j.seal();
  if (!s) {
    (void)j.finish(); // nothing of the old files was touched
    return giveUp(s.text());
  }
  // From here the replacement is finished by whoever recovers, if not by us.
  if (int e = newBag.empty() ? 0 : renamePath(newBag, bagPath); e != 0) {
    // Nothing was moved: the old pair stays.
    if (Status f = j.finish(); !f)
      return fail("impossibile sostituire " + bagPath + ": " + systemReason(e) + "; " + f.text());
    return giveUp("impossibile sostituire " + bagPath + ": " + systemReason(e));
  }
  if (int e = renamePath(newTable, path_); e != 0) {
    // The new bag is in place, the old table still here: the next opener
    // finishes the replacement. This opening must not write to the old table
    // meanwhile, so it ends.
    j.abandon();
    bag_.reset();
    order_ = nullptr;
    file_.close();
    setEof();
    return fail("impossibile sostituire " + path_ + ": " + systemReason(e) +
                ". Chiudere e riaprire la tabella per completare l'operazione");
  }
  if (Status f = j.finish(); !f)
    return fail(f.text());
  const std::string selected = order_ ? order_->name() : std::string();
  file_ = std::move(nt);
  if (nb)
    nb->renamed(bagPath);
  bag_ = std::move(nb);
  if (bag_ && cacheLimit_)
    bag_->cacheLimit = cacheLimit_;
  order_ = nullptr;
  count_ = out;
  headerDirty_ = false;
  forgetBlocks();
  if (!selected.empty())
    (void)selectOrder(selected); // the same tags were built again
  return {};
}

Status Table::zap() {
  if (Status s = writable(); !s)
    return s;
  if (shared_)
    return fail("per svuotare " + path_ + " serve l'uso esclusivo");
  if (Status s = replaceFiles(false); !s)
    return s;
  setEof();
  bof_ = true;
  notify(TableEvent::Reset);
  return {};
}

Status Table::rebuild(const std::string &bagPath, const std::vector<OrderDef> &orders,
                      const std::function<void(const OrderDef &, uint32_t, uint32_t)> &progress,
                      uint32_t every) {
  if (Status s = writable(true); !s)
    return s;
  if (shared_)
    return fail("per ricostruire l'indice di " + path_ + " serve l'uso esclusivo");
  if (bagPath.empty() || orders.empty())
    return fail("nessun ordine da costruire per " + path_);
  const Rebuild r{bagPath, &orders, &progress, every};
  if (Status s = replaceFiles(true, &r); !s)
    return s;
  // The new bag ends any damage recorded for the old one.
  if (fsutil::removeFile(damagePathFor(path_)))
    damage_.clear();
  bagLost_.clear();
  orderLost_ = false;
  countWrong_ = false; // the new header counts what the table holds
  goTop();
  notify(TableEvent::Reset);
  return {};
}

Status Table::pack() {
  if (Status s = writable(); !s)
    return s;
  if (shared_)
    return fail("per compattare " + path_ + " serve l'uso esclusivo");
  if (Status s = replaceFiles(true); !s)
    return s;
  goTop();
  notify(TableEvent::Reset);
  return {};
}

} // namespace vdz::dbf
