#include "shell/startup/SingleInstance.h"

#include "platform/fsutil.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vdz {
namespace {

// A folder we may trust for the lock: ours, a real folder, not writable by
// others. A folder in /tmp could have been made by someone else beforehand.
bool usableFolder(const std::string &folder) {
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT || mkdir(folder.c_str(), 0700) != 0)
      return false;
    if (lstat(folder.c_str(), &st) != 0)
      return false;
  }
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

} // namespace

std::string runtimeFolder() {
  const char *xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg)
    return fsutil::asFolder(xdg);
  return "/tmp/vudadoze-" + std::to_string(geteuid()) + "/";
}

SingleInstance::SingleInstance(std::string_view name, std::string_view folder) {
  const std::string dir = fsutil::asFolder(folder);
  path_ = dir + std::string(name) + ".lock";
  if (!usableFolder(dir.substr(0, dir.size() - 1)))
    return;
  fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0)
    return;
  // An exclusive lock succeeds only when no other copy holds the file; then
  // every copy keeps a shared lock, as every process keeps its mutex handle.
  int rc;
  while ((rc = flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  existed_ = rc != 0 && errno == EWOULDBLOCK;
  while (flock(fd_, LOCK_SH) != 0 && errno == EINTR) {
  }
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0)
    close(fd_);
}

bool ALREADYEXISTS() {
  // Never released before the process ends.
  static SingleInstance *lock = new SingleInstance("Rovu", runtimeFolder());
  return lock->alreadyExisted();
}

} // namespace vdz
