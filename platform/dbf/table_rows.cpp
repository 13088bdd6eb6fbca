// The row store: records read and written (an exclusive table's blocks kept
// in memory), fields read and written by name, appends and deletions.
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

std::string noField(std::string_view name) { return "campo " + std::string(name) + " inesistente"; }

} // namespace

// Only a shared table outside a write batch rereads the count at header offset 4, since only then
// can another process have appended; otherwise count_ stays as it is. A count is taken only when
// headerLen_ + count*recLen_ fits the file: with a header of 100 bytes, rows of 50 and a file of
// 600 bytes, at most 10 is accepted, and a larger stored count leaves the old one.
uint32_t Table::readCount() {
  if (shared_ && !writeBatch_) {
    uint8_t b[4];
    if (file_.readAt(4, b, 4) == 4) {
      uint32_t c = le32(b);
      // Never trust a count the file cannot hold.
      uint64_t size = file_.size();
      if (headerLen_ + static_cast<uint64_t>(c) * recLen_ <= size)
        count_ = c;
    }
  }
  return count_;
}

// With the file closed, the last known count is returned without reading anything.
uint32_t Table::recCount() {
  if (file_.isOpen())
    readCount();
  return count_;
}

// Returns block n (16 KiB) from the cache, reading it on a miss; lastUse takes a rising counter,
// so older blocks hold smaller values. The pointer is for immediate use, because a later miss may
// evict the block.
const Table::Block *Table::block(uint64_t n) {
  auto it = blocks_.find(n);
  if (it != blocks_.end()) {
    it->second.lastUse = ++blockClock_;
    return &it->second;
  }
  // At 1024 cached blocks the half with the smallest lastUse goes before the new block is added;
  // nth_element brings those size/2 oldest pairs to the front without a full sort, so 1024 entries
  // lose 512.
  if (blocks_.size() >= kMaxBlocks) {
    // Drop the least recently used half.
    std::vector<std::pair<uint64_t, uint64_t>> ages;
    for (auto &[k, b] : blocks_)
      ages.emplace_back(b.lastUse, k);
    std::nth_element(ages.begin(), ages.begin() + static_cast<long>(ages.size() / 2), ages.end());
    for (size_t i = 0; i < ages.size() / 2; ++i)
      blocks_.erase(ages[i].second);
  }
  Block b;
  b.data.resize(kBlock);
  // len is what the read returned, so the file's last block is short, and a record beyond it is
  // later seen as missing.
  b.len = file_.readAt(n * kBlock, b.data.data(), kBlock);
  b.lastUse = ++blockClock_;
  return &blocks_.emplace(n, std::move(b)).first->second;
}

// A row staged in the write batch wins over the file, so reads inside a batch see rows not yet
// flushed. Record numbers start at 1: with a 100-byte header and 50-byte rows, record 3 starts at
// offset 200.
bool Table::readRecord(uint32_t recno, uint8_t *out) {
  if (!batchRows_.empty())
    if (auto it = batchRows_.find(recno); it != batchRows_.end()) {
      std::memcpy(out, it->second.data(), recLen_);
      return true;
    }
  const uint64_t off = headerLen_ + static_cast<uint64_t>(recno - 1) * recLen_;
  if (shared_)
    return file_.readAt(off, out, recLen_) == recLen_;
  // Exclusive: nobody else writes the file, so its blocks can stay in memory.
  size_t done = 0;
  // A record can straddle two blocks, so it is copied piece by piece: at offset 16380 a 10-byte
  // row takes 4 bytes from block 0 and 6 from block 1. A block that ends before the wanted offset
  // means the file ends first, and the read fails.
  while (done < recLen_) {
    const uint64_t at = off + done;
    const Block *b = block(at / kBlock);
    const size_t in = static_cast<size_t>(at % kBlock);
    if (in >= b->len)
      return false;
    const size_t n = std::min<size_t>(recLen_ - done, b->len - in);
    std::memcpy(out + done, b->data.data() + in, n);
    done += n;
  }
  return true;
}

