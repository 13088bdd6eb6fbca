#include "platform/outside/owner.h"

#include "platform/dbf/file.h"
#include "platform/fsutil.h"
#include "platform/outside/locks.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "platform/reasons.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <random>

namespace vdz::outside::owner {
namespace {

constexpr std::string_view kOwnerFile = "lock.own";
// Slot bytes start here, past any size the records can reach.
constexpr std::uint64_t kSlotBase = std::uint64_t(1) << 32;
constexpr std::uint64_t kSlotCount = std::uint64_t(1) << 40;
constexpr size_t kSlotDigits = 10; // hex digits of a slot number
// How many taken slots in a row are passed over before giving up.
constexpr int kClaimTries = 64;

// A record: slot, blank, the row's key, blanks, CR LF. A free record is
// blank. Records never straddle a 512-byte sector, so a crash leaves each
// one whole or as it was.
constexpr size_t kKeyWidth = 8 + 10 + 15 + 1 + 10; // F N U L I
constexpr size_t kRecordSize = 64;
// The first record is the header: a tag and the generation, raised before
// every change of a record.
constexpr std::string_view kHeaderTag = "VDZOWN1 ";

// This process's copy of the records, good while the header's generation is
// the one it was read at.
struct Cached {
  std::string key; // Windows-1252, as on disk
  std::uint64_t slot;
};
struct RecordCache {
  bool valid = false;
  std::uint64_t generation = 0;
  std::vector<std::optional<Cached>> records; // record i lies at (i + 1) * kRecordSize
  std::unordered_map<std::string, size_t> byKey;
  std::set<size_t> free;
};

RecordCache &cache() {
  static RecordCache c;
  return c;
}

struct State {
  std::string dir; // archive folder of the open file
  int fd = -1;
  bool lost = false;                           // a lock call failed with EIO
  bool forked = false;                         // a child that has not yet let go
  std::map<std::string, std::uint64_t> slots;  // operator + workstation -> slot held
};

State &state() {
  static State s;
  return s;
}

// A child made by fork shares the open file description, and with it the
// parent's slots: it lets go of its copy and takes slots of its own. Only
// the descriptor is dealt with here, where little is safe to call; the rest
// is forgotten on the child's next use.
void forgetInChild() {
  State &s = state();
  if (s.fd >= 0)
    ::close(s.fd);
  s.fd = -1;
  s.forked = true;
}

int setLock(int fd, int cmd, struct flock &fl) {
  int rc;
  do {
    dbf::countCall(dbf::FileRole::Data, dbf::IoKind::Lock);
    rc = ::fcntl(fd, cmd, &fl);
  } while (rc == -1 && errno == EINTR);
  return rc;
}

struct flock slotLock(std::uint64_t slot, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(kSlotBase + slot);
  fl.l_len = 1;
  return fl;
}

// Takes or confirms the slot's byte. Old kernels without locks of the open
// file description get the classic per-process ones.
int lockSlot(int fd, std::uint64_t slot) {
  struct flock fl = slotLock(slot, F_WRLCK);
  int rc = setLock(fd, F_OFD_SETLK, fl);
  if (rc == -1 && errno == EINVAL)
    rc = setLock(fd, F_SETLK, fl);
  return rc;
}

// The file for the current archive folder, opened once per process.
int file() {
  static const bool hooked = ::pthread_atfork(nullptr, nullptr, forgetInChild) == 0;
  (void)hooked; // without the hook a child would only share its parent's slots longer
  State &s = state();
  if (s.forked) {
    cache().valid = false;
    s.forked = false;
    s.dir.clear();
    s.slots.clear();
    s.lost = false;
  }
  const std::string &dir = stdSettings().dirArc;
  if (s.fd >= 0 && s.dir == dir)
    return s.fd;
  // Another archive folder: the slots held on the old file mean nothing there.
  if (s.fd >= 0)
    ::close(s.fd);
  s.fd = -1;
  s.slots.clear();
  s.dir = dir;
  cache().valid = false;
  if (!stdReady())
    return -1;
  const std::string path = fsutil::resolve(dir, kOwnerFile);
  s.fd = fsutil::openFile(path, O_RDWR | O_CREAT, 0666).release();
  if (s.fd < 0)
    log("Blocchi: impossibile aprire " + fsutil::fileProblem(path, errno));
  return s.fd;
}

std::string identity() {
  const StdSettings &st = stdSettings();
  return AllTrim(st.nomeOper) + '\n' + AllTrim(st.workstation);
}

// Drawn from the system's source each time: a generator kept in memory
// would hand a forked child the very slot its parent draws next, and the
// parent would then take the child's rows for its own.
std::uint64_t randomSlot() {
  std::random_device rd;
  return ((std::uint64_t(rd()) << 32) | rd()) % kSlotCount;
}

bool ioError(int err, std::string_view what) {
  if (err != EIO)
    return false;
  state().lost = true;
  log("Blocchi: errore di I/O su lock.own (" + std::string(what) +
      "): nessun blocco può più essere preso da questo processo");
  return true;
}

} // namespace

std::string slotText(std::uint64_t slot) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llx", int(kSlotDigits), static_cast<unsigned long long>(slot));
  return buf;
}

