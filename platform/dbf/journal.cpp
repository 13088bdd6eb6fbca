/*
 * Writes and replays a per-table undo journal. A writer calls begin, which creates and write-locks
 * "<table>.jnl" (recovering a leftover one first). It then records sizes, before-images or a
 * replacement, which append checksummed entries in memory, and calls seal to write them before
 * touching the data. After the data is on disk it calls finish to remove the journal.
 * recoverJournal reads the entries up to the first damaged one. It then either finishes a recorded
 * rename or writes the before-images back newest first, cuts the files to the recorded sizes and
 * removes the journal.
 */
#include "platform/dbf/journal.h"
#include "platform/reasons.h"
#include "platform/fsutil.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vdz::dbf {

namespace {

// The eight-byte header at offset 0; readEntries refuses a file that does not start with it.
constexpr char kMagic[8] = {'V', 'D', 'Z', 'J', 'N', 'L', '1', '\0'};
// Entry kinds besides the JournalTarget letters used for before-images; the five values all
// differ, so recovery can tell every entry apart.
constexpr uint8_t kBagName = 'N', kSizes = 'S', kReplace = 'R';
// All ones means "no size recorded", and recovery then leaves that file's length alone.
constexpr uint64_t kNoSize = ~0ULL;

// Little-endian: put(v, 0x0102, 2) appends 02 then 01.
void put(std::vector<uint8_t> &v, uint64_t x, int bytes) {
  for (int i = 0; i < bytes; ++i)
    v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// Reverse of put; the first byte is the lowest.
uint64_t get(const uint8_t *p, int bytes) {
  uint64_t x = 0;
  for (int i = bytes - 1; i >= 0; --i)
    x = (x << 8) | p[i];
  return x;
}
// A four-byte length, then the raw bytes with no terminator.
void putText(std::vector<uint8_t> &v, const std::string &s) {
  put(v, s.size(), 4);
  v.insert(v.end(), s.begin(), s.end());
}

// Keeps the trailing slash so that folder + name joins directly; with no slash it is empty and
// names stay relative to the working directory.
std::string folderOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
std::string nameOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file name the journal may name: plain, in the table's folder.
bool plainName(const std::string &n) {
  // Rejects anything that could leave the table's folder or cut the name short, such as "..",
  // "a/b" or an embedded NUL.
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos &&
         n.find('\0') == std::string::npos;
}

struct Entry {
  uint8_t kind = 0;
  std::vector<uint8_t> body;
};

// The journal's entries up to the first one cut short.
bool readEntries(File &f, std::vector<Entry> &out) {
  const uint64_t size = f.size();
  uint8_t head[8];
  if (size < 8 || f.readAt(0, head, 8) != 8)
    return false;
  if (std::memcmp(head, kMagic, 8) != 0)
    return false;
  uint64_t at = 8;
  while (at + 13 <= size) {
    uint8_t h[5];
    if (f.readAt(at, h, 5) != 5)
      break;
    const uint64_t len = get(h + 1, 4);
    // With the file 50 bytes long, a length of 100 at offset 8 needs 8 + 5 + 100 + 8 bytes and
    // ends the scan.
    if (at + 5 + len + 8 > size)
      break;
    Entry e;
    e.kind = h[0];
    e.body.resize(len);
    uint8_t sum[8];
    if (f.readAt(at + 5, e.body.data(), len) != len || f.readAt(at + 5 + len, sum, 8) != 8)
      break;
    // The sum covers the kind and length bytes as well as the body, as append computes it.
    uint64_t want = journalSum(h, 5);
    want = journalSum(e.body.data(), e.body.size(), want);
    if (get(sum, 8) != want)
      break;
    out.push_back(std::move(e));
    at += 5 + len + 8;
  }
  return true;
}

} // namespace

// One pass over the bytes, xor then multiply per byte; passing the previous result as the seed
// continues a sum over separate pieces.
uint64_t journalSum(const uint8_t *p, size_t n, uint64_t h) {
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ULL;
  }
  return h;
}

// path_ is declared after tablePath_, so tablePath_ already holds the path when pathFor reads it.
Journal::Journal(std::string tablePath) : tablePath_(std::move(tablePath)), path_(pathFor(tablePath_)) {}

Journal::~Journal() {
  // An owner that goes without finishing leaves the journal for recovery.
  abandon();
}

// A journal already open makes this return at once and ignore bagPath. When creation meets an
// existing journal, it is recovered and creation is tried once more. Recovery fails while that
// journal's owner still holds its lock.
Status Journal::begin(const std::string &bagPath) {
  if (file_.isOpen())
    return {};
  std::string err;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (file_.createNew(path_, err))
      break;
    if (errno != EEXIST || attempt == 1)
      return Status::fail("impossibile creare il giornale " + path_ + ": " + err);
    bool recovered = false;
    if (Status s = recoverJournal(tablePath_, recovered); !s)
      return s;
  }
  // The byte-0 write lock is what recoverJournal tests to tell a live owner from a dead one, so it
  // is held until the descriptor closes.
  if (!file_.tryLock(0, 1, File::Lock::Write)) {
    file_.close();
    return Status::fail("impossibile bloccare il giornale " + path_);
  }
  end_ = 0;
  // The header goes out with the first seal, at offset 0.
  pending_.assign(kMagic, kMagic + 8);
  if (!bagPath.empty()) {
    std::vector<uint8_t> body;
    putText(body, nameOf(bagPath));
    if (Status s = append(kBagName, body); !s)
      return s;
  }
  return {};
}

