/*
 * Thin wrappers over the platform file helpers for the maintenance jobs, each answering an empty
 * string on success or a reason text on failure.
 */
#include "maintenance/Files.h"

#include "platform/fsutil.h"
#include "platform/reasons.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace vdz::maint {

bool isFile(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string removeFile(const std::string &path) {
  if (fsutil::removeFile(path))
    return {};
  return systemReason(errno);
}

std::string copyFile(const std::string &from, const std::string &to) {
  if (fsutil::copyFile(from, to))
    return {};
  // errno is saved before the probe open overwrites it; a source that will not open is blamed with
  // the probe's errno, otherwise the target is blamed with the copy's.
  const int error = errno;
  // Tells which side failed: a source that opens was read whole.
  if (!fsutil::openFile(from, O_RDONLY))
    return "lettura di " + fsutil::fileProblem(from, errno);
  return "scrittura di " + fsutil::fileProblem(to, error);
}

} // namespace vdz::maint
