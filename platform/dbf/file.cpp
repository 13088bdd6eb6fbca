/*
 * Wraps one file descriptor for positioned reads and writes, open-file-description byte locks,
 * whole-file flock and a read-only mapping of the file's head. Every counted call adds to a
 * process-wide table indexed by the file's role, which is taken from its name when it is opened.
 * Writes, truncates, syncs and renames first ask the shared fault hook, which can make them fail
 * with a chosen errno. Lock waits read a shared timeout, and a shared switch can make every file
 * count as lying on a network mount.
 */
#include "platform/dbf/file.h"
#include "platform/reasons.h"
#include "platform/fsutil.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>

namespace vdz::dbf {

namespace {

// Calls by file role and kind (Read, Write, Sync, Truncate, Lock, Flock).
constexpr int kCountedKinds = 6;
// Indexed [role][kind]; the kind index follows IoKind's order for its first six values, so Rename
// has no slot here.
std::atomic<uint64_t> gCalls[kFileRoles][kCountedKinds];
// Read at the start of each lock() call, so a change reaches only waits that start after it.
std::atomic<int> gLockWaitMs{10000};
std::atomic<bool> gAssumeNetwork{false};

// A function-local static, so the hook exists before any file is used; it stays empty until
// setFaultHook stores one.
FaultHook &faultHook() {
  static FaultHook hook;
  return hook;
}

// Case-insensitive suffix test: "ORDERS.CDX" is a Bag, "t.Jnl" a Journal, and any other name,
// including one shorter than the suffix, is Data.
FileRole roleOf(const std::string &path) {
  auto endsWith = [&](const char *ext) {
    const size_t n = std::strlen(ext);
    return path.size() >= n && ::strcasecmp(path.c_str() + path.size() - n, ext) == 0;
  };
  return endsWith(".cdx") ? FileRole::Bag : endsWith(".jnl") ? FileRole::Journal : FileRole::Data;
}

} // namespace

// Each counter is loaded on its own with relaxed order, so while other threads work, the figures
// are not one instant's snapshot. Totals are summed over the roles.
IoCounts ioCounts() {
  IoCounts c;
  for (int r = 0; r < kFileRoles; ++r) {
    RoleCounts &k = c.role[r];
    // This order must match IoKind's, because i indexes both the fields and gCalls.
    uint64_t *fields[kCountedKinds] = {&k.reads, &k.writes, &k.syncs, &k.truncates, &k.locks, &k.flocks};
    for (int i = 0; i < kCountedKinds; ++i)
      *fields[i] = gCalls[r][i].load(std::memory_order_relaxed);
    c.reads += k.reads;
    c.writes += k.writes;
    c.syncs += k.syncs;
    c.truncates += k.truncates;
    c.locks += k.locks;
    c.flocks += k.flocks;
  }
  return c;
}

void resetIoCounts() {
  for (auto &role : gCalls)
    for (auto &c : role)
      c.store(0, std::memory_order_relaxed);
}

// Rename is skipped because its enum value, 6, would index past the six counted kinds.
void countCall(FileRole role, IoKind kind) {
  if (kind != IoKind::Rename)
    gCalls[static_cast<int>(role)][static_cast<int>(kind)].fetch_add(1, std::memory_order_relaxed);
}

void File::count(IoKind kind) const { countCall(role_, kind); }

void setFaultHook(FaultHook hook) { faultHook() = std::move(hook); }

// The hook is asked with the destination path; a non-zero answer is returned and nothing is
// renamed.
int renamePath(const std::string &from, const std::string &to) {
  if (const FaultHook &hook = faultHook())
    if (int e = hook(IoKind::Rename, to); e != 0)
      return e;
  return fsutil::renameFile(from, to) ? 0 : errno;
}

void setAssumeNetworkMount(bool on) { gAssumeNetwork.store(on); }

// A negative wait becomes 0: lock() then tries once and gives up on the first conflict.
void setLockWaitMs(int ms) { gLockWaitMs.store(std::max(0, ms)); }
int lockWaitMs() { return gLockWaitMs.load(); }

File::~File() { close(); }

// error_ is not carried over. The source is left with no descriptor and no mapping, so its
// destructor releases nothing that this object now owns.
File::File(File &&o) noexcept
    : fd_(o.fd_), path_(std::move(o.path_)), noOfd_(o.noOfd_), role_(o.role_), map_(o.map_), mapLen_(o.mapLen_) {
  o.fd_ = -1;
  o.map_ = nullptr;
  o.mapLen_ = 0;
}

File &File::operator=(File &&o) noexcept {
  if (this != &o) {
    // Releases this object's own descriptor and mapping before taking the other's.
    close();
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    noOfd_ = o.noOfd_;
    role_ = o.role_;
    map_ = o.map_;
    mapLen_ = o.mapLen_;
    o.fd_ = -1;
    o.map_ = nullptr;
    o.mapLen_ = 0;
  }
  return *this;
}

bool File::open(const std::string &path, bool writable, std::string &error) {
  close();
  // Never through a link planted at a table's name, never a pipe.
  fd_ = fsutil::openFile(path, writable ? O_RDWR : O_RDONLY).release();
  if (fd_ < 0) {
    // ELOOP and EINVAL get their own texts for a link or a non-file; any other errno gets the
    // system's text.
    error = errno == ELOOP ? "è un collegamento simbolico" : errno == EINVAL ? "non è un file" : systemReason(errno);
    return false;
  }
  struct stat st;
  // The open can still succeed on a directory or a device; only regular files are kept.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "non è un file";
    close();
    return false;
  }
  path_ = path;
  role_ = roleOf(path);
  return true;
}