// Writes straight to the file. On an exclusive table each cached block the record touches is
// patched in place, and blocks not in the cache are left to be read fresh later.
bool Table::writeRecord(uint32_t recno, const uint8_t *data) {
  const uint64_t off = headerLen_ + static_cast<uint64_t>(recno - 1) * recLen_;
  if (!file_.writeAt(off, data, recLen_))
    return false;
  if (!shared_) {
    // Keep cached blocks in step with what was written.
    for (uint64_t n = off / kBlock; n <= (off + recLen_ - 1) / kBlock; ++n) {
      auto it = blocks_.find(n);
      if (it == blocks_.end())
        continue;
      Block &b = it->second;
      // start and end clip the record to the span that lies inside block n.
      const uint64_t start = std::max(off, n * kBlock), end = std::min(off + recLen_, (n + 1) * kBlock);
      const size_t in = static_cast<size_t>(start - n * kBlock);
      // A cached block whose known length ends before the written bytes start is dropped rather
      // than left with a gap of unknown bytes.
      if (in > b.len) {
        blocks_.erase(it);
        continue;
      }
      std::memcpy(b.data.data() + in, data + (start - off), static_cast<size_t>(end - start));
      // len grows when the write reaches past the block's known end, as an appended row does.
      b.len = std::max(b.len, in + static_cast<size_t>(end - start));
    }
  }
  return true;
}

// Writes the record count, the date and the end marker an exclusive table
// held back while appending.
Status Table::writeHeaderCount() {
  // Nothing happens unless an append marked the header dirty. batchHead_ holds the first 8 header
  // bytes once known, so the header need not be read again.
  if (!headerDirty_)
    return {};
  // The header as the batch found it (nobody else writes it meanwhile).
  uint8_t h[8];
  if (headKnown_)
    std::memcpy(h, batchHead_, 8);
  else if (file_.readAt(0, h, 8) != 8)
    return fail("intestazione di " + path_ + " illeggibile");
  put32(h + 4, count_);
  stampDate(h);
  const uint64_t end = headerLen_ + static_cast<uint64_t>(count_) * recLen_;
  uint8_t eofMark = kEofMark;
  // The end marker goes right after the last record unless eofDone_ says it is already there; then
  // bytes 0 to 7 follow, with the date at 1 to 3 and the count at 4.
  if ((!eofDone_ && !file_.writeAt(end, &eofMark, 1)) || !file_.writeAt(0, h, 8))
    return fail("scrittura non riuscita su " + path_);
  eofDone_ = false;
  std::memcpy(batchHead_, h, 8);
  // The header and the marker were written past the block cache, so cached blocks are dropped
  // rather than left stale.
  forgetBlocks();
  headerDirty_ = false;
  return {};
}

// Byte 0, the deletion flag, is blanked as well; the original is set equal to the buffer, so
// nothing counts as changed.
void Table::setBlank() {
  std::fill(rec_.begin(), rec_.end(), ' ');
  orig_ = rec_;
  dirty_ = isNew_ = false;
}

void Table::setEof() {
  setBlank();
  eof_ = true;
  // The position past the last record; posGen_ takes the same value that append sets.
  recno_ = count_ + 1;
  posGen_ = ~0ULL;
}

bool Table::load(uint32_t recno) {
  // A recno above count_ is still accepted when the reread header count covers it. Recno 0, or one
  // past even the reread count, fails without setting lastError_.
  if (recno < 1 || recno > count_) {
    if (recno > count_ && recno >= 1 && recno <= readCount()) {
      // appended by another process since we last looked
    } else {
      return false;
    }
  }
  if (!readRecord(recno, rec_.data())) {
    lastError_ = "lettura del record non riuscita in " + path_;
    return false;
  }
  orig_ = rec_;
  // Remembers whether this original image was read while a write batch was open.
  origInBatch_ = writeBatch_;
  recno_ = recno;
  eof_ = false;
  dirty_ = isNew_ = false;
  return true;
}