Status Journal::append(uint8_t kind, const std::vector<uint8_t> &body) {
  return append(kind, body.data(), body.size(), nullptr, 0);
}

// The entry goes straight into the pending bytes: a page's before-image is
// copied once, not three times.
Status Journal::append(uint8_t kind, const uint8_t *head, size_t headLen, const uint8_t *rest, size_t restLen) {
  const size_t from = pending_.size();
  pending_.push_back(kind);
  put(pending_, headLen + restLen, 4);
  pending_.insert(pending_.end(), head, head + headLen);
  if (restLen)
    pending_.insert(pending_.end(), rest, rest + restLen);
  const uint64_t sum = journalSum(pending_.data() + from, pending_.size() - from);
  put(pending_, sum, 8);
  return {};
}

// Pending bytes are cleared only after a successful write, so a failed seal can be retried with
// the same entries at the same offset.
Status Journal::seal() {
  if (pending_.empty())
    return {};
  if (!file_.isOpen())
    return Status::fail("giornale " + path_ + " non aperto");
  if (!file_.writeAt(end_, pending_.data(), pending_.size()))
    return Status::fail("scrittura del giornale " + path_ + " non riuscita: " + file_.error());
  end_ += pending_.size();
  pending_.clear();
  // Buffers that grew beyond 64 KiB are released.
  if (pending_.capacity() > (64u << 10))
    pending_.shrink_to_fit(); // a large part of a batch gives its memory back
  return {};
}

// Both sizes always take 8 bytes, so the body is 16 bytes, the exact size recovery accepts.
Status Journal::recordSizes(std::optional<uint64_t> tableSize, std::optional<uint64_t> bagSize) {
  std::vector<uint8_t> body;
  put(body, tableSize.value_or(kNoSize), 8);
  put(body, bagSize.value_or(kNoSize), 8);
  return append(kSizes, body);
}

// The body starts with the offset as 8 little-endian bytes, which putBack strips before writing
// the bytes back.
Status Journal::recordBefore(JournalTarget target, uint64_t offset, const uint8_t *bytes, size_t n) {
  uint8_t at[8];
  for (int i = 0; i < 8; ++i)
    at[i] = static_cast<uint8_t>(offset >> (8 * i));
  return append(static_cast<uint8_t>(target), at, 8, bytes, n);
}

// Only the file names are kept; recovery joins them to the table's folder.
Status Journal::recordReplace(const std::string &newTable, const std::string &newBag) {
  std::vector<uint8_t> body;
  putText(body, nameOf(newTable));
  putText(body, nameOf(newBag));
  return append(kReplace, body);
}

// The journal is unlinked before it is closed, so the lock is still held while it goes. When
// unlinking fails, the file stays on disk unlocked for the next recovery.
Status Journal::finish() {
  if (!file_.isOpen())
    return {};
  if (::unlinkat(AT_FDCWD, path_.c_str(), 0) != 0) {
    const std::string e = systemReason(errno);
    abandon();
    return Status::fail("impossibile rimuovere il giornale " + path_ + ": " + e);
  }
  file_.close();
  end_ = 0;
  pending_.clear();
  return {};
}

void Journal::abandon() {
  file_.close();
  end_ = 0;
  pending_.clear();
}

