#include "platform/dbf/table.h"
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

namespace {

// The bag's lock was not had within the lock wait.
struct BagBusy : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A read section of the bag for a scope, so no exception leaves it locked.
class ReadSection {
public:
  explicit ReadSection(Bag &b, bool optimistic = false) : b_(b) {
    if (!b.beginRead(optimistic))
      throw BagBusy("l'indice " + b.path() + " è occupato da un altro utente");
  }
  ~ReadSection() { b_.endRead(); }
  ReadSection(const ReadSection &) = delete;
  ReadSection &operator=(const ReadSection &) = delete;

private:
  Bag &b_;
};

// Ends a bag's write section when it goes out of scope, unless ended before;
// a bag closed meanwhile (found damaged) has nothing left to end.
class WriteSection {
public:
  WriteSection(std::unique_ptr<Bag> &bag, bool begun) : bag_(bag), on_(begun) {}
  ~WriteSection() { end(); }
  WriteSection(const WriteSection &) = delete;
  WriteSection &operator=(const WriteSection &) = delete;
  void end() {
    if (on_ && bag_)
      bag_->endWrite();
    on_ = false;
  }

private:
  std::unique_ptr<Bag> &bag_;
  bool on_;
};

constexpr size_t kBlock = 16 * 1024;
constexpr size_t kMaxBlocks = 1024; // 16 MiB
constexpr uint8_t kEofMark = 0x1A;
// What a row staged in a write batch costs beside its bytes: its place in
// the map and the allocator's bytes.
constexpr size_t kStagedRowCost = 96;
// What a change may hold in memory before a part of it goes to the files,
// unless the table was given a cache limit (then half of it). Beside the
// bag's clean pages (at most their own limit) this keeps a batch of any
// size well within what a workstation spares.
constexpr size_t kBatchBudget = 48u << 20;

uint32_t le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

std::string upperAscii(std::string_view s) {
  std::string r(s);
  for (auto &c : r)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

void stampDate(uint8_t *h) {
  Date d = clock::today();
  if (d.empty())
    return;
  h[1] = static_cast<uint8_t>(std::clamp(d.year() - 1900, 0, 255));
  h[2] = static_cast<uint8_t>(d.month());
  h[3] = static_cast<uint8_t>(d.day());
}

// The number as an N field of `width` and `dec` stores it; nullopt when it
// needs more room.
std::optional<std::string> numberText(double v, int width, int dec) {
  if (!std::isfinite(v))
    return std::nullopt;
  double scale = std::pow(10.0, dec);
  double r = std::round(std::fabs(v) * scale) / scale;
  if (v < 0 && r != 0)
    r = -r;
  if (r == 0)
    r = 0; // no "-0"
  char buf[400];
  int n = std::snprintf(buf, sizeof buf, "%*.*f", width, dec, r);
  if (n < 0 || n > width)
    return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
}

// Whether a marker or journal is at `path`, the name itself looked at: a
// link planted there counts, wherever it points (or if it points nowhere),
// and so does a name that cannot be looked at for another reason than its
// absence.
bool present(const std::string &path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

bool validName(const std::string &n) {
  if (n.empty() || n.size() > 10 || !std::isalpha(static_cast<unsigned char>(n[0])))
    return false;
  for (char c : n)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
      return false;
  return true;
}

} // namespace

// ---- creation -------------------------------------------------------------

std::string bagNameFor(const std::string &tablePath) {
  const size_t slash = tablePath.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = tablePath.rfind('.');
  const bool hasExt = dot != std::string::npos && dot > base;
  const std::string ext = hasExt ? tablePath.substr(dot + 1) : std::string();
  const bool upper = !ext.empty() && std::none_of(ext.begin(), ext.end(), [](char c) {
    return std::islower(static_cast<unsigned char>(c)) != 0;
  });
  return tablePath.substr(0, hasExt ? dot : tablePath.size()) + (upper ? ".CDX" : ".cdx");
}

std::string bagPathFor(const std::string &tablePath) { return fsutil::resolvePath(bagNameFor(tablePath)); }

Status createTable(const std::string &path, const std::vector<FieldDef> &fields) {
  if (fields.empty() || fields.size() > 255)
    return Status::fail("numero di campi non valido");
  uint32_t recLen = 1;
  std::vector<uint8_t> head(32 + 32 * fields.size() + 1, 0);
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldDef &f = fields[i];
    std::string name = upperAscii(f.name);
    bool ok = validName(name);
    switch (f.type) {
    case 'C':
      ok = ok && f.width >= 1 && f.width <= 254 && f.decimals == 0;
      break;
    case 'N':
      ok = ok && f.width >= 1 && f.width <= 20 && f.decimals >= 0 &&
           (f.decimals == 0 || f.decimals <= f.width - 2);
      break;
    case 'D':
      ok = ok && f.width == 8 && f.decimals == 0;
      break;
    case 'L':
      ok = ok && f.width == 1 && f.decimals == 0;
      break;
    default:
      ok = false;
    }
    for (size_t j = 0; ok && j < i; ++j)
      ok = upperAscii(fields[j].name) != name;
    if (!ok)
      return Status::fail("definizione non valida del campo " + f.name);
    uint8_t *d = head.data() + 32 + 32 * i;
    std::memcpy(d, name.data(), name.size());
    d[11] = static_cast<uint8_t>(f.type);
    put32(d + 12, recLen);
    d[16] = static_cast<uint8_t>(f.width);
    d[17] = static_cast<uint8_t>(f.decimals);
    recLen += static_cast<uint32_t>(f.width);
  }
  head[0] = 0x03;
  stampDate(head.data());
  put32(head.data() + 4, 0);
  put16(head.data() + 8, static_cast<uint32_t>(head.size()));
  put16(head.data() + 10, recLen);
  head[29] = 0x03; // Windows ANSI (1252)
  head.back() = 0x0D;
  head.push_back(kEofMark);
  File f;
  std::string err;
  if (!f.createNew(path, err))
    return Status::fail("impossibile creare " + path + ": " + err);
  if (!f.writeAt(0, head.data(), head.size()))
    return Status::fail("scrittura non riuscita su " + path);
  return {};
}

// ---- opening --------------------------------------------------------------

Table::Opened Table::open(const std::string &path, OpenMode mode) {
  Opened r;
  std::unique_ptr<Table> t(new Table);
  t->path_ = path;
  t->shared_ = mode != OpenMode::Exclusive && mode != OpenMode::Repair;
  t->repair_ = mode == OpenMode::Repair;
  t->readOnly_ = mode == OpenMode::SharedReadOnly;
  std::string err;
  if (!t->file_.open(path, !t->readOnly_, err)) {
    r.error = "impossibile aprire " + path + ": " + err;
    return r;
  }
  bool got = t->shared_ ? t->file_.tryLock(kOpenLock, 1, File::Lock::Read)
                        : t->file_.tryLock(kOpenLock, 1, File::Lock::Write);
  if (!got && t->file_.noOfdLocks()) {
    r.error = "la tabella " + path + " si trova su un file system che non gestisce i blocchi condivisi: impossibile usarla";
    return r;
  }
  // Other programs of the family see flock on local disks; on network
  // mounts flock may turn into a whole-file byte lock, so only byte locks.
  t->local_ = t->file_.localFileSystem();
  if (got && t->local_)
    got = t->file_.tryFlock(!t->shared_);
  if (!got) {
    r.error = t->shared_ ? "la tabella " + path + " è aperta in uso esclusivo"
                         : "la tabella " + path + " è in uso da altri";
    r.busy = true;
    return r;
  }
  if (present(Journal::pathFor(path))) {
    // Whoever recovers holds the writer byte, as every writer does; a
    // read-only opener takes it through a writable descriptor of its own.
    File w;
    if (!w.open(path, true, err)) {
      r.error = "la tabella " + path + " deve essere ripristinata ma non è scrivibile: " + err;
      return r;
    }
    LockGuard writer(w, kWriterLock, 1, File::Lock::Write);
    if (!writer.held()) {
      r.error = "la tabella " + path + " è occupata da un altro utente: riprovare più tardi";
      r.busy = true;
      return r;
    }
    if (Status s = t->recoverIfNeeded(); !s) {
      r.error = s.text();
      return r;
    }
    if (!t->file_.isAt(path)) {
      // The recovery finished a pack or zap: the new table took the name.
      w.close();
      return open(path, mode);
    }
  }
  Status s = t->loadHeader();
  if (!s) {
    r.error = s.text();
    return r;
  }
  if (present(damagePathFor(path))) {
    // Opening still works, for reading and for the rebuild; writes refuse.
    (void)t->checkDamage(); // its refusal is for writers: here only damage_ is wanted
    t->lastError_.clear();
  }
  t->goTop();
  r.table = std::move(t);
  return r;
}

// A destructor has nobody to tell: callers close() to hear of failures, and
// anything left unfinished is undone from the journal.
Table::~Table() { (void)close(); } // a caller that must know closes first; here nobody is left to tell

Status Table::loadHeader() {
  // No lock: appenders write the record before they raise the count, so the
  // count read here never names a record that is not there yet; and a table
  // locked whole by another workstation must still open.
  // The size is taken after the count: the file only grows under appenders.
  uint8_t h[32];
  if (file_.readAt(0, h, 32) != 32)
    return Status::fail("file " + path_ + " troncato");
  const uint64_t size = file_.size();
  version_ = h[0];
  language_ = h[29];
  count_ = le32(h + 4);
  headerLen_ = le16(h + 8);
  recLen_ = le16(h + 10);
  if (headerLen_ < 32 + 32 + 1 || headerLen_ > size || recLen_ < 2)
    return Status::fail("intestazione di " + path_ + " danneggiata");
  std::vector<uint8_t> head(headerLen_);
  if (file_.readAt(0, head.data(), headerLen_) != headerLen_)
    return Status::fail("file " + path_ + " troncato");
  uint32_t offset = 0;
  bool terminated = false;
  for (uint32_t at = 32; at + 1 <= headerLen_; at += 32) {
    if (head[at] == 0x0D) {
      terminated = true;
      break;
    }
    if (at + 32 > headerLen_)
      break;
    const uint8_t *d = head.data() + at;
    FieldInfo f;
    f.name = upperAscii(RTrim(std::string(reinterpret_cast<const char *>(d), strnlen(reinterpret_cast<const char *>(d), 11))));
    f.type = static_cast<char>(std::toupper(d[11]));
    f.width = d[16];
    f.decimals = d[17];
    if (f.type == 'C' && f.decimals > 0 && version_ != 0x30)
      f.width += f.decimals * 256; // long character fields of old writers
    f.offset = static_cast<int>(offset);
    bool ok = f.width > 0 && !f.name.empty();
    if (f.type == 'D')
      ok = ok && f.width == 8;
    if (f.type == 'L')
      ok = ok && f.width == 1;
    if (!ok)
      return Status::fail("campo " + f.name + " di " + path_ + " non valido");
    offset += static_cast<uint32_t>(f.width);
    fields_.push_back(std::move(f));
  }
  if (!terminated || fields_.empty() || offset + 1 > recLen_)
    return Status::fail("struttura dei campi di " + path_ + " danneggiata");
  if (headerLen_ + static_cast<uint64_t>(count_) * recLen_ > size) {
    const std::string shortFile = "il file " + path_ + " è più corto dei record dichiarati";
    if (!repair_)
      return Status::fail(shortFile + ": eseguire la ricostruzione degli indici");
    noteShortFile(size);
  }
  rec_.assign(recLen_, ' ');
  orig_ = rec_;
  return {};
}

// Opened for repair, a table whose header counts more records than the file
// holds goes on with the whole records there are; the bytes of a record the
// end of the file cut are dropped (the end marker alone is no record).
void Table::noteShortFile(uint64_t size) {
  const uint64_t body = size - headerLen_;
  const auto whole = static_cast<uint32_t>(body / recLen_);
  uint64_t rest = body % recLen_;
  if (rest == 1) {
    uint8_t last = 0;
    if (file_.readAt(size - 1, &last, 1) == 1 && last == kEofMark)
      rest = 0;
  }
  headerRepair_ = "l'intestazione di " + path_ + " dichiarava " + std::to_string(count_) +
                  " record, il file ne contiene " + std::to_string(whole) + " interi";
  if (rest > 0)
    headerRepair_ += "; il record " + std::to_string(whole + 1) + ", troncato (" + std::to_string(rest) +
                     " byte su " + std::to_string(recLen_) + "), è scartato";
  count_ = whole;
  countWrong_ = true;
}

Status Table::close() {
  if (!file_.isOpen())
    return {};
  Status s = commit();
  if (batch_) {
    // Undone by the next opener, which finds the journal with no owner.
    batch_->abandon();
    batch_.reset();
  }
  bag_.reset();
  order_ = nullptr;
  file_.close(); // drops every lock this opening held
  return s;
}

Status Table::fail(std::string text) {
  lastError_ = text;
  return Status::fail(std::move(text));
}

Status Table::writable(bool rebuilding) {
  if (!file_.isOpen())
    return fail("tabella chiusa");
  if (readOnly_)
    return fail("tabella " + path_ + " aperta in sola lettura");
  if (countWrong_ && !rebuilding)
    return fail("Impossibile modificare " + path_ + ": " + headerRepair_ +
                ".\rEseguire la ricostruzione degli indici.");
  if (!sticky_.empty())
    return Status::fail(sticky_);
  return {};
}

// ---- record I/O -------------------------------------------------------------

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

uint32_t Table::recCount() {
  if (file_.isOpen())
    readCount();
  return count_;
}

const Table::Block *Table::block(uint64_t n) {
  auto it = blocks_.find(n);
  if (it != blocks_.end()) {
    it->second.lastUse = ++blockClock_;
    return &it->second;
  }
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
  b.len = file_.readAt(n * kBlock, b.data.data(), kBlock);
  b.lastUse = ++blockClock_;
  return &blocks_.emplace(n, std::move(b)).first->second;
}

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
      const uint64_t start = std::max(off, n * kBlock), end = std::min(off + recLen_, (n + 1) * kBlock);
      const size_t in = static_cast<size_t>(start - n * kBlock);
      if (in > b.len) {
        blocks_.erase(it);
        continue;
      }
      std::memcpy(b.data.data() + in, data + (start - off), static_cast<size_t>(end - start));
      b.len = std::max(b.len, in + static_cast<size_t>(end - start));
    }
  }
  return true;
}

