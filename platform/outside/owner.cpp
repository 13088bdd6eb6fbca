#include "platform/outside/owner.h"

#include "platform/fsutil.h"
#include "platform/outside/locks.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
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
  if (!stdReady())
    return -1;
  const std::string path = fsutil::resolve(dir, kOwnerFile);
  s.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (s.fd < 0)
    log("Blocchi: impossibile aprire " + path + ": " + std::strerror(errno));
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
      log(std::string("Blocchi: rinnovo del blocco del processo non riuscito: ") + std::strerror(err));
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
      log(std::string("Blocchi: blocco del processo non riuscito: ") + std::strerror(err));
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

bool Records::load() {
  records_.clear();
  const int fd = file();
  if (fd < 0)
    return false;
  std::string data;
  char buf[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      (void)ioError(errno, "lettura"); // other errors fail this read alone
      return false;
    }
    if (n == 0)
      break;
    data.append(buf, size_t(n));
    at += n;
  }
  for (size_t at = 0; at + kRecordSize <= data.size(); at += kRecordSize) {
    const std::string_view r(data.data() + at, kRecordSize);
    const auto slot = parseSlot(r.substr(0, kSlotDigits));
    if (slot && r[kSlotDigits] == ' ')
      records_.push_back(Record{std::string(r.substr(kSlotDigits + 1, kKeyWidth)), *slot});
    else
      records_.push_back(std::nullopt); // free, or not whole
  }
  return true;
}

std::optional<std::uint64_t> Records::find(std::string_view key) const {
  const std::string k = textcodec::fromUtf8(key);
  for (const auto &r : records_)
    if (r && r->key == k)
      return r->slot;
  return std::nullopt;
}

bool Records::writeAt(size_t index, const std::string &bytes) {
  const int fd = file();
  if (fd < 0)
    return false;
  const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), off_t(index * kRecordSize));
  if (n == ssize_t(bytes.size()))
    return true;
  if (n < 0)
    (void)ioError(errno, "scrittura"); // other errors fail this write alone
  return false;
}

bool Records::put(std::string_view key, std::uint64_t slot) {
  const std::string k = textcodec::fromUtf8(key);
  if (k.size() != kKeyWidth)
    return false;
  std::string bytes = slotText(slot) + " " + k;
  bytes.resize(kRecordSize - 2, ' ');
  bytes += "\r\n";
  size_t index = records_.size();
  for (size_t i = 0; i < records_.size(); ++i) {
    if (records_[i] && records_[i]->key == k) {
      index = i;
      break;
    }
    if (!records_[i] && index == records_.size())
      index = i;
  }
  if (!writeAt(index, bytes))
    return false;
  if (index == records_.size())
    records_.emplace_back();
  records_[index] = Record{k, slot};
  return true;
}

bool Records::erase(std::string_view key) {
  const std::string k = textcodec::fromUtf8(key);
  bool ok = true;
  for (size_t i = 0; i < records_.size(); ++i)
    if (records_[i] && records_[i]->key == k)
      ok = freeAt(i) && ok;
  return ok;
}

bool Records::keepOnly(const std::vector<std::string> &keys) {
  std::vector<std::string> wanted;
  wanted.reserve(keys.size());
  for (const std::string &k : keys)
    wanted.push_back(textcodec::fromUtf8(k));
  bool ok = true;
  for (size_t i = 0; i < records_.size(); ++i)
    if (records_[i] && std::find(wanted.begin(), wanted.end(), records_[i]->key) == wanted.end())
      ok = freeAt(i) && ok;
  return ok;
}

bool Records::freeAt(size_t index) {
  std::string blank(kRecordSize - 2, ' ');
  blank += "\r\n";
  if (!writeAt(index, blank))
    return false;
  records_[index].reset();
  return true;
}

} // namespace vdz::outside::owner
