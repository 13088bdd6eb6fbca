#pragma once
// A data file opened for positioned reads and writes, with byte-range locks.
// Locks are open-file-description locks where the kernel has them, so two
// opens of one file inside one process exclude each other just as two
// workstations do, and closing one descriptor never drops another's locks.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vdz::dbf {

class File {
public:
  File() = default;
  ~File();
  File(const File &) = delete;
  File &operator=(const File &) = delete;
  File(File &&o) noexcept;
  File &operator=(File &&o) noexcept;

  // Opens an existing file; false with errno text in `error` otherwise.
  bool open(const std::string &path, bool writable, std::string &error);
  // Creates or truncates.
  bool create(const std::string &path, std::string &error);
  // Creates a file that must not exist yet.
  bool createNew(const std::string &path, std::string &error);
  void close();
  bool isOpen() const { return fd_ >= 0; }

  // Whole reads and writes; a short read (end of file) returns the count read.
  size_t readAt(uint64_t offset, void *buf, size_t n) const;
  bool writeAt(uint64_t offset, const void *buf, size_t n);
  uint64_t size() const;
  bool truncate(uint64_t size);
  bool sync();

  enum class Lock { Read, Write };
  // Non-blocking: false when another holder conflicts.
  bool tryLock(uint64_t offset, uint64_t len, Lock kind);
  // Blocking: waits for the holders to go.
  bool lock(uint64_t offset, uint64_t len, Lock kind);
  void unlock(uint64_t offset, uint64_t len);

private:
  bool setLock(uint64_t offset, uint64_t len, short type, bool wait);
  int fd_ = -1;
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