// Writes the record count, the date and the end marker an exclusive table
// held back while appending.
Status Table::writeHeaderCount() {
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
  if ((!eofDone_ && !file_.writeAt(end, &eofMark, 1)) || !file_.writeAt(0, h, 8))
    return fail("scrittura non riuscita su " + path_);
  eofDone_ = false;
  std::memcpy(batchHead_, h, 8);
  forgetBlocks();
  headerDirty_ = false;
  return {};
}

void Table::setBlank() {
  std::fill(rec_.begin(), rec_.end(), ' ');
  orig_ = rec_;
  dirty_ = isNew_ = false;
}

void Table::setEof() {
  setBlank();
  eof_ = true;
  recno_ = count_ + 1;
  posGen_ = ~0ULL;
}

bool Table::load(uint32_t recno) {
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
  origInBatch_ = writeBatch_;
  recno_ = recno;
  eof_ = false;
  dirty_ = isNew_ = false;
  return true;
}

bool Table::visible() {
  if (rec_[0] == '*' && !showDeleted_)
    return false;
  return !filter_ || filter_(*this);
}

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

namespace {
std::atomic<bool> gCheckAfterWrite{false};
} // namespace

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

// ---- fields -----------------------------------------------------------------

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
  return textcodec::toUtf8(std::string_view(reinterpret_cast<const char *>(rec_.data() + 1 + f.offset),
                                            static_cast<size_t>(f.width)));
}
std::string Table::getString(std::string_view n) const { return getString(fieldIndex(n)); }

