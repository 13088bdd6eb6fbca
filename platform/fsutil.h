#pragma once
// Paths in the data folder. Installations write the data folder's file names
// in any letter case, so a name is looked up without regard to case; names
// that come from data are checked before they become part of a path.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vdz::fsutil {

// The folder value ending in "/"; an empty value stays empty (the current
// folder).
std::string asFolder(std::string_view folder);

// Full path of `name` inside `folder`: the entry whose name equals `name`
// exactly when there is one, else the first (in byte order) whose name equals
// it without regard to letter case, else folder + name as given (so that a
// new file is created under the caller's spelling). An unreadable or missing
// folder resolves to folder + name.
std::string resolve(std::string_view folder, std::string_view name);

// Same for a full path: its last component is resolved inside its folder.
std::string resolvePath(std::string_view path);

// The whole content of the regular file `path`; false when it cannot be
// opened or read, when its name is a link or not a regular file, or when it
// is longer than `maxBytes` (errno EFBIG).
bool readFile(const std::string &path, std::string &out, size_t maxBytes = SIZE_MAX);

// Writes all of `data` to a descriptor, resuming after interruptions.
bool writeAll(int fd, std::string_view data);

// Replaces the file at `path` with `data` in one step: a new private
// temporary file in the same folder (created exclusively) is written,
// flushed to disk and renamed over it, so readers never see a half-written
// file, a failure leaves the old one untouched and nothing planted at a name
// is written through. An existing regular file keeps its permission bits; a
// link at the name is refused (ELOOP). False on any failure, with the
// temporary file removed.
bool replaceFile(const std::string &path, std::string_view data);

// A new file for `path` written under a private temporary name in the same
// folder and put in place later, so that it can go in together with another
// file. One that is never placed is removed when this object goes.
class StagedFile {
public:
  StagedFile();
  ~StagedFile();
  StagedFile(const StagedFile &) = delete;
  StagedFile &operator=(const StagedFile &) = delete;
  // Writes the new file with `fill` and flushes it to disk. An existing
  // regular file at `path` lends it its permission bits; a link there is
  // refused (ELOOP). False on any failure (errno tells why), with nothing
  // left behind.
  [[nodiscard]] bool stage(const std::string &path, const std::function<bool(int)> &fill);
  // Renames the staged file over `path`; false on failure (errno tells why),
  // the temporary file removed.
  [[nodiscard]] bool place();

private:
  void discard();
  int folder_ = -1;
  std::string temp_;
  std::string base_;
};

// Why this process could not create, replace and remove files in the
// existing folder `folder`, as a short Italian phrase ("permesso di
// scrittura mancante", "cartella inesistente", ...); empty when it can. The
// folder's rights are asked of the system for this process, so root passes
// wherever the file system is writable.
std::string folderWriteProblem(const std::string &folder);

// Why a write failed (an errno value), as the operator reads it: a short
// Italian phrase for the failures a user can mend ("spazio su disco
// esaurito", "file troppo grande", ...), else the system's own words.
std::string writeErrorText(int err);
// Why a write failed, as the operator reads it: the kind of trouble in
// Italian ("spazio su disco esaurito", "permesso di scrittura mancante",
// "archivio danneggiato") followed by the system's own words in brackets, or
// the system's words alone. `text` is a failure text that carries
// strerror's words.
std::string failureReason(std::string_view text);
// Whether the failure text tells of a full disk or file-size limit.
bool tellsOfFullDisk(std::string_view text);

// Why nothing can be written in `folder` now, as failureReason puts it;
// empty when a small file can be written and synced there. Asked once a
// write failed, to tell a full disk from other trouble.
std::string diskProblem(const std::string &folder);

// True when a name taken from data can be used as a file name inside its
// folder: not empty, no "/" or "\", no "..", no control characters.
bool isSafeName(std::string_view name);

// Files of shared folders are reached through an open folder and the *at
// calls, never through a symbolic link: another workstation's user may plant
// one where this program reads, writes or deletes.

// A descriptor that closes itself.
class UniqueFd {
public:
  UniqueFd() : fd_(-1) {}
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd &&o) noexcept : fd_(o.release()) {}
  UniqueFd &operator=(UniqueFd &&o) noexcept {
    reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

private:
  int fd_;
};