bool Table::visible() {
  // A row flagged '*' is hidden unless deleted rows are shown; past that, the filter decides when
  // one is set.
  if (rec_[0] == '*' && !showDeleted_)
    return false;
  return !filter_ || filter_(*this);
}

// Names are compared after ASCII upper-casing, so "code" finds CODE. The -1 for no match becomes
// an empty value in every getter and an error in every putter.
int Table::fieldIndex(std::string_view name) const {
  std::string n = upperAscii(name);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].name == n)
      return static_cast<int>(i);
  return -1;
}

std::string Table::getString(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= fields_.size())
    return {};
  const FieldInfo &f = fields_[static_cast<size_t>(i)];
  // Field bytes start at offset+1, because byte 0 of the record is the deletion flag.
  return textcodec::toUtf8(std::string_view(reinterpret_cast<const char *>(rec_.data() + 1 + f.offset),
                                            static_cast<size_t>(f.width)));
}
std::string Table::getString(std::string_view n) const { return getString(fieldIndex(n)); }

std::string Table::getNumberText(int i) const { return getString(i); }

double Table::getNumber(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= fields_.size())
    return 0;
  const FieldInfo &f = fields_[static_cast<size_t>(i)];
  // Only N and F fields are parsed; any other type or a bad index reads as 0, the same as a stored
  // zero.
  if (f.type != 'N' && f.type != 'F')
    return 0;
  return vdz::Val(std::string_view(reinterpret_cast<const char *>(rec_.data() + 1 + f.offset),
                                   static_cast<size_t>(f.width)));
}
double Table::getNumber(std::string_view n) const { return getNumber(fieldIndex(n)); }

Date Table::getDate(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= fields_.size() || fields_[static_cast<size_t>(i)].type != 'D')
    return {};
  const FieldInfo &f = fields_[static_cast<size_t>(i)];
  // A D field is read as its 8 stored characters; a bad index or a wrong type gives an empty Date.
  return Date::fromDtos(std::string_view(reinterpret_cast<const char *>(rec_.data() + 1 + f.offset), 8));
}
Date Table::getDate(std::string_view n) const { return getDate(fieldIndex(n)); }

bool Table::getLogic(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= fields_.size() || fields_[static_cast<size_t>(i)].type != 'L')
    return false;
  char c = static_cast<char>(rec_[1 + static_cast<size_t>(fields_[static_cast<size_t>(i)].offset)]);
  // Only T, t, Y or y count as true; F, a blank or anything else reads as false.
  return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}
bool Table::getLogic(std::string_view n) const { return getLogic(fieldIndex(n)); }

// The index is not checked here, since callers pass through fieldForWrite first. It copies width
// bytes into the buffer, marks the record dirty and notifies, and leaves the file write to a later
// flush.
Status Table::putRaw(int i, const std::string &bytes) {
  const FieldInfo &f = fields_[static_cast<size_t>(i)];
  std::memcpy(rec_.data() + 1 + f.offset, bytes.data(), static_cast<size_t>(f.width));
  dirty_ = true;
  notify(TableEvent::Changed);
  return {};
}

// What every field write checks first: a writable table, a field that
// exists, a current record.
Status Table::fieldForWrite(int i, const FieldInfo *&f) {
  if (Status s = writable(); !s)
    return s;
  if (i < 0 || static_cast<size_t>(i) >= fields_.size())
    return fail("campo inesistente");
  if (eof_)
    return fail("nessun record corrente");
  // f is set only on success; callers start it as null.
  f = &fields_[static_cast<size_t>(i)];
  return {};
}