std::string Table::getNumberText(int i) const { return getString(i); }

double Table::getNumber(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= fields_.size())
    return 0;
  const FieldInfo &f = fields_[static_cast<size_t>(i)];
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
  return Date::fromDtos(std::string_view(reinterpret_cast<const char *>(rec_.data() + 1 + f.offset), 8));
}
Date Table::getDate(std::string_view n) const { return getDate(fieldIndex(n)); }

bool Table::getLogic(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= fields_.size() || fields_[static_cast<size_t>(i)].type != 'L')
    return false;
  char c = static_cast<char>(rec_[1 + static_cast<size_t>(fields_[static_cast<size_t>(i)].offset)]);
  return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}
bool Table::getLogic(std::string_view n) const { return getLogic(fieldIndex(n)); }

Status Table::putRaw(int i, const std::string &bytes) {
  const FieldInfo &f = fields_[static_cast<size_t>(i)];
  std::memcpy(rec_.data() + 1 + f.offset, bytes.data(), static_cast<size_t>(f.width));
  dirty_ = true;
  notify(TableEvent::Changed);
  return {};
}

namespace {
std::string noField(std::string_view name) { return "campo " + std::string(name) + " inesistente"; }
} // namespace

// What every field write checks first: a writable table, a field that
// exists, a current record.
Status Table::fieldForWrite(int i, const FieldInfo *&f) {
  if (Status s = writable(); !s)
    return s;
  if (i < 0 || static_cast<size_t>(i) >= fields_.size())
    return fail("campo inesistente");
  if (eof_)
    return fail("nessun record corrente");
  f = &fields_[static_cast<size_t>(i)];
  return {};
}