namespace {

// Callers pass only bodies of at least 8 bytes, the offset prefix that is skipped here.
Status putBack(File &f, uint64_t offset, const std::vector<uint8_t> &body) {
  if (!f.isOpen())
    return Status::fail("file da ripristinare non aperto");
  if (!f.writeAt(offset, body.data() + 8, body.size() - 8))
    return Status::fail("ripristino di " + f.path() + " non riuscito: " + f.error());
  return {};
}

// Lets readers that cached the bag's pages see that it changed.
Status bumpCounter(File &bag) {
  uint8_t c[4];
  if (bag.readAt(8, c, 4) != 4)
    return Status::fail("intestazione dell'indice " + bag.path() + " illeggibile");
  uint32_t v = (static_cast<uint32_t>(c[0]) << 24) | (static_cast<uint32_t>(c[1]) << 16) |
               (static_cast<uint32_t>(c[2]) << 8) | c[3];
  ++v;
  for (int i = 0; i < 4; ++i)
    c[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  if (!bag.writeAt(8, c, 4))
    return Status::fail("ripristino di " + bag.path() + " non riuscito: " + bag.error());
  return {};
}

} // namespace

// A missing journal is not an error and leaves recovered false. A journal whose lock cannot be
// taken still has a live owner and is left alone.
Status recoverJournal(const std::string &tablePath, bool &recovered) {
  recovered = false;
  const std::string path = Journal::pathFor(tablePath);
  File j;
  std::string err;
  if (!j.open(path, true, err)) {
    if (errno == ENOENT)
      return {};
    return Status::fail("impossibile aprire il giornale " + path + ": " + err);
  }
  if (!j.tryLock(0, 1, File::Lock::Write))
    return Status::fail("la tabella " + tablePath + " è in corso di modifica da parte di un altro programma");
  std::vector<Entry> entries;
  const bool valid = readEntries(j, entries);
  const std::string folder = folderOf(tablePath);

  std::string bagName, newTable, newBag;
  uint64_t tableSize = kNoSize, bagSize = kNoSize;
  bool replace = false;
  // Where one kind appears more than once, the last entry wins.
  for (const Entry &e : entries) {
    const uint8_t *b = e.body.data();
    if (e.kind == kBagName && e.body.size() >= 4) {
      // The stored length is capped by the body's size, so a bad length cannot read past the
      // entry.
      bagName.assign(reinterpret_cast<const char *>(b + 4), std::min<size_t>(get(b, 4), e.body.size() - 4));
    } else if (e.kind == kSizes && e.body.size() == 16) {
      tableSize = get(b, 8);
      bagSize = get(b + 8, 8);
    } else if (e.kind == kReplace && e.body.size() >= 8) {
      const size_t n1 = std::min<size_t>(get(b, 4), e.body.size() - 4);
      newTable.assign(reinterpret_cast<const char *>(b + 4), n1);
      if (e.body.size() >= 8 + n1) {
        const size_t n2 = std::min<size_t>(get(b + 4 + n1, 4), e.body.size() - 8 - n1);
        newBag.assign(reinterpret_cast<const char *>(b + 8 + n1), n2);
      }
      // A replacement counts only when its names are plain; otherwise the before-images are put
      // back instead.
      replace = plainName(newTable) && (newBag.empty() || plainName(newBag));
    }
  }
  if (!bagName.empty() && !plainName(bagName))
    return Status::fail("giornale " + path + " non valido");
  const std::string bagPath = bagName.empty() ? std::string() : folder + bagName;

  // The bag is moved before the table. ENOENT is accepted, so a recovery that stopped after the
  // first move completes on the next run.
  if (replace) {
    // The new files were complete when the replacement was recorded: finish it.
    // A name already moved is not there any more.
    auto move = [&](const std::string &from, const std::string &to) -> Status {
      if (int e = renamePath(folder + from, to); e != 0 && e != ENOENT)
        return Status::fail("impossibile sostituire " + to + ": " + systemReason(e));
      return {};
    };
    if (!newBag.empty() && !bagPath.empty())
      if (Status s = move(newBag, bagPath); !s)
        return s;
    if (Status s = move(newTable, tablePath); !s)
      return s;
  } else if (valid) {
    File table, bag;
    if (!table.open(tablePath, true, err))
      return Status::fail("impossibile aprire " + tablePath + " per il ripristino: " + err);
    if (!bagPath.empty() && !bag.open(bagPath, true, err))
      return Status::fail("impossibile aprire " + bagPath + " per il ripristino: " + err);
    // Readers of the bag must not see it halfway back.
    LockGuard g(bag, 0x7FFFFFFE, 1, File::Lock::Write, bag.isOpen());
    if (bag.isOpen() && !g.held())
      return Status::fail("indice " + bagPath + " bloccato: ripristino rimandato");
    // Newest first, so when one range was recorded twice the oldest image is the one left on disk.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      // Entries shorter than an offset are skipped; name and size entries never match either
      // target letter and are skipped below.
      if (it->body.size() < 8)
        continue;
      const uint64_t offset = get(it->body.data(), 8);
      if (it->kind == static_cast<uint8_t>(JournalTarget::Table)) {
        if (Status s = putBack(table, offset, it->body); !s)
          return s;
      } else if (it->kind == static_cast<uint8_t>(JournalTarget::Bag)) {
        if (Status s = putBack(bag, offset, it->body); !s)
          return s;
      }
    }
    // A file is only cut, never extended: it shrinks when it grew past the recorded size.
    if (tableSize != kNoSize && table.size() > tableSize && !table.truncate(tableSize))
      return Status::fail("ripristino di " + tablePath + " non riuscito: " + table.error());
    if (bag.isOpen()) {
      if (bagSize != kNoSize && bag.size() > bagSize && !bag.truncate(bagSize))
        return Status::fail("ripristino di " + bagPath + " non riuscito: " + bag.error());
      if (Status s = bumpCounter(bag); !s)
        return s;
    }
  }
  // The journal goes only after everything is back, so a failure at any earlier step leaves it for
  // another attempt.
  if (!fsutil::removeFile(path))
    return Status::fail("impossibile rimuovere il giornale " + path + ": " + systemReason(errno));
  recovered = true;
  return {};
}

} // namespace vdz::dbf
