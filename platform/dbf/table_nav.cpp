// Moves: in record order or through an order of the bag, within scopes
// and the filter, and the notifications they send.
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

// On a network mount a move holds the writer byte for reading: taking a lock
// makes the client drop what it cached of the file, and no writer is halfway
// through a change meanwhile, so a key is never paired with an old record.
bool Table::beginNetworkRead() {
  // A write batch holds the writer byte for writing already (a read lock
  // taken now would turn it into a read lock).
  if (writeBatch_)
    return true;
  if (local_ || !shared_ || netReads_++ > 0)
    return true;
  if (file_.lock(kWriterLock, 1, File::Lock::Read))
    return true;
  --netReads_;
  lastError_ = "la tabella " + path_ + " è occupata da un altro utente: riprovare più tardi";
  return false;
}

Table::Move::Move(Table &t) : t_(t) {
  t.saveForMove();
  held_ = t.beginNetworkRead();
  if (!held_) {
    t.setEof();
    t.notify(TableEvent::Moved);
  }
}

Table::Move::~Move() {
  if (held_)
    t_.endNetworkRead();
}

void Table::endNetworkRead() {
  if (writeBatch_)
    return;
  if (local_ || !shared_ || --netReads_ > 0)
    return;
  file_.unlock(kWriterLock, 1);
}

void Table::currentKey(uint8_t *out) const { order_->expr().evaluate(rec_.data(), out); }

bool Table::inTopScope(const uint8_t *key) const {
  if (!scopeTop_)
    return true;
  size_t n = std::min(scopeTop_->size(), order_->keyLength());
  int c = std::memcmp(key, scopeTop_->data(), n);
  return order_->descending() ? c <= 0 : c >= 0;
}

bool Table::inBottomScope(const uint8_t *key) const {
  if (!scopeBottom_)
    return true;
  size_t n = std::min(scopeBottom_->size(), order_->keyLength());
  int c = std::memcmp(key, scopeBottom_->data(), n);
  return order_->descending() ? c >= 0 : c <= 0;
}

// A move that reads a few entries of the selected order and the rows they
// name. Outside a read transaction on a local shared table it goes first
// without the bag's lock and is confirmed after; one that met a writer
// halfway is made again, whole, under the lock. `body` sets everything it
// moves afresh each time it runs.
template <class Body> void Table::shortRead(Body &&body) {
  for (bool optimistic : {true, false}) {
    try {
      {
        ReadSection section(*bag_, optimistic);
        body();
      }
      if (bag_->confirmRead())
        return;
    } catch (const CdxCorrupt &) {
      // Damage seen without the lock may be a writer's half-written page.
      if (!optimistic || bag_->confirmRead())
        throw;
    }
  }
}

// Walks from `p` (inclusive) in one direction to the first visible record in
// scope, and stands there; false (and nothing loaded) when there is none.
bool Table::walk(CdxPos p, bool forward, bool) {
  while (p.valid()) {
    const uint8_t *k = order_->keyAt(p);
    if (forward ? !inBottomScope(k) : !inTopScope(k)) {
      checkStop(p, k);
      return false;
    }
    if (forward ? inTopScope(k) : inBottomScope(k)) {
      if (loadEntry(p, k) && visible()) {
        pos_ = p;
        posGen_ = bag_->generation();
        return true;
      }
    }
    if (!(forward ? order_->next(p) : order_->prev(p)))
      return false;
  }
  return false;
}

// Loads the record an entry names, and only if the record gives the
// entry's key: an entry naming a record the table does not hold, or another
// record (live or deleted, which keeps its keys), is damage of the order,
// never a row quietly missing from it or met in another's place, which a
// writer would then change or delete.
bool Table::loadEntry(const CdxPos &p, const uint8_t *entry) {
  const uint32_t r = entryRecord(p);
  if (!load(r))
    return false;
  checkEntryKey(entry, r, rec_.data());
  return true;
}

// The entry a move stops at without taking it: the first one past the
// prefix sought or past the scope. Its record must give its key as well,
// or an entry whose key no longer matches its record would hide that
// record from a seek, or end a walk before it, and a writer would then add
// the row a second time or leave its old one. The record is read beside
// the move's own, which stays as it is; an entry found right before is not
// read again (see Tag::stopKey).
void Table::checkStop(const CdxPos &p, const uint8_t *entry) {
  const uint32_t r = entryRecord(p);
  const size_t len = order_->keyLength();
  if (r == order_->stopRec && order_->stopKey.size() == len && std::memcmp(order_->stopKey.data(), entry, len) == 0)
    return;
  stopRow_.resize(recLen_);
  if (!readRecord(r, stopRow_.data()))
    return; // unreadable: nothing to compare, as a walk passes it
  checkEntryKey(entry, r, stopRow_.data());
  order_->stopKey.assign(entry, entry + len);
  order_->stopRec = r;
}