bool File::createNew(const std::string &path, std::string &error) {
  close();
  // O_EXCL makes an existing path fail with EEXIST, which Journal::begin checks to recover a
  // leftover journal.
  fd_ = fsutil::openFile(path, O_RDWR | O_CREAT | O_EXCL, 0666).release();
  if (fd_ < 0) {
    error = systemReason(errno);
    return false;
  }
  path_ = path;
  role_ = roleOf(path);
  return true;
}

// Compares device and inode, so a file renamed over the path shows as different; false when either
// stat fails, for example when the path is gone.
bool File::isAt(const std::string &path) const {
  struct stat mine, there;
  if (fd_ < 0 || ::fstat(fd_, &mine) != 0 || ::stat(path.c_str(), &there) != 0)
    return false;
  return mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

// Unmaps before closing and resets both, so calling it twice, or on a file never opened, does
// nothing.
void File::close() {
  if (map_)
    ::munmap(map_, mapLen_);
  map_ = nullptr;
  mapLen_ = 0;
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
}

// Sets errno as well as error_, so callers that look at errno after a failed call see the injected
// value.
bool File::fault(IoKind kind) {
  const FaultHook &hook = faultHook();
  if (!hook)
    return false;
  if (int e = hook(kind, path_); e != 0) {
    errno = e;
    error_ = systemReason(e);
    return true;
  }
  return false;
}

// Loops until n bytes arrive, retrying EINTR; end of file or an error ends it early without
// setting error_. Every pread, retries included, is counted.
size_t File::readAt(uint64_t offset, void *buf, size_t n) const {
  size_t done = 0;
  auto *p = static_cast<char *>(buf);
  while (done < n) {
    count(IoKind::Read);
    ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      break;
    done += static_cast<size_t>(r);
  }
  return done;
}

// The hook is asked once per call, before any byte is written; a pwrite that returns 0 counts as a
// failure.
bool File::writeAt(uint64_t offset, const void *buf, size_t n) {
  if (fault(IoKind::Write))
    return false;
  size_t done = 0;
  auto *p = static_cast<const char *>(buf);
  while (done < n) {
    count(IoKind::Write);
    ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0) {
      error_ = r < 0 ? systemReason(errno) : "scrittura interrotta";
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

// 0 both for an empty file and when the size cannot be read.
uint64_t File::size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0)
    return 0;
  return static_cast<uint64_t>(st.st_size);
}

void File::identity(uint64_t &dev, uint64_t &ino) const {
  struct stat st;
  dev = ino = 0;
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0) {
    dev = static_cast<uint64_t>(st.st_dev);
    ino = static_cast<uint64_t>(st.st_ino);
  }
}

bool File::truncate(uint64_t size) {
  if (fault(IoKind::Truncate))
    return false;
  count(IoKind::Truncate);
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    error_ = systemReason(errno);
    return false;
  }
  return true;
}

bool File::sync() {
  if (fault(IoKind::Sync))
    return false;
  count(IoKind::Sync);
  // fdatasync flushes the data and the metadata needed to read it back, such as the size, but not
  // times.
  if (::fdatasync(fd_) != 0) {
    error_ = systemReason(errno);
    return false;
  }
  return true;
}

