#include "platform/fsutil.h"

#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "platform/reasons.h"

#include <dirent.h>
#include <cstdio>
#include <sys/random.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace vdz::fsutil {

std::string asFolder(std::string_view folder) {
  std::string f(folder);
  if (!f.empty() && f.back() != '/')
    f.push_back('/');
  return f;
}

std::string resolve(std::string_view folder, std::string_view name) {
  const std::string dir = asFolder(folder);
  const std::string given = dir + std::string(name);
  if (name.empty())
    return given;

  std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(dir.empty() ? "." : dir.c_str()), closedir);
  if (!d)
    return given;

  const std::string wanted = Upper(name);
  std::string best;
  while (const dirent *e = readdir(d.get())) {
    const std::string_view entry(e->d_name);
    if (entry == name)
      return given;
    if (Upper(entry) == wanted && (best.empty() || entry < best))
      best = entry;
  }
  return best.empty() ? given : dir + best;
}

std::string resolvePath(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return resolve("", path);
  return resolve(path.substr(0, slash + 1), path.substr(slash + 1));
}

bool readFile(const std::string &path, std::string &out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool replaceFile(const std::string &path, std::string_view data) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);

  // Created like any new file (the umask applies); takes the old file's
  // permissions below when there is one.
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    tmp = dir + "." + base + "." + std::to_string(::getpid()) + "." +
          std::to_string(counter.fetch_add(1)) + ".tmp";
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST)
      return false;
  }
  if (fd < 0)
    return false;

  struct stat old {};
  bool ok = true;
  if (::stat(path.c_str(), &old) == 0)
    ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  ok = ok && writeAll(fd, data) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Make the rename itself durable; a folder that cannot be synced is no error.
  const int folder = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

std::string folderWriteProblem(const std::string &folder) {
  // Without its final "/", so that a file is told apart from a missing folder.
  std::string path = folder.empty() ? std::string(".") : folder;
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? "cartella inesistente" : systemReason(errno);
  if (!S_ISDIR(st.st_mode))
    return "non è una cartella";
  // A new file needs both rights on the folder: writing its entries and
  // passing through it.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
    return {};
  if (errno == EROFS)
    return "file system in sola lettura";
  if (errno != EACCES && errno != EPERM)
    return systemReason(errno);
  if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0)
    return "permesso di accesso mancante";
  return "permesso di scrittura mancante";
}

std::string writeErrorText(int err) {
  // The import's and the export's words for a full disk; any other reason as
  // the rest of the program says it.
  if (err == ENOSPC || err == EDQUOT)
    return "spazio su disco esaurito";
  return systemReason(err);
}

namespace {

// Whether a failure text carries the reason of `e`, in the system's words
// or in the program's own.
bool carriesReason(std::string_view text, int e) {
  return text.find(std::strerror(e)) != std::string_view::npos ||
         text.find(systemReason(e)) != std::string_view::npos;
}

} // namespace

std::string failureReason(std::string_view text) {
  const auto says = [&](int e) { return carriesReason(text, e); };
  std::string kind;
  if (tellsOfFullDisk(text))
    kind = "spazio su disco esaurito";
  else if (says(EACCES) || says(EPERM) || says(EROFS))
    kind = "permesso di scrittura mancante";
  else if (text.find("illeggibil") != std::string_view::npos || text.find("danneggiat") != std::string_view::npos)
    kind = "archivio danneggiato";
  return kind.empty() ? std::string(text) : kind + " (" + std::string(text) + ")";
}

bool tellsOfFullDisk(std::string_view text) {
  for (const int e : {ENOSPC, EDQUOT, EFBIG})
    if (carriesReason(text, e))
      return true;
  return false;
}

std::string diskProblem(const std::string &folder) {
  const std::string path = folder + ".vdzprova" + std::to_string(::getpid());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    const std::string block(8192, ' ');
    if (!writeAll(fd, block) || ::fsync(fd) != 0)
      error = errno;
    ::close(fd);
    ::unlink(path.c_str());
  }
  return error == 0 ? std::string() : failureReason(std::strerror(error));
}

bool isSafeName(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos)
    return false;
  size_t pos = 0;
  while (pos < name.size()) {
    const char32_t c = textcodec::nextCodePoint(name, pos);
    if (c == '/' || c == '\\' || textcodec::isControl(c))
      return false;
  }
  return true;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = fd;
}

UniqueFd openFolder(const std::string &path, bool mayBeLink) {
  std::string p = path.empty() ? std::string(".") : path;
  while (p.size() > 1 && p.back() == '/')
    p.pop_back();
  return UniqueFd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | (mayBeLink ? 0 : O_NOFOLLOW) | O_CLOEXEC));
}

UniqueFd openFolderAt(int dir, std::string_view sub) {
  UniqueFd at(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  size_t start = 0;
  while (at && start < sub.size()) {
    size_t slash = sub.find('/', start);
    if (slash == std::string_view::npos)
      slash = sub.size();
    const std::string part(sub.substr(start, slash - start));
    start = slash + 1;
    if (part.empty())
      continue;
    if (!isSafeName(part) || part == ".") {
      errno = EINVAL;
      return UniqueFd();
    }
    at = UniqueFd(::openat(at.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return at;
}

namespace {

// The descriptor when it is a regular file, made blocking again; otherwise
// closed (errno EINVAL for what is not a regular file).
UniqueFd regularOnly(UniqueFd fd) {
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd)
      errno = EINVAL;
    return UniqueFd();
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return UniqueFd();
  return fd;
}

} // namespace

UniqueFd openRegularAt(int dir, const std::string &name) {
  // Non-blocking, so that a pipe planted at the name cannot hold the open.
  return regularOnly(UniqueFd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)));
}

UniqueFd openAppendAt(int dir, const std::string &name, bool &created) {
  created = false;
  UniqueFd fd(::openat(dir, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd && errno == ENOENT) {
    fd.reset(::openat(dir, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    created = static_cast<bool>(fd);
  }
  return regularOnly(std::move(fd));
}

bool renameNewAt(int dir, const std::string &from, const std::string &to) {
  return ::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0;
}

UniqueFd createTempAt(int dir, const std::string &prefix, std::string &name) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[8];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
      return UniqueFd();
    name = prefix + ".";
    for (unsigned char c : random)
      name += kChars[c % (sizeof kChars - 1)];
    UniqueFd fd(::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd || errno != EEXIST)
      return fd;
  }
  return UniqueFd();
}

bool readFileAt(int dir, const std::string &name, std::string &out, size_t maxBytes) {
  out.clear();
  const UniqueFd fd = openRegularAt(dir, name);
  if (!fd)
    return false;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0)
      return true;
    if (out.size() + static_cast<size_t>(n) > maxBytes)
      return false;
    out.append(buf, static_cast<size_t>(n));
  }
}

bool listFolder(int dir, std::vector<FolderEntry> &out) {
  out.clear();
  const int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0)
    return false;
  std::unique_ptr<DIR, int (*)(DIR *)> d(::fdopendir(copy), closedir);
  if (!d) {
    ::close(copy);
    return false;
  }
  while (const dirent *e = ::readdir(d.get())) {
    const std::string_view name(e->d_name);
    if (name == "." || name == "..")
      continue;
    struct stat st {};
    if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue; // gone meanwhile
    out.push_back({std::string(name), static_cast<unsigned>(st.st_mode), static_cast<long long>(st.st_size)});
  }
  return true;
}

} // namespace vdz::fsutil