// The record an entry names, which the table must hold.
uint32_t Table::entryRecord(const CdxPos &p) {
  const uint32_t r = order_->recAt(p);
  if (r < 1 || (r > count_ && r > readCount()))
    order_->damaged("il record " + std::to_string(r) + " non esiste (la tabella ne ha " +
                    std::to_string(count_) + ")");
  return r;
}

void Table::checkEntryKey(const uint8_t *entry, uint32_t r, const uint8_t *row) {
  std::array<uint8_t, kMaxKeyLength> key;
  order_->expr().evaluate(row, key.data());
  if (std::memcmp(key.data(), entry, order_->keyLength()) != 0) {
    std::vector<uint8_t> want;
    order_->damaged(keyMismatch(*order_, entry, r, row, want));
  }
}

// The end of a move that met damage (after bagFailed()): the caller must
// not read the table's end as the end of its rows.
void Table::throwDamage() { throw IndexDamaged(path_, lastError_); }

// Re-finds the current record in the selected order; `exact` tells whether
// its entry is there (else pos_ is on the entry that follows it).
bool Table::syncPos(bool &exact) {
  exact = false;
  if (posGen_ == bag_->generation() && pos_.valid()) {
    exact = true;
    return true;
  }
  std::vector<uint8_t> key(order_->keyLength());
  currentKey(key.data());
  pos_ = order_->seekEntry(key.data(), recno_);
  posGen_ = bag_->generation();
  if (!pos_.valid())
    return false;
  exact = order_->recAt(pos_) == recno_ &&
          std::memcmp(order_->keyAt(pos_), key.data(), key.size()) == 0;
  return true;
}

void Table::recordWalk(uint32_t from, bool forward) {
  uint32_t n = readCount();
  for (uint32_t r = from; r >= 1 && r <= n; r = forward ? r + 1 : r - 1) {
    if (!load(r))
      continue;
    if (visible())
      return;
    if (forward && shared_ && !showDeleted_ && rec_[0] == '*')
      r = deletedRunEnd(r, n);
  }
  if (forward) {
    setEof();
  } else {
    bof_ = true;
    setEof();
  }
}

// The last record of the run of deleted records that `r` (deleted) begins,
// read many records at a time: a table whose released rows gather at its
// start is not read one record at a time to pass them. The record after the
// run is loaded and checked as usual by the caller.
uint32_t Table::deletedRunEnd(uint32_t r, uint32_t n) {
  constexpr uint32_t kRun = 128;
  while (r < n) {
    const uint32_t count = std::min(kRun, n - r);
    run_.resize(static_cast<size_t>(count) * recLen_);
    const size_t got = file_.readAt(headerLen_ + static_cast<uint64_t>(r) * recLen_, run_.data(), run_.size());
    const uint32_t whole = static_cast<uint32_t>(got / recLen_);
    for (uint32_t i = 0; i < whole; ++i) {
      uint8_t flag = run_[static_cast<size_t>(i) * recLen_];
      if (!batchRows_.empty())
        if (auto it = batchRows_.find(r + i + 1); it != batchRows_.end())
          flag = it->second[0]; // a row the write batch has changed
      if (flag != '*')
        return r + i;
    }
    if (whole < count)
      return r + whole;
    r += count;
  }
  return r;
}

void Table::goTop() {
  const Move move(*this);
  if (!move.ready() || orderGone())
    return;
  bof_ = false;
  if (!order_) {
    recordWalk(1, true);
    if (eof_)
      bof_ = true;
    notify(TableEvent::Moved);
    return;
  }
  try {
    bool ok = false;
    shortRead([&] {
      CdxPos p = scopeTop_ ? order_->seekPrefix(reinterpret_cast<const uint8_t *>(scopeTop_->data()),
                                                scopeTop_->size())
                           : order_->first();
      ok = walk(p, true, true);
    });
    if (!ok) {
      setEof();
      bof_ = true;
    }
  } catch (const CdxCorrupt &e) {
    bagFailed(e);
    setEof();
    bof_ = true;
    notify(TableEvent::Moved);
    throwDamage();
  } catch (const BagBusy &e) {
    lastError_ = e.what();
    setEof();
    bof_ = true;
  }
  notify(TableEvent::Moved);
}

