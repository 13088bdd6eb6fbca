#pragma once
// File steps shared by the download and the updater: package names, and
// files put in place in shared folders without following a link planted
// there.
#include "platform/fsutil.h"
#include "updater/Signing.h"

#include <functional>

#include <cstdint>
#include <string>
#include <string_view>

namespace vdz {
class QL_FTP;
}

namespace vdz::update {

// "upp" + six digits + ".uuu".
bool isPackageName(std::string_view name);
// The package's update number (characters 4 to 9), 0 when there is none.
long packageNumber(std::string_view name);
// The numeric value of a "Lic" text; empty or not a number counts 0.
long licNumber(std::string_view text);

// The mode an installed file gets, whatever was at its name before: 0755
// for a program (a name without an extension), else 0644. Never the set-id
// bits of a file that a link pointed to.
unsigned installMode(std::string_view name);

// A file arriving in the open folder `folder` under `name`: written to a new
// private temporary file of that folder (created exclusively, so nothing
// planted at a name is written), its size and SHA-256 counted as it comes,
// refused once it passes `limit` bytes. putInPlace renames it over the name
// (a link there is replaced, never followed); a file not put in place is
// removed when the object goes.
class Incoming {
public:
  Incoming(int folder, std::string name, std::int64_t limit);
  ~Incoming();
  Incoming(const Incoming &) = delete;
  Incoming &operator=(const Incoming &) = delete;

  // FALSE once the file passed the limit or could not be written.
  [[nodiscard]] bool add(const char *data, std::size_t size);
  bool made() const { return static_cast<bool>(fd_); }
  bool overLimit() const { return over_; }
  bool writeFailed() const { return failed_; }
  std::int64_t limit() const { return limit_; }
  std::int64_t size() const { return size_; }
  // The SHA-256 of what was added; ask once, after the last add.
  std::string sha256() { return hash_.hex(); }
  // Gives the file `mode`, flushes it and renames it over the name.
  [[nodiscard]] bool putInPlace(unsigned mode);

private:
  int folder_;
  std::string name_;
  std::string temp_;
  fsutil::UniqueFd fd_;
  std::int64_t limit_;
  std::int64_t size_ = 0;
  bool over_ = false;
  bool failed_ = false;
  Sha256 hash_;
};

// Why the client's last transfer failed, in Italian; a refusal of the server
// quotes the server's own reply.
std::string transferFailure(const QL_FTP &ftp);

// Fetches `remote` of the client's current folder into `into`, through the
// updater's download with its progress bar when `withProgress`. A listed
// size (-1: not listed) above the limit is refused before a byte moves; the
// file must come whole and as large as listed.
struct Fetched {
  std::string why;           // the reason of a failure, empty on success
  bool transferFailed = false; // the transfer itself broke: worth another try
};
Fetched fetchInto(QL_FTP &ftp, const std::string &remote, std::int64_t listedSize, Incoming &into,
                  bool withProgress);

// The data folder's "tmp" opened for the update's files, made when missing;
// refused with the reason in `why` when it is a symbolic link (every file
// there is erased or replaced) or cannot be opened.
fsutil::UniqueFd openTmpFolder(const std::string &path, std::string &why);

// Copies the regular file `name` of the open folder `from` to `toName` of the
// open folder `to` through an Incoming, with `mode`. FALSE (and nothing
// changed at the target) when the source is a link or not a regular file,
// or a step fails.
[[nodiscard]] bool copyAt(int from, const std::string &name, int to, const std::string &toName, unsigned mode);

} // namespace vdz::update
