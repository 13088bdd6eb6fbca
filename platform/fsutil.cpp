/*
 * File-system helpers over POSIX calls: case-forgiving name lookup, whole-file reads, appends and
 * writes, replacement of a file by a temporary one renamed over its name, folder opening relative
 * to a descriptor, and texts that explain a failure. Most opens refuse a link at the final name,
 * accept only regular files, and open non-blocking until the type is checked. StagedFile carries a
 * folder descriptor and a temporary name from stage to place or discard, and replaceFile and
 * copyFile use it through replaceWith. Many functions report failure as false or an empty
 * UniqueFd, with the reason left in errno.
 */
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
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

namespace vdz::fsutil {

// An empty folder stays empty, meaning the current one; others end in exactly one added slash, so
// "data" becomes "data/".
std::string asFolder(std::string_view folder) {
  std::string f(folder);
  if (!f.empty() && f.back() != '/')
    f.push_back('/');
  return f;
}

// An exact entry wins at once. Otherwise, among entries equal once upper-cased, the smallest
// byte-wise wins, so readdir order does not matter: with Cli.dbf and CLI.DBF present, "cli.dbf"
// gives CLI.DBF. A folder that cannot be read, or no match, gives the name as written.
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

// Only the last part is matched without regard to case; the folder part is kept as written, so
// "A/b/x.DBF" looks for x.DBF inside "A/b/".
std::string resolvePath(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return resolve("", path);
  return resolve(path.substr(0, slash + 1), path.substr(slash + 1));
}

namespace {

// Reads `fd` to its end, handing each piece to `take`; false on a read error
// or when `take` refuses a piece.
bool readPieces(int fd, const std::function<bool(std::string_view)> &take) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal is retried; a return of 0 ends with success, a negative one
    // with failure.
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return n == 0;
    if (!take(std::string_view(buf, static_cast<size_t>(n))))
      return false;
  }
}

} // namespace

// Uses openFile, so a link at the name is refused. Once the content would pass maxBytes it stops
// with errno EFBIG, and out keeps the prefix read so far.
bool readFile(const std::string &path, std::string &out, size_t maxBytes) {
  out.clear();
  const UniqueFd fd = openFile(path, O_RDONLY);
  return fd && readPieces(fd.get(), [&](std::string_view piece) {
           if (out.size() + piece.size() > maxBytes) {
             errno = EFBIG;
             return false;
           }
           out.append(piece);
           return true;
         });
}

// Loops over short writes and retries EINTR; any other error returns false with errno set and the
// data partly written.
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

StagedFile::StagedFile() = default;

StagedFile::~StagedFile() { discard(); }