void Table::goBottom() {
  const Move move(*this);
  if (!move.ready() || orderGone())
    return;
  bof_ = false;
  if (!order_) {
    recordWalk(readCount(), false);
    if (eof_)
      bof_ = true;
    notify(TableEvent::Moved);
    return;
  }
  try {
    bool ok = false;
    shortRead([&] {
      CdxPos p;
      if (scopeBottom_) {
        // The last entry not after the bottom scope: step back from the first
        // entry past it.
        std::string past = *scopeBottom_;
        size_t n = std::min(past.size(), order_->keyLength());
        past.resize(n);
        CdxPos q = order_->seekPrefix(reinterpret_cast<const uint8_t *>(past.data()), n);
        while (q.valid() && inBottomScope(order_->keyAt(q)))
          if (!order_->next(q))
            q = CdxPos{};
        if (q.valid()) {
          checkStop(q, order_->keyAt(q));
          p = q;
          if (!order_->prev(p))
            p = CdxPos{};
        } else {
          p = order_->last();
        }
      } else {
        p = order_->last();
      }
      ok = walk(p, false, true);
    });
    if (!ok) {
      setEof();
      bof_ = true;
    }
  } catch (const CdxCorrupt &e) {
    bagFailed(e);
    setEof();
    bof_ = true;
    notify(TableEvent::Moved);
    throwDamage();
  } catch (const BagBusy &e) {
    lastError_ = e.what();
    setEof();
    bof_ = true;
  }
  notify(TableEvent::Moved);
}

bool Table::goTo(uint32_t recno) {
  const Move move(*this);
  if (!move.ready())
    return false;
  bof_ = false;
  posGen_ = ~0ULL;
  bool ok = load(recno);
  if (!ok)
    setEof();
  notify(TableEvent::Moved);
  return ok;
}

void Table::skip(long n) {
  const Move move(*this);
  if (!move.ready())
    return;
  if (n == 0) {
    if (!eof_)
      load(recno_);
    notify(TableEvent::Moved);
    return;
  }
  if (orderGone())
    return;
  const bool forward = n > 0;
  long steps = forward ? n : -n;
  bof_ = false;
  if (eof_) {
    if (forward) {
      notify(TableEvent::Moved);
      return;
    }
    {
      const Hush hush(*this);
      goBottom();
    }
    if (eof_) {
      bof_ = true;
      notify(TableEvent::Moved);
      return;
    }
    --steps;
  }
  for (; steps > 0 && !eof_; --steps) {
    const uint32_t here = recno_;
    if (!order_) {
      recordWalk(forward ? here + 1 : here - 1, forward);
      if (!forward && eof_) {
        // Back past the first record: stand on the first one, BOF set.
        recordWalk(1, true);
        bof_ = true;
        break;
      }
      continue;
    }
    bool ok = false, failed = false, damaged = false;
    try {
      const CdxPos from = pos_;
      const uint64_t fromGen = posGen_;
      stepFrom_.assign(rec_.begin(), rec_.end());
      bool again = false;
      shortRead([&] {
        if (again) {
          // A step made again starts from the record the first try left.
          std::copy(stepFrom_.begin(), stepFrom_.end(), rec_.begin());
          orig_ = rec_;
          recno_ = here;
          pos_ = from;
          posGen_ = fromGen;
        }
        again = true;
        bool exact = false;
        bool have = syncPos(exact);
        CdxPos p = pos_;
        bool moved;
        if (!have) {
          // Nothing at or after the current key: forward is the end, backward
          // starts from the last entry.
          moved = !forward && (p = order_->last()).valid();
        } else if (forward) {
          moved = exact ? order_->next(p) : true;
        } else {
          moved = order_->prev(p);
        }
        ok = moved && walk(p, forward, false);
      });
    } catch (const CdxCorrupt &e) {
      bagFailed(e);
      setEof();
      failed = damaged = true;
    } catch (const BagBusy &e) {
      lastError_ = e.what();
      setEof();
      failed = true;
    }
    if (damaged) {
      notify(TableEvent::Moved);
      throwDamage();
    }
    if (!ok && !failed) {
      if (forward) {
        setEof();
      } else {
        // Stay on the first visible record with BOF set.
        goTo(here);
        bof_ = true;
        break;
      }
    }
  }
  notify(TableEvent::Moved);
}