Status Table::putString(int i, std::string_view utf8) {
  const FieldInfo *fp = nullptr;
  if (Status s = fieldForWrite(i, fp); !s)
    return s;
  const FieldInfo &f = *fp;
  if (f.type != 'C')
    return fail("il campo " + f.name + " non è di testo");
  if (!textcodec::representable(utf8))
    return fail("il testo per il campo " + f.name + " contiene caratteri non ammessi");
  std::string bytes = textcodec::fromUtf8(utf8);
  // Blanks past the width carry nothing; anything else does not fit.
  size_t w = static_cast<size_t>(f.width);
  if (bytes.size() > w) {
    if (bytes.find_first_not_of(' ', w) != std::string::npos)
      return fail("il testo per il campo " + f.name + " supera " + std::to_string(w) + " caratteri");
    bytes.resize(w);
  }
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

// ---- records ------------------------------------------------------------------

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
    uint32_t count = le32(h + 4);
    if (headerLen_ + static_cast<uint64_t>(count + 1) * recLen_ + 1 > 0x7FFFFFFEULL - count - 1)
      return fail("la tabella " + path_ + " è piena");
    recno = count + 1;
    if (!file_.tryLock(kHeaderLock - recno, 1, File::Lock::Write))
      return fail("il record " + std::to_string(recno) + " di " + path_ + " è bloccato da un altro utente");
    std::vector<uint8_t> blank(recLen_ + 1, ' ');
    blank[0] = '*';
    blank[recLen_] = kEofMark;
    const uint64_t off = headerLen_ + static_cast<uint64_t>(count) * recLen_;
    put32(h + 4, recno);
    stampDate(h);
    if (!file_.writeAt(off, blank.data(), blank.size()) || !file_.writeAt(0, h, 8)) {
      file_.unlock(kHeaderLock - recno, 1);
      return fail("scrittura non riuscita su " + path_ + ": " + file_.error());
    }
    count_ = recno;
    newRowLock_ = recno;
  }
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

