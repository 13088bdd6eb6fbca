/*
 * Implements the file steps for updates: package names and numbers, and Incoming, which writes an
 * arriving file to an exclusive temporary file in an open folder while counting its size and
 * SHA-256. fetchInto streams an FTP download into an Incoming and turns its flags and the listed
 * size into a reason, and copyAt streams a local file through one. The caller then calls
 * putInPlace, which renames the temporary file over the name; an Incoming destroyed before that
 * removes it.
 */
#include "updater/UpdateFiles.h"

#include "shell/ftp/QL_FTP.h"
#include "platform/reasons.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace vdz::update {

// 13 characters: "upp", six digits and ".uuu".
bool isPackageName(std::string_view name) {
  if (name.size() != 13 || name.substr(0, 3) != "upp" || name.substr(9) != ".uuu")
    return false;
  for (std::size_t i = 3; i < 9; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

long packageNumber(std::string_view name) { return name.size() >= 9 ? licNumber(name.substr(3, 6)) : 0; }

// Leading blanks are skipped and reading stops at the first non-digit, so " 124x" gives 124.
// Digits stop being added once the value reaches 100000000, which keeps it in range.
long licNumber(std::string_view text) {
  long v = 0;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ')
    ++i;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && v < 100000000; ++i)
    v = v * 10 + (text[i] - '0');
  return v;
}

unsigned installMode(std::string_view name) { return name.find('.') == std::string_view::npos ? 0755 : 0644; }

Incoming::Incoming(int folder, std::string name, std::int64_t limit)
    : folder_(folder), name_(std::move(name)), limit_(limit) {
  // temp_ receives the name that was created, needed later for the rename or the removal.
  fd_ = fsutil::createTempAt(folder_, "." + name_ + ".tmp-upd", temp_);
}

Incoming::~Incoming() {
  // fd_ is still held only when putInPlace did not succeed.
  if (fd_) {
    fd_.reset();
    ::unlinkat(folder_, temp_.c_str(), 0); // a refused file goes; nothing to tell
  }
}

bool Incoming::add(const char *data, std::size_t size) {
  if (!fd_ || failed_ || over_)
    return false;
  // Compared against the room left, so the sum is never formed. For example, with a limit of 100
  // and 90 bytes written, a 20-byte piece is over.
  if (static_cast<std::int64_t>(size) > limit_ - size_) {
    over_ = true;
    return false;
  }
  if (!fsutil::writeAll(fd_.get(), std::string_view(data, size))) {
    failed_ = true;
    return false;
  }
  size_ += static_cast<std::int64_t>(size);
  // Only bytes that were written are hashed, so the hash matches the file.
  hash_.add(data, size);
  return true;
}

bool Incoming::putInPlace(unsigned mode) {
  if (!fd_ || failed_ || over_)
    return false;
  // Mode and flush come before the rename, so the name only ever shows a complete file with its
  // final mode.
  if (::fchmod(fd_.get(), mode) != 0 || ::fsync(fd_.get()) != 0 ||
      ::renameat(folder_, temp_.c_str(), folder_, name_.c_str()) != 0)
    return false;
  fd_.reset(); // in place: nothing left to remove
  return true;
}

std::string transferFailure(const QL_FTP &ftp) {
  const std::string why = ftp.ErrorMsg();
  if (why.empty())
    return "trasferimento non riuscito";
  // An extended error quotes the server's own reply.
  return ftp.Error() == ftp::kExtendedError ? "rifiutato dal server: " + why : why;
}

Fetched fetchInto(QL_FTP &ftp, const std::string &remote, std::int64_t listedSize, Incoming &into,
                  bool withProgress) {
  // The limit is shown in MiB: 536870912 bytes gives 512.
  const std::string tooLarge = "più grande del limite di " + std::to_string(into.limit() >> 20) + " MiB";
  if (listedSize > into.limit())
    return {tooLarge};
  if (!into.made())
    return {"impossibile creare il file temporaneo"};
  const auto sink = [&into](const char *data, std::size_t size) { return into.add(data, size); };
  // The transfer counts only when the call succeeded and the client reports no error.
  const bool got = (withProgress ? ftp.GETLOWLEVEL(remote, sink) : ftp.GetTo(remote, sink)) && ftp.Error() == 0;
  // The reason this side knows first: the client's words would only say
  // that the transfer stopped.
  if (into.overLimit())
    return {tooLarge};
  if (into.writeFailed())
    return {"impossibile scrivere il file temporaneo"};
  // Checked before the transfer result: extra bytes are the clearer reason.
  if (listedSize >= 0 && into.size() > listedSize)
    return {"più grande della dimensione indicata sul server (" + std::to_string(listedSize) + " byte)"};
  // Only a broken transfer is marked as worth retrying.
  if (!got)
    return {transferFailure(ftp), true};
  if (listedSize >= 0 && into.size() != listedSize)
    return {"dimensione diversa da quella sul server"};
  return {};
}

fsutil::UniqueFd openTmpFolder(const std::string &path, std::string &why) {
  std::string p = path;
  // Trailing slashes go, but a lone "/" is kept.
  while (p.size() > 1 && p.back() == '/')
    p.pop_back();
  // An existing entry is accepted here; openFolder decides whether it is usable.
  if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) {
    why = "impossibile creare la cartella " + p + ": " + systemReason(errno);
    return {};
  }
  fsutil::UniqueFd fd = fsutil::openFolder(p);
  if (fd)
    return fd;
  struct stat st {};
  // A symbolic link gets its own reason.
  why = ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)
            ? "la cartella " + p + " è un collegamento simbolico e non viene usata"
            : "impossibile aprire la cartella " + p + ": " + systemReason(errno);
  return {};
}

bool copyAt(int from, const std::string &name, int to, const std::string &toName, unsigned mode) {
  const fsutil::UniqueFd in = fsutil::openRegularAt(from, name);
  if (!in)
    return false;
  // No limit: a local copy is not refused for its size.
  Incoming out(to, toName, std::numeric_limits<std::int64_t>::max());
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in.get(), buf, sizeof buf);
    // End of file puts the copy in place; a read or write error returns false, and out's
    // destructor removes the temporary file.
    if (n == 0)
      return out.putInPlace(mode);
    if (n < 0 || !out.add(buf, static_cast<std::size_t>(n)))
      return false;
  }
}

} // namespace vdz::update