Status Table::putString(int i, std::string_view utf8) {
  const FieldInfo *fp = nullptr;
  if (Status s = fieldForWrite(i, fp); !s)
    return s;
  const FieldInfo &f = *fp;
  // The checks run in this order: table and record, field type, then whether the text can be
  // encoded, all before any byte changes.
  if (f.type != 'C')
    return fail("il campo " + f.name + " non è di testo");
  if (!textcodec::representable(utf8))
    return fail("il testo per il campo " + f.name + " contiene caratteri non ammessi");
  std::string bytes = textcodec::fromUtf8(utf8);
  // Blanks past the width carry nothing; anything else does not fit.
  size_t w = static_cast<size_t>(f.width);
  // Width 3: "AB  " (4 bytes) is cut to "AB ", while "ABCD" fails.
  if (bytes.size() > w) {
    if (bytes.find_first_not_of(' ', w) != std::string::npos)
      return fail("il testo per il campo " + f.name + " supera " + std::to_string(w) + " caratteri");
    bytes.resize(w);
  }
  // Shorter text is padded with blanks, so "AB" is stored as "AB " in a field 3 wide.
  bytes.resize(w, ' ');
  return putRaw(i, bytes);
}
Status Table::putString(std::string_view n, std::string_view v) {
  int i = fieldIndex(n);
  return i < 0 ? fail(noField(n)) : putString(i, v);
}

Status Table::putNumber(int i, double v) {
  const FieldInfo *fp = nullptr;
  if (Status s = fieldForWrite(i, fp); !s)
    return s;
  const FieldInfo &f = *fp;
  if (f.type != 'N' && f.type != 'F')
    return fail("il campo " + f.name + " non è numerico");
  // numberText right-aligns the value to the width with the field's decimals and refuses anything
  // longer. Width 5 with 2 decimals: 3.14159 becomes " 3.14", while 1234.5 would be "1234.50", 7
  // characters, and is rejected.
  auto text = numberText(v, f.width, f.decimals);
  if (!text)
    return fail("il valore per il campo " + f.name + " non entra in " + std::to_string(f.width) +
                " cifre");
  return putRaw(i, *text);
}
Status Table::putNumber(std::string_view n, double v) {
  int i = fieldIndex(n);
  return i < 0 ? fail(noField(n)) : putNumber(i, v);
}

Status Table::putDate(int i, const Date &d) {
  const FieldInfo *fp = nullptr;
  if (Status s = fieldForWrite(i, fp); !s)
    return s;
  const FieldInfo &f = *fp;
  if (f.type != 'D')
    return fail("il campo " + f.name + " non è una data");
  return putRaw(i, d.dtos());
}
Status Table::putDate(std::string_view n, const Date &d) {
  int i = fieldIndex(n);
  return i < 0 ? fail(noField(n)) : putDate(i, d);
}

Status Table::putLogic(int i, bool v) {
  const FieldInfo *fp = nullptr;
  if (Status s = fieldForWrite(i, fp); !s)
    return s;
  const FieldInfo &f = *fp;
  if (f.type != 'L')
    return fail("il campo " + f.name + " non è logico");
  return putRaw(i, v ? "T" : "F");
}
Status Table::putLogic(std::string_view n, bool v) {
  int i = fieldIndex(n);
  return i < 0 ? fail(noField(n)) : putLogic(i, v);
}