std::optional<std::uint64_t> parseSlot(std::string_view text) {
  if (text.size() != kSlotDigits)
    return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      return std::nullopt;
    v = v * 16 + std::uint64_t(d);
  }
  return v < kSlotCount ? std::optional(v) : std::nullopt;
}

std::optional<std::uint64_t> mySlot() {
  const int fd = file();
  State &s = state();
  if (fd < 0 || s.lost)
    return std::nullopt;
  const std::string who = identity();
  if (auto it = s.slots.find(who); it != s.slots.end()) {
    // Asked again each time: a share that lost the lock answers EIO here.
    if (lockSlot(fd, it->second) == 0)
      return it->second;
    const int err = errno;
    if (!ioError(err, "rinnovo del blocco del processo"))
      log(std::string("Blocchi: rinnovo del blocco del processo non riuscito: ") + systemReason(err));
    return std::nullopt;
  }
  // From a random start, the first slot nobody holds.
  std::uint64_t slot = randomSlot();
  for (int tries = 0; tries < kClaimTries; ++tries, slot = (slot + 1) % kSlotCount) {
    // A slot this process holds for someone else is taken too.
    bool mine = false;
    for (const auto &[_, held] : s.slots)
      mine = mine || held == slot;
    if (mine)
      continue;
    if (lockSlot(fd, slot) == 0) {
      s.slots.emplace(who, slot);
      return slot;
    }
    const int err = errno;
    if (err == EACCES || err == EAGAIN)
      continue;
    if (!ioError(err, "blocco del processo"))
      log(std::string("Blocchi: blocco del processo non riuscito: ") + systemReason(err));
    return std::nullopt;
  }
  log("Blocchi: nessun blocco del processo libero in " + std::string(kOwnerFile));
  return std::nullopt;
}

bool lost() { return state().lost && !state().forked; }

void log(std::string_view text) {
  const auto &sink = stdSettings().log;
  if (sink)
    sink(text);
  else
    std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
}

Liveness liveness(std::uint64_t slot) {
  const int fd = file();
  if (fd < 0)
    return Liveness::Unknown;
  // A lock of this process's own description never shows as a conflict.
  for (const auto &[_, held] : state().slots)
    if (held == slot)
      return Liveness::Alive;
  struct flock fl = slotLock(slot, F_WRLCK);
  int rc = setLock(fd, F_OFD_GETLK, fl);
  if (rc == -1 && errno == EINVAL) {
    fl = slotLock(slot, F_WRLCK);
    rc = setLock(fd, F_GETLK, fl);
  }
  if (rc == -1)
    return Liveness::Unknown;
  return fl.l_type == F_UNLCK ? Liveness::Gone : Liveness::Alive;
}

namespace {

std::optional<std::uint64_t> headerGeneration(std::string_view h) {
  if (h.size() < kHeaderTag.size() + 16 || h.substr(0, kHeaderTag.size()) != kHeaderTag)
    return std::nullopt;
  std::uint64_t v = 0;
  for (char c : h.substr(kHeaderTag.size(), 16)) {
    if (c >= '0' && c <= '9')
      v = v * 16 + std::uint64_t(c - '0');
    else if (c >= 'a' && c <= 'f')
      v = v * 16 + std::uint64_t(c - 'a' + 10);
    else
      return std::nullopt;
  }
  return v;
}

bool readAll(int fd, std::string &data) {
  char buf[65536];
  for (off_t at = 0;;) {
    dbf::countCall(dbf::FileRole::Data, dbf::IoKind::Read);
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      (void)ioError(errno, "lettura"); // other errors fail this read alone
      return false;
    }
    if (n == 0)
      return true;
    data.append(buf, size_t(n));
    at += n;
  }
}

} // namespace