bool Table::seek(std::string_view prefix) {
  const Move move(*this);
  if (!move.ready() || orderGone())
    return false;
  bof_ = false;
  if (!order_) {
    lastError_ = "nessun ordine selezionato";
    setEof();
    notify(TableEvent::Moved);
    return false;
  }
  std::string want = textcodec::fromUtf8(prefix);
  if (want.size() > order_->keyLength())
    want.resize(order_->keyLength());
  bool found = false;
  try {
    shortRead([&] {
      found = false;
      CdxPos p = order_->seekPrefix(reinterpret_cast<const uint8_t *>(want.data()), want.size());
      // Deleted or filtered entries with the same prefix are passed over.
      while (p.valid()) {
        const uint8_t *k = order_->keyAt(p);
        if (std::memcmp(k, want.data(), want.size()) != 0 || !inBottomScope(k)) {
          checkStop(p, k);
          break;
        }
        if (inTopScope(k)) {
          if (loadEntry(p, k) && visible()) {
            pos_ = p;
            posGen_ = bag_->generation();
            found = true;
            break;
          }
        }
        if (!order_->next(p))
          break;
      }
    });
  } catch (const CdxCorrupt &e) {
    bagFailed(e);
    setEof();
    notify(TableEvent::Moved);
    throwDamage();
  } catch (const BagBusy &e) {
    lastError_ = e.what();
  }
  if (!found)
    setEof();
  notify(TableEvent::Moved);
  return found;
}

bool Table::locate(const std::function<bool(const Table &)> &pred) {
  bool found = false;
  {
    const Hush hush(*this);
    goTop();
    while (!eof_) {
      if (pred(*this)) {
        found = true;
        break;
      }
      skip(1);
    }
  }
  notify(TableEvent::Moved);
  return found;
}

void Table::setFilter(std::function<bool(const Table &)> pred) { filter_ = std::move(pred); }

void Table::clearFilter() { filter_ = nullptr; }

void Table::setScope(std::optional<std::string> top, std::optional<std::string> bottom) {
  scopeTop_.reset();
  scopeBottom_.reset();
  if (top)
    scopeTop_ = textcodec::fromUtf8(*top);
  if (bottom)
    scopeBottom_ = textcodec::fromUtf8(*bottom);
}

void Table::clearScope() {
  scopeTop_.reset();
  scopeBottom_.reset();
}

uint32_t Table::orderKeyCount() {
  saveForMove();
  const uint32_t here = recno_;
  const bool wasEof = eof_, wasBof = bof_;
  suspendNotifications();
  uint32_t n = 0;
  try {
    ReadTransaction reading(*this); // one hold of the bag for the whole walk
    for (goTop(); !eof_; skip(1))
      ++n;
  } catch (const IndexDamaged &) {
    if (--suspended_ == 0)
      pendingReset_ = false;
    throw;
  }
  if (wasEof)
    setEof();
  else
    goTo(here);
  bof_ = wasBof;
  --suspended_; // the walk is not news to observers
  if (suspended_ == 0)
    pendingReset_ = false;
  return n;
}

void Table::attach(TableObserver *o) {
  if (o && std::find(observers_.begin(), observers_.end(), o) == observers_.end())
    observers_.push_back(o);
}

void Table::detach(TableObserver *o) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), o), observers_.end());
}

void Table::suspendNotifications() { ++suspended_; }

Table::Hush::~Hush() {
  if (std::uncaught_exceptions() == unwinding_) {
    t_.resumeNotifications();
    return;
  }
  if (--t_.suspended_ == 0)
    t_.pendingReset_ = false;
}

void Table::resumeNotifications() {
  if (suspended_ == 0)
    return;
  if (--suspended_ == 0 && pendingReset_) {
    pendingReset_ = false;
    notify(TableEvent::Reset);
  }
}

void Table::notify(TableEvent e) {
  if (suspended_ > 0) {
    pendingReset_ = true;
    return;
  }
  // By index: an observer may detach itself (or another) while told.
  for (size_t i = 0; i < observers_.size(); ++i)
    observers_[i]->tableNotify(*this, e);
}

} // namespace vdz::dbf