bool localFileSystemType(uint32_t magic) {
  // Network and user-space file systems: flock there may become a byte lock
  // over the whole file, or stay on one client. Every other kind is a disk
  // (or memory) of this machine, whatever its name.
  switch (magic) {
  case NFS_SUPER_MAGIC:
  case SMB_SUPER_MAGIC:
  case CIFS_SUPER_MAGIC:
  case SMB2_SUPER_MAGIC:
  case NCP_SUPER_MAGIC:
  case FUSE_SUPER_MAGIC: // fuse and fuseblk: sshfs, glusterfs, ntfs-3g...
  case AFS_SUPER_MAGIC:
  case AFS_FS_MAGIC:
  case CODA_SUPER_MAGIC:
  case V9FS_MAGIC:
  case CEPH_SUPER_MAGIC:
  case 0x0BD00BD0U: // Lustre
    return false;
  default:
    return true;
  }
}

// The test switch and a failed fstatfs both give false, so an unknown file system is handled as a
// remote one.
bool File::localFileSystem() const {
  struct statfs s;
  if (gAssumeNetwork.load() || fd_ < 0 || ::fstatfs(fd_, &s) != 0)
    return false;
  return localFileSystemType(static_cast<uint32_t>(s.f_type));
}

// F_OFD_SETLK never waits. A zero len covers the range up to the end of the file, however far it
// grows.
bool File::setLock(uint64_t offset, uint64_t len, short type) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(len);
  for (;;) {
    count(IoKind::Lock);
    if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0)
      return true;
    if (errno == EINTR)
      continue;
    if (errno == EINVAL) {
      // The refusal is remembered, so lock() stops retrying and noOfdLocks() reports it.
      noOfd_ = true;
      error_ = "il file system non gestisce i blocchi condivisi dei record";
    } else if (errno == EAGAIN || errno == EACCES) {
      error_ = "bloccato da un altro utente";
    } else {
      error_ = systemReason(errno);
    }
    return false;
  }
}

bool File::tryLock(uint64_t offset, uint64_t len, Lock kind) {
  return setLock(offset, len, kind == Lock::Read ? F_RDLCK : F_WRLCK);
}

// The pause starts at 200 microseconds and doubles to a 50 millisecond cap (200, 400, ... 25600,
// then 50000), and no sleep runs past the deadline.
bool File::lock(uint64_t offset, uint64_t len, Lock kind) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + milliseconds(lockWaitMs());
  auto pause = microseconds(200);
  for (;;) {
    if (tryLock(offset, len, kind))
      return true;
    // Only a conflict is waited out; any other failure returns at once.
    if (noOfd_ || (errno != EAGAIN && errno != EACCES))
      return false;
    const auto now = steady_clock::now();
    if (now >= deadline)
      return false;
    std::this_thread::sleep_for(std::min<steady_clock::duration>(pause, deadline - now));
    pause = std::min<microseconds>(pause * 2, milliseconds(50));
  }
}

void File::unlock(uint64_t offset, uint64_t len) {
  (void)setLock(offset, len, F_UNLCK); // releasing cannot conflict; a failure means a closed descriptor, its locks gone already
}

bool File::locked(uint64_t offset, uint64_t len, Lock kind) { return lockState(offset, len, kind) == 1; }

bool File::knownFree(uint64_t offset, uint64_t len, Lock kind) { return lockState(offset, len, kind) == 0; }

// F_OFD_GETLK rewrites fl with a conflicting holder's lock, or sets l_type to F_UNLCK when none
// conflicts; locks held through this same description never conflict.
int File::lockState(uint64_t offset, uint64_t len, Lock kind) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = kind == Lock::Read ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(len);
  count(IoKind::Lock);
  if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0)
    return -1;
  return fl.l_type != F_UNLCK ? 1 : 0;
}

// Set up once per opening, not counted among the calls: reads of the mapping
// make none.
const uint8_t *File::mapHead(size_t len) {
  // A second call reuses the first mapping, never maps again, and gives null when it asks for more
  // than was mapped.
  if (map_)
    return len <= mapLen_ ? static_cast<const uint8_t *>(map_) : nullptr;
  // Refuses to map past the current end of the file.
  if (fd_ < 0 || size() < len)
    return nullptr;
  void *m = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd_, 0);
  if (m == MAP_FAILED)
    return nullptr;
  map_ = m;
  mapLen_ = len;
  return static_cast<const uint8_t *>(m);
}

// Counted once per call, not per EINTR retry. With LOCK_NB a lock held elsewhere fails at once.
bool File::tryFlock(bool exclusive) {
  count(IoKind::Flock);
  for (;;) {
    if (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0)
      return true;
    if (errno != EINTR) {
      error_ = systemReason(errno);
      return false;
    }
  }
}

} // namespace vdz::dbf