bool StagedFile::stage(const std::string &path, const std::function<bool(int)> &fill) {
  // Any earlier stage is discarded first. The temporary file is made in the target's own folder,
  // so the later rename stays inside it.
  discard();
  // The folder is the caller's and may be a link; at the name itself only a
  // regular file is replaced.
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  base_ = slash == std::string::npos ? path : path.substr(slash + 1);
  UniqueFd folder = openFolder(dir, true);
  if (!folder)
    return false;
  struct stat old {};
  const bool had = ::fstatat(folder.get(), base_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  // An existing link gives ELOOP and any other non-regular type gives EINVAL, and nothing is
  // created.
  if (had && !S_ISREG(old.st_mode)) {
    errno = S_ISLNK(old.st_mode) ? ELOOP : EINVAL;
    return false;
  }
  // Created like any new file (the umask applies); takes the old file's
  // permissions when there is one.
  UniqueFd fd = createTempAt(folder.get(), "." + base_, temp_, 0666);
  if (!fd)
    return false;
  // Only from here does the object own the folder descriptor, which lets discard unlink the
  // temporary file.
  folder_ = folder.release();
  // fchmod (only when a file is being replaced), fill and fsync run in sequence, so the contents
  // are on disk before place can rename. The close runs even after a failure, and a close error
  // fails the stage as well.
  bool ok = (!had || ::fchmod(fd.get(), old.st_mode & 07777) == 0) && fill(fd.get()) && ::fsync(fd.get()) == 0;
  ok = ::close(fd.release()) == 0 && ok;
  if (!ok) {
    const int error = errno;
    discard(); // the failure is what the caller hears of
    errno = error;
  }
  return ok;
}

bool StagedFile::place() {
  // Needs a successful stage first; otherwise it fails with ENOENT. A failed rename removes the
  // temporary file and keeps the rename's errno.
  if (folder_ < 0 || temp_.empty()) {
    errno = ENOENT;
    return false;
  }
  if (::renameat(folder_, temp_.c_str(), folder_, base_.c_str()) != 0) {
    const int error = errno;
    discard();
    errno = error;
    return false;
  }
  // temp_ is cleared first, so discard closes the folder without unlinking the file that now sits
  // at the name.
  temp_.clear();
  // Make the rename itself durable; a folder that cannot be synced is no error.
  ::fsync(folder_);
  discard();
  return true;
}

void StagedFile::discard() {
  // Does nothing once the folder is closed, so it can run again from the destructor after place or
  // after a failed stage.
  if (folder_ < 0)
    return;
  if (!temp_.empty())
    ::unlinkat(folder_, temp_.c_str(), 0); // a leftover only takes room until the next run replaces it
  temp_.clear();
  ::close(folder_);
  folder_ = -1;
}

namespace {

// Puts a new file at `path`: `fill` writes a new file of the same folder,
// which is flushed and renamed over the name.
bool replaceWith(const std::string &path, const std::function<bool(int)> &fill) {
  StagedFile file;
  return file.stage(path, fill) && file.place();
}

} // namespace

bool replaceFile(const std::string &path, std::string_view data) {
  return replaceWith(path, [&](int fd) { return writeAll(fd, data); });
}

bool copyFile(const std::string &from, const std::string &to) {
  // The source is opened before anything is staged, so a missing source or a link at its name
  // leaves the target untouched.
  const UniqueFd in = openFile(from, O_RDONLY);
  if (!in)
    return false;
  return replaceWith(
      to, [&](int out) { return readPieces(in.get(), [&](std::string_view piece) { return writeAll(out, piece); }); });
}

UniqueFd openFile(const std::string &path, int flags, unsigned mode) { return openFileAt(AT_FDCWD, path, flags, mode); }

namespace {

// Non-blocking, so that a pipe planted at the name cannot hold the open;
// truncated only once it is known to be a regular file.
UniqueFd openRegular(int dir, const std::string &name, int flags, unsigned mode, bool followLink) {
  // O_TRUNC is held back from the open and done with ftruncate after the type check, so a
  // non-regular file is never truncated. Non-blocking mode is dropped afterwards unless the caller
  // asked for it.
  const int how = (flags & ~O_TRUNC) | (followLink ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC;
  UniqueFd fd(::openat(dir, name.c_str(), how, mode));
  if (!fd)
    return fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    return UniqueFd();
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return UniqueFd();
  }
  const int now = ::fcntl(fd.get(), F_GETFL);
  if (now < 0 || ((flags & O_NONBLOCK) == 0 && ::fcntl(fd.get(), F_SETFL, now & ~O_NONBLOCK) != 0))
    return UniqueFd();
  if ((flags & O_TRUNC) != 0 && ::ftruncate(fd.get(), 0) != 0)
    return UniqueFd();
  return fd;
}

} // namespace

UniqueFd openFileAt(int dir, const std::string &name, int flags, unsigned mode) {
  return openRegular(dir, name, flags, mode, false);
}

// Unlike openFileAt, follows a link at the final name; read-only.
UniqueFd openFollowing(const std::string &path) { return openRegular(AT_FDCWD, path, O_RDONLY, 0, true); }

bool appendFile(const std::string &path, std::string_view data, unsigned mode) {
  return appendFileAt(AT_FDCWD, path, data, mode);
}

bool appendFileAt(int dir, const std::string &name, std::string_view data, unsigned mode) {
  // Created with mode when absent; the result of close counts toward success as well.
  UniqueFd fd = openFileAt(dir, name, O_WRONLY | O_APPEND | O_CREAT, mode);
  if (!fd)
    return false;
  const bool ok = writeAll(fd.get(), data);
  return ::close(fd.release()) == 0 && ok;
}

// An absent file counts as removed.
bool removeFile(const std::string &path) { return ::unlinkat(AT_FDCWD, path.c_str(), 0) == 0 || errno == ENOENT; }

// A failure is only reported on stderr, never returned.
void removeLeftover(const std::string &path) {
  if (!removeFile(path))
    std::fprintf(stderr, "%s non rimosso: %s\n", path.c_str(), systemReason(errno).c_str());
}

bool renameFile(const std::string &from, const std::string &to) {
  return ::renameat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) == 0;
}

// The prefix's folder part is opened, a link allowed, and its last part starts the name. "tmp/exp"
// gives a file in tmp/ named exp. followed by eight characters; path is empty on failure.
UniqueFd createTemp(const std::string &prefix, std::string &path) {
  const size_t slash = prefix.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : prefix.substr(0, slash + 1);
  const UniqueFd folder = openFolder(dir, true);
  std::string name;
  UniqueFd fd = folder ? createTempAt(folder.get(), prefix.substr(dir.size()), name) : UniqueFd();
  path = fd ? dir + name : std::string();
  return fd;
}

std::string notAFile(const std::string &path) {
  struct stat st {};
  // Empty when the name is a regular file or cannot be looked at at all; otherwise it tells a link
  // apart from other types, without following it.
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
    return {};
  return path + (S_ISLNK(st.st_mode) ? " è un collegamento simbolico" : " non è un file regolare");
}

