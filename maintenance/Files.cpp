#include "maintenance/Files.h"

#include "platform/fsutil.h"
#include "platform/reasons.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vdz::maint {

bool isFile(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string removeFile(const std::string &path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT)
    return {};
  return systemReason(errno);
}

std::string copyFile(const std::string &from, const std::string &to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return std::string("lettura di ") + from + ": " + systemReason(errno);
  const std::string tmp = to + ".tmp";
  const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    const std::string why = std::string("scrittura di ") + to + ": " + systemReason(errno);
    ::close(in);
    return why;
  }
  std::string why;
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      why = std::string("lettura di ") + from + ": " + systemReason(errno);
      break;
    }
    if (n == 0)
      break;
    if (!fsutil::writeAll(out, std::string_view(buf.data(), static_cast<size_t>(n)))) {
      why = std::string("scrittura di ") + to + ": " + systemReason(errno);
      break;
    }
  }
  ::close(in);
  if (why.empty() && ::fsync(out) != 0)
    why = std::string("scrittura di ") + to + ": " + systemReason(errno);
  if (::close(out) != 0 && why.empty())
    why = std::string("scrittura di ") + to + ": " + systemReason(errno);
  if (why.empty() && ::rename(tmp.c_str(), to.c_str()) != 0)
    why = std::string("scrittura di ") + to + ": " + systemReason(errno);
  if (!why.empty())
    ::unlink(tmp.c_str()); // the copy failed already; a leftover is all this could add
  return why;
}

} // namespace vdz::maint
