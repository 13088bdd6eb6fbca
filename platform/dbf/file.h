#pragma once
// A data file opened for positioned reads and writes, with byte-range locks.
// Every read, write, flush and lock of the engine passes through here, so the
// calls can be counted (benchmarks report them) and made to fail (tests).
//
// Byte locks are open-file-description locks: two opens of one file inside
// one process exclude each other just as two workstations do, and closing one
// descriptor never drops another's locks. A kernel without them is refused:
// per-process locks would silently stop excluding.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vdz::dbf {

// Kinds of call the engine makes on its files.
enum class IoKind { Read, Write, Sync, Truncate, Lock, Flock, Rename };

// What a file is to the engine, told by its name: a bag (.cdx), an intent
// journal (.jnl), or data (tables, the lock table, anything else).
enum class FileRole { Data, Bag, Journal };
constexpr int kFileRoles = 3;

// Calls of one kind of file.
struct RoleCounts {
  uint64_t reads = 0, writes = 0, syncs = 0, truncates = 0, locks = 0, flocks = 0;
  uint64_t all() const { return reads + writes + syncs + truncates + locks + flocks; }
};

// Calls made since the last reset, by kind (all files of the process), and the
// same split by the role of the file they were made on.
struct IoCounts {
  uint64_t reads = 0, writes = 0, syncs = 0, truncates = 0, locks = 0, flocks = 0;
  RoleCounts role[kFileRoles];
  uint64_t all() const { return reads + writes + syncs + truncates + locks + flocks; }
  const RoleCounts &of(FileRole r) const { return role[static_cast<int>(r)]; }
};
IoCounts ioCounts();
void resetIoCounts();
// Counts a call made on a file outside this class (the lock library's
// process records), so that the figures hold every call.
void countCall(FileRole role, IoKind kind);

// Test seam: asked before every write, flush, truncate and rename with the
// file's path; a non-zero answer is the errno the call fails with. It may also end
// the process, to stop a writer at a chosen point. Empty in production.
using FaultHook = std::function<int(IoKind kind, const std::string &path)>;
void setFaultHook(FaultHook hook);

// Puts `from` in the place of `to` (rename), through the fault hook like a
// write; 0 or the errno of the failure.
[[nodiscard]] int renamePath(const std::string &from, const std::string &to);

// Test seam: files are taken as lying on a network mount (no flock, a read
// lock around moves, a flush before the bag's lock goes).
void setAssumeNetworkMount(bool on);

// How long a lock that others hold is waited for before giving up.
void setLockWaitMs(int ms);
int lockWaitMs();

// Whether a file system of this statfs type takes flock as a lock of its
// own: false for the network and user-space kinds, true for every other.
bool localFileSystemType(uint32_t magic);

class File {
public:
  File() = default;
  ~File();
  File(const File &) = delete;
  File &operator=(const File &) = delete;
  File(File &&o) noexcept;
  File &operator=(File &&o) noexcept;

  // Opens an existing file; false with errno text in `error` otherwise.
  [[nodiscard]] bool open(const std::string &path, bool writable, std::string &error);
  // Creates a file that must not exist yet.
  [[nodiscard]] bool createNew(const std::string &path, std::string &error);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  // Whether `path` names the file this descriptor has open (not another
  // file put in its place since).
  bool isAt(const std::string &path) const;
  const std::string &path() const { return path_; }

  // Whole reads and writes; a short read (end of file) returns the count read.
  size_t readAt(uint64_t offset, void *buf, size_t n) const;
  [[nodiscard]] bool writeAt(uint64_t offset, const void *buf, size_t n);
  uint64_t size() const;
  // Device and inode of the open file (both 0 when unknown).
  void identity(uint64_t &dev, uint64_t &ino) const;
  [[nodiscard]] bool truncate(uint64_t size);
  [[nodiscard]] bool sync();
  // The errno text of the last failed call.
  const std::string &error() const { return error_; }

  // Whether the file lies on a local file system (any kind not known to be
  // remote), where flock locks stay whole-file locks of their own (on network
  // mounts they may turn into byte locks that stop every workstation).
  bool localFileSystem() const;

  enum class Lock { Read, Write };
  // Non-blocking: false when another holder conflicts.
  [[nodiscard]] bool tryLock(uint64_t offset, uint64_t len, Lock kind);
  // Waits, retrying with back-off, at most the lock wait; false when the
  // holders did not go in time.
  [[nodiscard]] bool lock(uint64_t offset, uint64_t len, Lock kind);
  void unlock(uint64_t offset, uint64_t len);
  // Whether another open file description holds a lock that `kind` would
  // conflict with (nothing is taken).
  bool locked(uint64_t offset, uint64_t len, Lock kind);
  // Whether the range is known to be free of such locks: false when it is
  // held, and when the kernel could not tell.
  bool knownFree(uint64_t offset, uint64_t len, Lock kind);
  // The file's first `len` bytes mapped for reading, shared with every
  // writer of the file on this machine: what they write shows there at once,
  // with no call. Null when it cannot be mapped; unmapped on close.
  const uint8_t *mapHead(size_t len);
  // Whole-file flock, non-blocking.
  [[nodiscard]] bool tryFlock(bool exclusive);
  // Whether the kernel refused open-file-description locks on this file.
  bool noOfdLocks() const { return noOfd_; }

private:
  bool setLock(uint64_t offset, uint64_t len, short type);
  // 1 held by another, 0 free, -1 the kernel could not tell.
  int lockState(uint64_t offset, uint64_t len, Lock kind);
  bool fault(IoKind kind);
  void count(IoKind kind) const;
  int fd_ = -1;
  std::string path_;
  std::string error_;
  bool noOfd_ = false;
  FileRole role_ = FileRole::Data;
  void *map_ = nullptr;
  size_t mapLen_ = 0;
};

// Holds a lock for a scope.
class LockGuard {
public:
  LockGuard(File &f, uint64_t offset, uint64_t len, File::Lock kind, bool active = true)
      : f_(f), offset_(offset), len_(len), held_(active && f.lock(offset, len, kind)) {}
  ~LockGuard() {
    if (held_)
      f_.unlock(offset_, len_);
  }
  LockGuard(const LockGuard &) = delete;
  LockGuard &operator=(const LockGuard &) = delete;
  bool held() const { return held_; }

private:
  File &f_;
  uint64_t offset_, len_;
  bool held_;
};

} // namespace vdz::dbf