bool Records::load() {
  const int fd = file();
  if (fd < 0)
    return false;
  RecordCache &c = cache();
  char head[kRecordSize];
  ssize_t n;
  do {
    dbf::countCall(dbf::FileRole::Data, dbf::IoKind::Read);
    n = ::pread(fd, head, sizeof head, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    (void)ioError(errno, "lettura"); // other errors fail this read alone
    return false;
  }
  const auto generation = headerGeneration(std::string_view(head, size_t(n)));
  if (c.valid && generation && *generation == c.generation)
    return true;
  std::string data;
  if (!readAll(fd, data))
    return false;
  c.records.clear();
  c.byKey.clear();
  c.free.clear();
  for (size_t at = kRecordSize; at + kRecordSize <= data.size(); at += kRecordSize) {
    const std::string_view r(data.data() + at, kRecordSize);
    const auto slot = parseSlot(r.substr(0, kSlotDigits));
    const size_t index = c.records.size();
    if (slot && r[kSlotDigits] == ' ') {
      std::string key(r.substr(kSlotDigits + 1, kKeyWidth));
      c.byKey.emplace(key, index); // the first of two equal keys wins, as a walk would find it
      c.records.push_back(Cached{std::move(key), *slot});
    } else {
      c.records.push_back(std::nullopt); // free, or not whole
      c.free.insert(index);
    }
  }
  c.generation = generation.value_or(0);
  // Without a header yet every use reads the file again, until a change writes one.
  c.valid = generation.has_value();
  return true;
}

std::optional<std::uint64_t> Records::find(std::string_view key) const {
  const RecordCache &c = cache();
  const auto it = c.byKey.find(textcodec::fromUtf8(key));
  if (it == c.byKey.end())
    return std::nullopt;
  return c.records[it->second]->slot;
}

// Raises the generation, then writes the record: a process that dies between
// the two leaves a header that makes the others read the records again.
// The header's generation goes up with every change, so that other
// processes know to read the records again; records at neighbouring places
// go out in one write.
bool Records::writeMany(std::vector<std::pair<size_t, std::string>> writes) {
  const int fd = file();
  if (fd < 0)
    return false;
  RecordCache &c = cache();
  char gen[17];
  std::snprintf(gen, sizeof gen, "%016llx", static_cast<unsigned long long>(c.generation + 1));
  std::string head = std::string(kHeaderTag) + gen;
  head.resize(kRecordSize - 2, ' ');
  head += "\r\n";
  std::sort(writes.begin(), writes.end());
  std::vector<std::pair<off_t, std::string>> runs{{0, std::move(head)}};
  for (auto &[index, bytes] : writes) {
    const off_t at = off_t((index + 1) * kRecordSize);
    if (runs.back().first + off_t(runs.back().second.size()) == at)
      runs.back().second += bytes;
    else
      runs.emplace_back(at, std::move(bytes));
  }
  for (const auto &[at, bytes] : runs) {
    dbf::countCall(dbf::FileRole::Data, dbf::IoKind::Write);
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
    if (n != ssize_t(bytes.size())) {
      if (n < 0)
        (void)ioError(errno, "scrittura"); // other errors fail this write alone
      c.valid = false;
      return false;
    }
  }
  ++c.generation;
  c.valid = true;
  return true;
}

bool Records::put(std::string_view key, std::uint64_t slot) { return putAll({std::string(key)}, slot); }

bool Records::putAll(const std::vector<std::string> &keys, std::uint64_t slot) {
  RecordCache &c = cache();
  std::vector<std::pair<size_t, std::string>> writes;
  std::vector<std::pair<size_t, std::string>> placed; // index, key in the file's code page
  std::set<size_t> used;
  size_t next = c.records.size();
  auto freeIt = c.free.begin();
  for (const std::string &key : keys) {
    const std::string k = textcodec::fromUtf8(key);
    if (k.size() != kKeyWidth)
      return false;
    std::string bytes = slotText(slot) + " " + k;
    bytes.resize(kRecordSize - 2, ' ');
    bytes += "\r\n";
    size_t index;
    if (const auto it = c.byKey.find(k); it != c.byKey.end())
      index = it->second;
    else if (freeIt != c.free.end())
      index = *freeIt++;
    else
      index = next++;
    if (!used.insert(index).second)
      continue; // the same key twice
    writes.emplace_back(index, std::move(bytes));
    placed.emplace_back(index, k);
  }
  if (writes.empty())
    return true;
  if (!writeMany(std::move(writes)))
    return false;
  for (const auto &[index, k] : placed) {
    if (index >= c.records.size())
      c.records.resize(index + 1);
    c.free.erase(index);
    c.records[index] = Cached{k, slot};
    c.byKey[k] = index;
  }
  return true;
}

bool Records::erase(std::string_view key) { return eraseAll({std::string(key)}); }

bool Records::eraseAll(const std::vector<std::string> &keys) {
  const RecordCache &c = cache();
  std::set<size_t> gone;
  for (const std::string &key : keys)
    if (const auto it = c.byKey.find(textcodec::fromUtf8(key)); it != c.byKey.end())
      gone.insert(it->second);
  return freeAll(gone);
}

bool Records::keepOnly(const std::vector<std::string> &keys) {
  std::set<std::string> wanted;
  for (const std::string &k : keys)
    wanted.insert(textcodec::fromUtf8(k));
  const RecordCache &c = cache();
  std::set<size_t> gone;
  for (size_t i = 0; i < c.records.size(); ++i)
    if (c.records[i] && !wanted.count(c.records[i]->key))
      gone.insert(i);
  return freeAll(gone);
}

bool Records::freeAll(const std::set<size_t> &indexes) {
  if (indexes.empty())
    return true;
  std::string blank(kRecordSize - 2, ' ');
  blank += "\r\n";
  std::vector<std::pair<size_t, std::string>> writes;
  for (size_t index : indexes)
    writes.emplace_back(index, blank);
  if (!writeMany(std::move(writes)))
    return false;
  RecordCache &c = cache();
  for (size_t index : indexes) {
    if (c.records[index]) {
      const auto it = c.byKey.find(c.records[index]->key);
      if (it != c.byKey.end() && it->second == index)
        c.byKey.erase(it);
      c.records[index].reset();
    }
    c.free.insert(index);
  }
  return true;
}

} // namespace vdz::outside::owner