// The folder `path` opened for the calls below; refused (ELOOP or ENOTDIR)
// when the folder itself is a symbolic link, unless `mayBeLink` (the
// installation's own folders, set up by its administrator). Its parents may
// be links.
UniqueFd openFolder(const std::string &path, bool mayBeLink = false);
// The sub-folder `sub` ("a/b/", each part a safe name) of the open folder
// `dir`, no part of it a link.
UniqueFd openFolderAt(int dir, std::string_view sub);
// The regular file `name` of the open folder, for reading: never through a
// link, never a device or a pipe (which could block the program).
UniqueFd openRegularAt(int dir, const std::string &name);
// A new private file (0600, or `mode` less the umask) of the open folder,
// named `prefix` and a unique ending, created exclusively so that nothing
// planted at a name is written; `name` gets its name.
UniqueFd createTempAt(int dir, const std::string &prefix, std::string &name, unsigned mode = 0600);
// The whole content of the regular file `name` of the open folder (as
// openRegularAt); false when it cannot be read or is longer than `maxBytes`.
bool readFileAt(int dir, const std::string &name, std::string &out, size_t maxBytes = SIZE_MAX);

// The regular file `name` of the open folder, for appending, created (0644,
// the umask applied) when missing; never through a link, never a device or
// a pipe. `created` tells whether this call made it.
UniqueFd openAppendAt(int dir, const std::string &name, bool &created);
// Renames `from` to `to` inside the open folder, never over an existing
// entry (EEXIST then); a link is renamed, not followed.
bool renameNewAt(int dir, const std::string &from, const std::string &to);
// Files named by a full path, in the data folder above all. The folders on
// the way are the installation's own and may be links; the file's own name
// is never followed, and only a regular file is taken (a link fails with
// ELOOP, anything else that is not a regular file with EINVAL). Every
// program file of a shared folder goes through these.

// The file `path` opened with `flags` (O_RDONLY, O_WRONLY | O_APPEND |
// O_CREAT, O_EXCL for a new name, ...; O_NOFOLLOW and O_CLOEXEC are added),
// `mode` for a new file. O_TRUNC is applied only once the file is known to
// be a regular one.
UniqueFd openFile(const std::string &path, int flags, unsigned mode = 0644);
// The same for the file `name` of the open folder `dir`.
UniqueFd openFileAt(int dir, const std::string &name, int flags, unsigned mode = 0644);
// The regular file `path` for reading, a link at its name followed to its
// target (files an administrator may point elsewhere, such as the INI
// files), never held up by a pipe or a device there: what is not a regular
// file fails with EINVAL.
UniqueFd openFollowing(const std::string &path);
// Appends `data` with one write, creating the file (`mode`) when missing.
[[nodiscard]] bool appendFile(const std::string &path, std::string_view data, unsigned mode = 0644);
// The same for the file `name` of the open folder `dir`.
[[nodiscard]] bool appendFileAt(int dir, const std::string &name, std::string_view data, unsigned mode = 0644);
// Removes the file `path` itself (a link there goes, its target stays);
// true when it is gone, also when it was not there.
[[nodiscard]] bool removeFile(const std::string &path);
// Removes a file this program made and no longer needs (a temporary or
// half-made one); a failure only leaves it for the next run to replace.
void removeLeftover(const std::string &path);
// Renames `from` over `to`; a link at either name is moved or replaced,
// never followed.
[[nodiscard]] bool renameFile(const std::string &from, const std::string &to);
// Copies the regular file `from` over `to` as replaceFile does.
[[nodiscard]] bool copyFile(const std::string &from, const std::string &to);
// A new private file named `prefix` + a unique ending in the folder of
// `prefix`, created exclusively; `path` gets its full path.
UniqueFd createTemp(const std::string &prefix, std::string &path);
// What stands at `path` in place of a file ("<path> è un collegamento
// simbolico", "<path> non è un file regolare"); empty when it is a regular
// file or nothing.
std::string notAFile(const std::string &path);
// The same for openFollowing: "<path> non è un file regolare" when the
// name's target is there and is not a regular file, else empty.
std::string notAFileFollowing(const std::string &path);
// Why a call above failed on `path` with `error` (errno), in Italian and
// naming the file: "<path> è un collegamento simbolico", "<path> non è un
// file regolare", else "<path>: " + the system's words.
std::string fileProblem(const std::string &path, int error);

// One entry of a folder, with what lstat tells of it: a link is a link.
struct FolderEntry {
  std::string name;
  unsigned mode = 0; // st_mode
  long long size = 0;
};
// The entries of the open folder but "." and ".."; false when it cannot be
// read.
bool listFolder(int dir, std::vector<FolderEntry> &out);

} // namespace vdz::fsutil
