// A table created and opened: the header read and checked against the file,
// a journal left by a writer recovered, damage recorded beside it noted.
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

} // namespace vdz::dbf