std::string notAFileFollowing(const std::string &path) {
  struct stat st {};
  // Like notAFile but through links, so a link to a regular file passes.
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
    return {};
  return path + " non è un file regolare";
}

// What lstat finds at the name comes first; otherwise ELOOP, as an O_NOFOLLOW open reports it, is
// told as a link.
std::string fileProblem(const std::string &path, int error) {
  if (std::string why = notAFile(path); !why.empty())
    return why;
  if (error == ELOOP)
    return path + " è un collegamento simbolico";
  return path + ": " + systemReason(error);
}

std::string folderWriteProblem(const std::string &folder) {
  // Without its final "/", so that a file is told apart from a missing folder.
  std::string path = folder.empty() ? std::string(".") : folder;
  // Trailing slashes go, but a lone "/" is kept.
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
  // Writing was refused; this further check tells a folder that cannot even be entered from one
  // that only cannot be written.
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

// Sorts a failure text by the known reasons it contains: full disk first, then permission, then
// the words for unreadable or damaged. A matched text is wrapped, so "x: " plus the read-only
// reason becomes "permesso di scrittura mancante (x: ...)", and an unmatched text is returned
// unchanged.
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

// EFBIG counts along with ENOSPC and EDQUOT.
bool tellsOfFullDisk(std::string_view text) {
  for (const int e : {ENOSPC, EDQUOT, EFBIG})
    if (carriesReason(text, e))
      return true;
  return false;
}

// Probes by creating a file with the process id in its name (O_EXCL, no link followed), writing 8
// KiB, syncing, then removing it; empty when all of it worked. folder is joined as written, so it
// needs its trailing "/".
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
  return error == 0 ? std::string() : failureReason(systemReason(error));
}

// Rejects an empty name, any "..", even inside "a..b", slashes, backslashes and control code
// points.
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
  // An empty path means "."; trailing slashes are trimmed, but a lone "/" is kept.
  std::string p = path.empty() ? std::string(".") : path;
  while (p.size() > 1 && p.back() == '/')
    p.pop_back();
  return UniqueFd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | (mayBeLink ? 0 : O_NOFOLLOW) | O_CLOEXEC));
}

// Walks sub one part at a time from a duplicate of dir, each step refusing links, "." and names
// isSafeName rejects, among them "..". Empty parts from doubled slashes are skipped, and an empty
// sub gives the duplicate itself.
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
    // errno is set only when a descriptor was there; a failed open keeps its own errno.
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

UniqueFd openAppendAt(int dir, const std::string &name, bool &created) {
  created = false;
  // An existing file is opened non-blocking and then checked by regularOnly. Only when the name is
  // absent is the file created, with O_EXCL and mode 0644, so created tells whether this call made
  // it.
  UniqueFd fd(::openat(dir, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd && errno == ENOENT) {
    fd.reset(::openat(dir, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    created = static_cast<bool>(fd);
  }
  return regularOnly(std::move(fd));
}

bool renameNewAt(int dir, const std::string &from, const std::string &to) {
  // Fails with EEXIST instead of replacing an existing target.
  return ::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0;
}

UniqueFd openRegularAt(int dir, const std::string &name) { return openFileAt(dir, name, O_RDONLY); }

UniqueFd createTempAt(int dir, const std::string &prefix, std::string &name, unsigned mode) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // The name is the prefix, a dot, and eight characters drawn from 36 lowercase letters and
  // digits. Only EEXIST leads to another try, up to 100 in all; any other open error returns at
  // once, and so does a short getrandom.
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[8];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
      return UniqueFd();
    name = prefix + ".";
    for (unsigned char c : random)
      name += kChars[c % (sizeof kChars - 1)];
    UniqueFd fd(::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd || errno != EEXIST)
      return fd;
  }
  return UniqueFd();
}

// Unlike readFile, going past maxBytes sets no errno.
bool readFileAt(int dir, const std::string &name, std::string &out, size_t maxBytes) {
  out.clear();
  const UniqueFd fd = openRegularAt(dir, name);
  return fd && readPieces(fd.get(), [&](std::string_view piece) {
           if (out.size() + piece.size() > maxBytes)
             return false;
           out.append(piece);
           return true;
         });
}

bool listFolder(int dir, std::vector<FolderEntry> &out) {
  out.clear();
  // Reads through a fresh descriptor of dir, so closedir closes only that copy and dir itself
  // stays open and unread.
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
    // The type and size are those of the name itself, with links not followed.
    if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue; // gone meanwhile
    out.push_back({std::string(name), static_cast<unsigned>(st.st_mode), static_cast<long long>(st.st_size)});
  }
  return true;
}

} // namespace vdz::fsutil