bool Table::deleted() const { return !eof_ && rec_[0] == '*'; }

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

// ---- bag and orders -------------------------------------------------------------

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

namespace {

// What is wrong with a leaf entry of `t` for the record image `row` it
// names: "" when the entry's key is the key the record gives.
std::string keyMismatch(const Tag &t, const uint8_t *key, uint32_t rec, const uint8_t *row,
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

std::string missingRecord(const Tag &t, uint32_t rec) {
  return "ordine " + t.name() + ": manca il record " + std::to_string(rec);
}

} // namespace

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

// ---- navigation -------------------------------------------------------------------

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
    if (forward ? !inBottomScope(k) : !inTopScope(k))
      return false;
    if (forward ? inTopScope(k) : inBottomScope(k)) {
      if (loadEntry(p) && visible()) {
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
bool Table::loadEntry(const CdxPos &p) {
  const uint32_t r = order_->recAt(p);
  if (r < 1 || (r > count_ && r > readCount()))
    order_->damaged("il record " + std::to_string(r) + " non esiste (la tabella ne ha " +
                    std::to_string(count_) + ")");
  if (!load(r))
    return false;
  std::array<uint8_t, kMaxKeyLength> key;
  const size_t len = order_->keyLength();
  currentKey(key.data());
  const uint8_t *entry = order_->keyAt(p);
  if (std::memcmp(key.data(), entry, len) != 0) {
    std::vector<uint8_t> want;
    order_->damaged(keyMismatch(*order_, entry, r, rec_.data(), want));
  }
  return true;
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
      while (p.valid() && std::memcmp(order_->keyAt(p), want.data(), want.size()) == 0) {
        const uint8_t *k = order_->keyAt(p);
        if (!inBottomScope(k))
          break;
        if (inTopScope(k)) {
          if (loadEntry(p) && visible()) {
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

// ---- locks ----------------------------------------------------------------------------

bool Table::lockRecord(uint32_t recno, bool wait) {
  if (!file_.isOpen() || recno == 0 || recno >= kHeaderLock)
    return false;
  const bool got = wait ? file_.lock(kHeaderLock - recno, 1, File::Lock::Write)
                        : file_.tryLock(kHeaderLock - recno, 1, File::Lock::Write);
  if (got)
    heldRecords_.insert(recno);
  return got;
}

void Table::unlockRecord(uint32_t recno) {
  if (file_.isOpen() && recno > 0 && recno < kHeaderLock && heldRecords_.erase(recno) > 0 &&
      !(newRowLock_ == recno))
    file_.unlock(kHeaderLock - recno, 1);
}

namespace {
// FoxPro locks the whole table as the bytes of every record it could ever
// hold plus the header byte, so no append slips in between.
uint64_t fileLockLength(uint32_t headerLen, uint32_t recLen) {
  return (0x80000000ULL - headerLen - 2) / (recLen + 1ULL) + 1;
}
} // namespace

bool Table::lockFile(bool wait) {
  if (!file_.isOpen())
    return false;
  const uint64_t len = fileLockLength(headerLen_, recLen_);
  const uint64_t start = kHeaderLock + 1 - len;
  const bool got = wait ? file_.lock(start, len, File::Lock::Write) : file_.tryLock(start, len, File::Lock::Write);
  fileLocked_ = fileLocked_ || got;
  return got;
}

void Table::unlockFile() {
  if (!file_.isOpen())
    return;
  const uint64_t len = fileLockLength(headerLen_, recLen_);
  file_.unlock(kHeaderLock + 1 - len, len);
  fileLocked_ = false;
  heldRecords_.clear(); // the range held them all
}

Table::ReadTransaction::ReadTransaction(Table &t) : t_(t) {
  if (t_.readTransactions_++ == 0 && t_.bag_)
    t_.bag_->holdReads(true);
}

Table::ReadTransaction::~ReadTransaction() {
  if (--t_.readTransactions_ == 0 && t_.bag_)
    t_.bag_->holdReads(false);
}

// ---- write batches ------------------------------------------------------------------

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

// ---- observers ----------------------------------------------------------------------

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