// Flushes any pending change first, so the current row is saved before the buffer is reused. It
// refuses while an order in the bag is unusable or a batch has broken, then takes one of two
// paths. Exclusive or inside a batch, the row only gets a number and the header waits for
// writeHeaderCount. Shared, the row goes to disk at once under the header lock.
Status Table::append() {
  if (Status s = writable(); !s)
    return s;
  if (Status s = flush(); !s)
    return s;
  if (bag_) {
    // A row its orders cannot hold would be lost to every look-up.
    for (size_t i = 0; i < bag_->tagCount(); ++i)
      if (!bag_->tagAt(i)->usable())
        return fail("l'ordine " + bag_->tagAt(i)->name() + " di " + path_ +
                    " non può essere aggiornato: eseguire la ricostruzione degli indici");
  }
  uint32_t recno = 0;
  if (!batchBroken_.empty())
    return fail(batchBroken_);
  // Inside a shared batch the append byte is held: rows go on as for an
  // exclusive user, the count written at the batch's commit.
  if (!shared_ || writeBatch_) {
    if (Status s = beginBatch(); !s)
      return s;
    // Alone with the file: the record is written by the flush, the count at commit.
    if (headerLen_ + static_cast<uint64_t>(count_ + 1) * recLen_ + 1 > 0x7FFFFFFEULL - count_ - 1)
      return fail("la tabella " + path_ + " è piena");
    // count_ rises now; inside a batch readCount keeps this value rather than rereading the file.
    recno = ++count_;
    headerDirty_ = true;
  } else {
    if (Status s = checkDamage(); !s)
      return s;
    // The header byte is held while the count is read, the record written and
    // the count raised, so appenders on other workstations queue up. The new
    // row goes in deleted and blank: should this process die before the row
    // is first saved, it stays out of sight and out of every order.
    LockGuard g(file_, kHeaderLock, 1, File::Lock::Write);
    if (!g.held())
      return fail("blocco della tabella " + path_ + " non ottenuto: riprovare più tardi");
    uint8_t h[32];
    if (file_.readAt(0, h, 32) != 32)
      return fail("intestazione di " + path_ + " illeggibile");
    // The count comes from the file, not from count_, because another workstation may have
    // appended meanwhile.
    uint32_t count = le32(h + 4);
    if (headerLen_ + static_cast<uint64_t>(count + 1) * recLen_ + 1 > 0x7FFFFFFEULL - count - 1)
      return fail("la tabella " + path_ + " è piena");
    recno = count + 1;
    // The new row's own lock byte sits recno bytes below the header lock byte. If another user
    // holds it, the append fails. On success the lock stays held, and newRowLock_ records it.
    if (!file_.tryLock(kHeaderLock - recno, 1, File::Lock::Write))
      return fail("il record " + std::to_string(recno) + " di " + path_ + " è bloccato da un altro utente");
    // One byte longer than a row: '*' as the deletion flag, blanks, and the end marker right after
    // them.
    std::vector<uint8_t> blank(recLen_ + 1, ' ');
    blank[0] = '*';
    blank[recLen_] = kEofMark;
    const uint64_t off = headerLen_ + static_cast<uint64_t>(count) * recLen_;
    put32(h + 4, recno);
    stampDate(h);
    // On a failed write only the row lock is released here; the header lock goes with the guard.
    if (!file_.writeAt(off, blank.data(), blank.size()) || !file_.writeAt(0, h, 8)) {
      file_.unlock(kHeaderLock - recno, 1);
      return fail("scrittura non riuscita su " + path_ + ": " + file_.error());
    }
    count_ = recno;
    newRowLock_ = recno;
  }
  // setBlank also clears dirty_ and isNew_, so they are set again below, after the buffer is
  // blanked.
  setBlank();
  recno_ = recno;
  eof_ = bof_ = false;
  isNew_ = dirty_ = true; // keys go in with the first flush
  posGen_ = ~0ULL;
  notify(TableEvent::Appended);
  return {};
}

Status Table::deleteRecord() {
  if (Status s = writable(); !s)
    return s;
  if (eof_)
    return fail("nessun record corrente");
  rec_[0] = '*';
  dirty_ = true;
  // The flag is written at once through flush, and Deleted is notified only when the flush
  // succeeds; recall does the same with a blank flag.
  Status s = flush();
  if (s)
    notify(TableEvent::Deleted);
  return s;
}

Status Table::recall() {
  if (Status s = writable(); !s)
    return s;
  if (eof_)
    return fail("nessun record corrente");
  rec_[0] = ' ';
  dirty_ = true;
  Status s = flush();
  if (s)
    notify(TableEvent::Recalled);
  return s;
}

// False at end of file, where the buffer is blank.
bool Table::deleted() const { return !eof_ && rec_[0] == '*'; }

} // namespace vdz::dbf
