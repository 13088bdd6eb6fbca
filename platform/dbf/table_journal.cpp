// Saving a change: keys moved in the bag, the journal written first, the
// row and pages after; write batches and the undo of a change cut short.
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

Status Table::flush() {
  if (!dirty_ || eof_)
    return {};
  if (readOnly_)
    return fail("tabella in sola lettura");
  Status s = !batchBroken_.empty()           ? fail(batchBroken_)
             : shared_ && !writeBatch_ ? flushShared()
                                       : flushExclusive();
  const uint32_t recno = recno_;
  if (newRowLock_ == recno && shared_) {
    // The new row's lock was only for its first save.
    if (!holdsRecord(recno))
      file_.unlock(kHeaderLock - recno, 1);
    newRowLock_ = 0;
  }
  if (!s) {
    // The change is dropped: show what the file holds.
    lastError_ = s.text();
    dirty_ = isNew_ = false;
    if (!load(recno))
      setEof();
    return s;
  }
  orig_ = rec_;
  dirty_ = isNew_ = false;
  return {};
}

// A move saves first; a failure it cannot return waits for commit().
void Table::saveForMove() {
  if (Status s = flush(); !s && sticky_.empty())
    sticky_ = s.text();
}

bool Table::holdsRecord(uint32_t recno) const { return fileLocked_ || heldRecords_.count(recno) > 0; }

// Keys the change moves, made in the bag's pages in memory. `disk` is the
// record as the file holds it before the change.
Status Table::keyChanges(const uint8_t *disk, bool newRow) {
  if (!bag_)
    return {};
  const bool checking = checkBagsAfterWrite();
  bag_->collectWrittenLeaves(checking);
  const bool live = rec_[0] != '*';
  // A deleted row keeps its keys; a row coming back may have none (a new row
  // given up before its first save), so its keys are put in afresh.
  const bool recalled = !newRow && disk[0] == '*' && live;
  try {
    for (size_t i = 0; i < bag_->tagCount(); ++i) {
      Tag *t = bag_->tagAt(i);
      if (!t->usable())
        continue;
      // Keys are built into buffers kept for the table: no allocation per save.
      const size_t len = t->expr().length();
      if (keyNow_.size() < len)
        keyNow_.resize(len), keyBefore_.resize(len);
      uint8_t *now = keyNow_.data(), *before = keyBefore_.data();
      t->expr().evaluate(rec_.data(), now);
      if (newRow) {
        // A new row given up before its first save stays out of every order.
        if (live)
          t->insert(now, recno_);
        if (live && checking)
          checkRecs_.push_back(recno_);
        continue;
      }
      t->expr().evaluate(disk, before);
      if (std::memcmp(before, now, len) == 0 && !recalled)
        continue;
      // A row that was live has its key in every order: not finding it is
      // damage, and putting the new key in would leave the row there twice.
      if (!t->remove(before, recno_) && disk[0] != '*')
        t->damaged("manca la chiave del record " + std::to_string(recno_));
      t->insert(now, recno_);
      if (checking)
        checkRecs_.push_back(recno_);
    }
  } catch (const CdxCorrupt &e) {
    bag_->discardChanges();
    bagFailed(e);
    return fail(lastError_);
  }
  return {};
}

Status Table::recoverIfNeeded() {
  const std::string jnl = Journal::pathFor(path_);
  if (!present(jnl))
    return {};
  bool recovered = false;
  Status s = recoverJournal(path_, recovered);
  if (!s)
    return fail("ripristino di " + path_ + " non riuscito: " + s.text());
  if (recovered) {
    forgetBlocks();
    if (bag_)
      bag_->discardChanges();
    posGen_ = ~0ULL;
  }
  return {};
}

// Opens the bag's write section when there is a bag; a bag found damaged on
// the way is recorded and closed.
Status Table::beginBagWrite(bool &inBag) {
  inBag = false;
  if (!bag_)
    return {};
  try {
    inBag = bag_->beginWrite();
  } catch (const CdxCorrupt &e) {
    bagFailed(e);
    return fail(lastError_);
  }
  if (!inBag)
    return fail("l'indice di " + path_ + " è occupato da un altro utente: riprovare più tardi");
  return {};
}

