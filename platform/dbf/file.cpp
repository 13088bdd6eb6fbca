#include "platform/dbf/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vdz::dbf {

File::~File() { close(); }

File::File(File &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }

File &File::operator=(File &&o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

bool File::open(const std::string &path, bool writable, std::string &error) {
  close();
  fd_ = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "non è un file";
    close();
    return false;
  }
  return true;
}

bool File::create(const std::string &path, std::string &error) {
  close();
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool File::createNew(const std::string &path, std::string &error) {
  close();
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

void File::close() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
}

size_t File::readAt(uint64_t offset, void *buf, size_t n) const {
  size_t done = 0;
  auto *p = static_cast<char *>(buf);
  while (done < n) {
    ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      break;
    done += static_cast<size_t>(r);
  }
  return done;
}

bool File::writeAt(uint64_t offset, const void *buf, size_t n) {
  size_t done = 0;
  auto *p = static_cast<const char *>(buf);
  while (done < n) {
    ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

uint64_t File::size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0)
    return 0;
  return static_cast<uint64_t>(st.st_size);
}

bool File::truncate(uint64_t size) { return ::ftruncate(fd_, static_cast<off_t>(size)) == 0; }

bool File::sync() { return ::fdatasync(fd_) == 0; }

bool File::setLock(uint64_t offset, uint64_t len, short type, bool wait) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(len);
  for (;;) {
#ifdef F_OFD_SETLK
    int r = ::fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    if (r != 0 && errno == EINVAL)
      r = ::fcntl(fd_, wait ? F_SETLKW : F_SETLK, &fl); // file system without OFD locks
#else
    int r = ::fcntl(fd_, wait ? F_SETLKW : F_SETLK, &fl);
#endif
    if (r == 0)
      return true;
    if (errno == EINTR)
      continue;
    return false;
  }
}

bool File::tryLock(uint64_t offset, uint64_t len, Lock kind) {
  return setLock(offset, len, kind == Lock::Read ? F_RDLCK : F_WRLCK, false);
}

bool File::lock(uint64_t offset, uint64_t len, Lock kind) {
  return setLock(offset, len, kind == Lock::Read ? F_RDLCK : F_WRLCK, true);
}

void File::unlock(uint64_t offset, uint64_t len) { setLock(offset, len, F_UNLCK, false); }

} // namespace vdz::dbf