Status Table::flushShared() {
  const uint32_t recno = recno_;
  if (!file_.lock(kWriterLock, 1, File::Lock::Write))
    return fail("la tabella " + path_ + " è occupata da un altro utente: riprovare più tardi");
  struct Release {
    File &f;
    ~Release() { f.unlock(Table::kWriterLock, 1); }
  } releaseWriter{file_};
  if (Status s = recoverIfNeeded(); !s)
    return s;
  if (Status s = checkDamage(); !s)
    return s;
  const bool took = !holdsRecord(recno) && newRowLock_ != recno;
  if (took && !file_.tryLock(kHeaderLock - recno, 1, File::Lock::Write))
    return fail("il record " + std::to_string(recno) + " di " + path_ + " è bloccato da un altro utente");
  struct Unlock {
    File &f;
    uint32_t r;
    bool on;
    ~Unlock() {
      if (on)
        f.unlock(Table::kHeaderLock - r, 1);
    }
  } releaseRecord{file_, recno, took};

  std::vector<uint8_t> disk(recLen_);
  if (!readRecord(recno, disk.data()))
    return fail("lettura del record " + std::to_string(recno) + " non riuscita in " + path_);
  const uint64_t off = headerLen_ + static_cast<uint64_t>(recno - 1) * recLen_;

  bool inBag = false;
  if (Status b = beginBagWrite(inBag); !b)
    return b;
  WriteSection section(bag_, inBag);
  if (Status s = keyChanges(disk.data(), isNew_); !s) {
    section.end();
    return s;
  }
  Journal j(path_);
  Status s = j.begin(bag_ ? bag_->path() : std::string());
  if (s)
    s = j.recordBefore(JournalTarget::Table, off, disk.data(), disk.size());
  if (s && bag_)
    s = bag_->journalChanges(j);
  if (s)
    s = j.seal();
  if (!s) {
    // Nothing of the change reached the files.
    if (bag_)
      bag_->discardChanges();
    section.end();
    (void)j.finish(); // a journal without data behind it; recovery would find nothing to undo
    return fail(s.text());
  }
  std::string why;
  if (!writeRecord(recno, rec_.data()))
    why = "scrittura del record non riuscita in " + path_ + ": " + file_.error();
  if (why.empty() && bag_)
    if (Status w = bag_->writeChanges(); !w)
      why = w.text();
  // Network clients must not release the bag before the record is out.
  if (why.empty() && !local_ && !file_.sync())
    why = "scrittura non riuscita su " + path_ + ": " + file_.error();
  if (!why.empty()) {
    if (bag_)
      bag_->discardChanges();
    section.end();
    return undoShared(j, why);
  }
  section.end();
  if (Status f = j.finish(); !f)
    return fail(f.text());
  return checkAfterWrite();
}

// Puts back what the journal recorded after a failed write; when even that
// fails, the journal stays for the next writer to recover.
Status Table::undoShared(Journal &j, const std::string &why) {
  j.abandon();
  bool recovered = false;
  if (Status r = recoverJournal(path_, recovered); !r)
    return fail(why + "; ripristino rimandato: " + r.text());
  posGen_ = ~0ULL;
  return fail(why);
}

Status Table::beginBatch() {
  if (batch_)
    return {};
  if (Status s = checkDamage(); !s)
    return s;
  auto j = std::make_unique<Journal>(path_);
  Status s = j->begin(bag_ ? bag_->path() : std::string());
  if (s)
    s = j->recordSizes(headerLen_ + static_cast<uint64_t>(count_) * recLen_ + 1,
                       bag_ ? std::optional<uint64_t>(bag_->fileSize()) : std::nullopt);
  uint8_t *h = batchHead_;
  if (!writeBatch_)
    headKnown_ = false; // only a shared batch reads the header once for all
  if (s && !headKnown_ && file_.readAt(0, h, 32) != 32)
    s = Status::fail("intestazione di " + path_ + " illeggibile");
  if (s)
    s = j->recordBefore(JournalTarget::Table, 0, h, 32);
  if (!s) {
    (void)j->finish(); // nothing was written behind it
    return fail(s.text());
  }
  headKnown_ = writeBatch_;
  batch_ = std::move(j);
  batchTouched_.clear();
  batchCount_ = count_;
  return {};
}

Status Table::flushExclusive() {
  const uint32_t recno = recno_;
  if (writeBatch_ && !batch_)
    return fail("modifica di " + path_ + " interrotta");
  if (Status s = beginBatch(); !s)
    return s;
  // A shared batch holds the byte of every existing row it changes, as a
  // single save does, until the batch ends.
  if (writeBatch_ && recno <= batchCount_ && !holdsRecord(recno) &&
      std::find(batchRecordLocks_.begin(), batchRecordLocks_.end(), recno) == batchRecordLocks_.end()) {
    if (!file_.tryLock(kHeaderLock - recno, 1, File::Lock::Write))
      return undoBatch("il record " + std::to_string(recno) + " di " + path_ + " è bloccato da un altro utente");
    batchRecordLocks_.push_back(recno);
  }
  // Records and pages of the batch may already be out: a change that cannot
  // be made whole takes the whole batch back with it.
  std::vector<uint8_t> disk(recLen_, ' ');
  // A row loaded inside a shared batch is what the file (or the batch) holds.
  if (!isNew_ && writeBatch_ && origInBatch_)
    disk = orig_;
  else if (!isNew_ && !readRecord(recno, disk.data()))
    return undoBatch("lettura del record " + std::to_string(recno) + " non riuscita in " + path_);
  if (recno <= batchCount_ && batchTouched_.insert(recno).second) {
    const uint64_t off = headerLen_ + static_cast<uint64_t>(recno - 1) * recLen_;
    if (Status s = batch_->recordBefore(JournalTarget::Table, off, disk.data(), disk.size()); !s)
      return undoBatch(s.text());
  }
  bool inBag = false;
  if (Status b = beginBagWrite(inBag); !b)
    return undoBatch(b.text());
  WriteSection section(bag_, inBag);
  Status s = keyChanges(disk.data(), isNew_);
  section.end();
  if (!s)
    return undoBatch(s.text());
  if (writeBatch_) {
    // Rows of a shared batch go out together at its commit, after one
    // write of the journal.
    auto [row, added] = batchRows_.try_emplace(recno);
    row->second = rec_;
    if (added)
      batchRowBytes_ += kStagedRowCost + rec_.capacity();
  } else {
    if (Status j = batch_->seal(); !j)
      return undoBatch(j.text());
    if (!writeRecord(recno, rec_.data()))
      return undoBatch("scrittura del record non riuscita in " + path_ + ": " + file_.error());
  }
  // Pages and rows pile up in memory until the commit; past the budget
  // they go to the file as a part of the same change, in the same journal.
  if (batchMemory() > batchBudget())
    if (Status b = writeBatchOut(true); !b)
      return undoBatch(b.text());
  return {};
}

size_t Table::batchMemory() {
  return batchRowBytes_ + (bag_ ? bag_->pendingBytes() : 0) + (batch_ ? batch_->pendingBytes() : 0);
}

size_t Table::batchBudget() const { return cacheLimit_ ? cacheLimit_ / 2 : kBatchBudget; }

// Journals and writes what the change holds: a part of it (`part`), whose
// rows and pages leave memory and which readers do not see yet, or its end.
Status Table::writeBatchOut(bool part) {
  if (bag_)
    if (Status s = bag_->journalChanges(*batch_, part); !s)
      return s;
  if (Status s = batch_->seal(); !s)
    return s;
  if (Status s = writeBatchRows(part); !s)
    return s;
  if (bag_)
    return bag_->writeChanges();
  return {};
}

// Takes back everything since the last commit, as a crash would; when even
// that fails, the journal stays for the next opener.
Status Table::undoBatch(const std::string &why) {
  std::string text = why;
  if (batch_) {
    batch_->abandon();
    batch_.reset();
  }
  batchRows_.clear();
  batchRowBytes_ = 0;
  headKnown_ = eofDone_ = false;
  if (bag_)
    bag_->discardChanges();
  // Recovery locks the bag through a descriptor of its own.
  if (batchBag_ && bag_)
    bag_->endWrite();
  batchBag_ = false;
  bool recovered = false;
  if (Status r = recoverJournal(path_, recovered); !r)
    text += "; ripristino rimandato: " + r.text();
  // An exclusive bag read its roots, free list and size back before the
  // recovery put the file as it was: read them again from the file as it is.
  if (recovered && bag_)
    bag_->discardChanges();
  count_ = batchCount_;
  forgetBlocks();
  headerDirty_ = false;
  posGen_ = ~0ULL;
  if (writeBatch_) {
    // Nothing more of this batch is written; its locks go now.
    batchBroken_ = text;
    releaseBatchLocks();
    if (!eof_ && recno_ > count_)
      setEof();
  }
  return fail(text);
}

// Writes what an exclusive user's change still holds and ends its journal.
Status Table::commitBatch() {
  if (!batch_)
    return {};
  Status s = writeBatchOut(false);
  if (s)
    s = writeHeaderCount();
  // Network clients must not let others in before the rows are out.
  if (s && writeBatch_ && !local_ && !file_.sync())
    s = fail("scrittura non riuscita su " + path_ + ": " + file_.error());
  if (s)
    s = batch_->finish();
  if (!s)
    return undoBatch(s.text());
  batch_.reset();
  headKnown_ = false; // read afresh by the next change
  return checkAfterWrite();
}

Status Table::commit() {
  if (!file_.isOpen())
    return fail("tabella chiusa");
  if (!sticky_.empty()) {
    // A save lost during a move is reported once, here.
    std::string lost = std::move(sticky_);
    sticky_.clear();
    return fail(lost);
  }
  Status s = flush();
  if (!s)
    return s;
  if (writeBatch_)
    return {}; // the batch writes at its own commit
  return commitBatch();
}

Status Table::beginWriteBatch() {
  if (Status s = writable(); !s)
    return s;
  if (Status s = commit(); !s)
    return s;
  if (!shared_)
    return {};
  if (writeBatch_ || netReads_ > 0)
    return fail("modifica di " + path_ + " già in corso");
  if (!file_.lock(kWriterLock, 1, File::Lock::Write))
    return fail("la tabella " + path_ + " è occupata da un altro utente: riprovare più tardi");
  if (!file_.lock(kHeaderLock, 1, File::Lock::Write)) {
    file_.unlock(kWriterLock, 1);
    return fail("blocco della tabella " + path_ + " non ottenuto: riprovare più tardi");
  }
  Status s = recoverIfNeeded();
  // Appenders of other workstations are held off from now on: the count
  // and the header read here stay true until the batch ends.
  headKnown_ = false;
  if (s && file_.readAt(0, batchHead_, 32) != 32)
    s = fail("intestazione di " + path_ + " illeggibile");
  if (s) {
    headKnown_ = true;
    const uint32_t c = le32(batchHead_ + 4);
    if (headerLen_ + static_cast<uint64_t>(c) * recLen_ <= file_.size())
      count_ = c;
  }
  bool inBag = false;
  if (s)
    s = beginBagWrite(inBag);
  writeBatch_ = true;
  batchBag_ = inBag;
  if (s)
    s = beginBatch();
  if (!s) {
    releaseBatchLocks();
    writeBatch_ = false;
    batchBroken_.clear();
    return fail(s.text());
  }
  return {};
}

Status Table::endWriteBatch(bool keep) {
  Status s;
  if (keep) {
    s = commit();
    if (s && !batchBroken_.empty())
      s = fail(batchBroken_);
    if (s)
      s = commitBatch();
  } else {
    // What the caller left unsaved goes with the rest.
    if (dirty_ && !eof_ && !load(recno_))
      setEof();
    dirty_ = isNew_ = false;
    if (batch_)
      s = undoBatch("modifica di " + path_ + " annullata");
  }
  if (writeBatch_) {
    releaseBatchLocks();
    writeBatch_ = false;
    batchBroken_.clear();
  }
  origInBatch_ = false;
  headKnown_ = eofDone_ = false;
  return s;
}

// The staged rows, neighbours in one write each; the rows that end the
// table carry its end marker, unless they are only a part of the batch.
Status Table::writeBatchRows(bool part) {
  std::vector<uint8_t> run;
  uint32_t first = 0, next = 0;
  const uint32_t last = batchRows_.empty() ? 0 : batchRows_.rbegin()->first;
  auto out = [&]() -> Status {
    if (run.empty())
      return {};
    const uint64_t off = headerLen_ + static_cast<uint64_t>(first - 1) * recLen_;
    // The rows that end the table carry its end marker along.
    if (!part && headerDirty_ && next - 1 == last && last == count_) {
      run.push_back(kEofMark);
      eofDone_ = true;
    }
    if (!file_.writeAt(off, run.data(), run.size()))
      return fail("scrittura dei record non riuscita in " + path_ + ": " + file_.error());
    run.clear();
    return {};
  };
  for (const auto &[recno, bytes] : batchRows_) {
    if (recno != next)
      if (Status s = out(); !s)
        return s;
    if (run.empty())
      first = recno;
    run.insert(run.end(), bytes.begin(), bytes.end());
    next = recno + 1;
  }
  if (Status s = out(); !s)
    return s;
  batchRows_.clear();
  batchRowBytes_ = 0;
  return {};
}

void Table::releaseBatchLocks() {
  for (uint32_t r : batchRecordLocks_)
    if (!holdsRecord(r))
      file_.unlock(kHeaderLock - r, 1);
  batchRecordLocks_.clear();
  if (batchBag_ && bag_)
    bag_->endWrite();
  batchBag_ = false;
  if (!fileLocked_)
    file_.unlock(kHeaderLock, 1);
  file_.unlock(kWriterLock, 1);
}

Table::WriteBatch::WriteBatch(Table &t) : t_(t), status_(t.beginWriteBatch()), open_(status_.ok()) {}

Table::WriteBatch::~WriteBatch() {
  if (open_) {
    // Ended without commit(): the changes are taken back; the failure, if
    // any, stays in the table's lastError().
    Status s = t_.endWriteBatch(false);
    static_cast<void>(s.ok());
  }
}

Status Table::WriteBatch::commit() {
  if (!open_)
    return status_.ok() ? Status::fail("modifica già conclusa") : status_;
  open_ = false;
  return t_.endWriteBatch(true);
}

} // namespace vdz::dbf
