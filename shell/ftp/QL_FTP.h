#pragma once
// The system's FTP client: block-wise download and upload of one file in
// blocks of 2500 bytes with progress on an owner window, Italian status texts
// for the session's connection events, and a remembered listing from which a
// download takes the file's size.
//
// The owner offers optional call-backs; the client looks each one up before
// every use and skips the ones that are missing. The client holds the owner
// weakly: the owner may go away while a transfer lets window events run, and
// the client then simply stops calling it.
#include "platform/ftp/session.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vdz {

// The owner's progress-bar control.
class QlProgressBar {
public:
  virtual ~QlProgressBar() = default;
  virtual void setRange(int min, int max) = 0;
  virtual void show() = 0;
  virtual void advance(int steps) = 0;
  virtual void setPosition(int position) = 0;
};

// A control with a caption (the byte count beside the bar).
class QlCaption {
public:
  virtual ~QlCaption() = default;
  virtual void setCaption(const std::string &text) = 0;
};

// What an owner window offers the client; an empty member is a call-back the
// owner does not offer. The controls are asked for at each use and are not
// kept across window events.
struct QlFtpOwner {
  std::function<void(const std::string &)> FTPADDINFO;
  std::function<QlProgressBar *()> FTPPROGRESS;
  std::function<QlCaption *()> FTPPROGRESSBYTES;
  std::function<bool()> FTPSTOP;
};

class QL_FTP {
public:
  static constexpr std::size_t kBlock = 2500;
  static constexpr int kDefaultPort = 21;

  explicit QL_FTP(std::weak_ptr<QlFtpOwner> owner, std::string agent = {});

  // The session's own operations.
  int AccessType() const { return accessType_; }
  void AccessType(int type) { accessType_ = type; }
  const std::string &Agent() const { return agent_; }
  bool ConnectRemote(const std::string &server, const std::string &user, const std::string &password,
                     int port = kDefaultPort);
  bool Connected() const { return session_.connected(); }
  bool SetCurDir(const std::string &path);
  std::string GetCurDir() const { return session_.curDir(); }
  // The current folder's entries for the mask; nothing when the listing
  // failed (Error() and ErrorMsg() say why), which is never an empty folder.
  [[nodiscard]] std::optional<std::vector<ftp::Entry>> Directory(const std::string &mask);
  bool DeleteFile(const std::string &remote);
  bool RenameFile(const std::string &from, const std::string &to);
  // Fetches a whole file without progress; with failIfExists an existing
  // local file is left alone and the fetch fails.
  bool GetFile(const std::string &remote, const std::string &local, bool failIfExists);
  bool PutFile(const std::string &local, const std::string &remote);
  // The same with the caller's end of the transfer: each block received goes
  // to `sink`, which answers FALSE to stop; the upload sends `data`.
  bool GetTo(const std::string &remote, const ftp::Session::Sink &sink);
  bool PutData(std::string_view data, const std::string &remote);
  void CloseRemote();
  int Error() const { return session_.error(); }
  void Error(int code) { session_.setError(code); }
  std::string ErrorMsg() const;

  // Lists the current remote folder and remembers the listing, as Directory
  // answers it; a failed listing leaves none remembered.
  [[nodiscard]] std::optional<std::vector<ftp::Entry>> GETDIRECTORY(const std::string &mask);
  const std::vector<ftp::Entry> &directory() const { return directory_; }
  // Size of the remembered entry at a position (1 = first) or of the first
  // entry with that name; 0 when there is none.
  std::int64_t GETSIZE(std::size_t position) const;
  std::int64_t GETSIZE(const std::string &name) const;

  // How much of a file of the remembered listing a download takes: the
  // whole file, which must be of the listed size; or, for a file that is
  // only ever appended to (Growing), everything the server sends until it
  // ends the transfer, which may run past the listed size and past the
  // size the server gives (received() tells both). Fewer bytes than listed,
  // or than the server gave, are a transfer cut short, whether or not the
  // server told the size itself; a Growing download does not hold a link's
  // listed size against the file it names. A file that is not in the
  // listing is taken whole either way.
  enum class Take { Whole, Growing };
  bool GETLOWLEVEL(const std::string &remote, const std::string &local, Take take = Take::Whole);
  // The same download, each block handed to `sink`, which answers FALSE to
  // stop it (the caller then sets the error it knows).
  bool GETLOWLEVEL(const std::string &remote, const ftp::Session::Sink &sink, Take take = Take::Whole);
  bool PUTLOWLEVEL(const std::string &local, const std::string &remote);
  // Of the last Growing download: the bytes received, and the size the
  // server gave for the file before sending it (none when it gave none).
  struct Received {
    std::int64_t bytes = 0;
    std::optional<std::int64_t> announced;
  };
  const Received &received() const { return received_; }
  bool PUTFILE(const std::string &local, const std::string &remote) { return PutFile(local, remote); }

  // Text for an error number: the system's text, "Internet Error n" when it
  // has none, empty for 0 or less.
  static std::string INETERRORMSG(int error);
  // A connection event of the session, turned into a status text.
  void INTERNETSTATUS(int status);

  const std::string &STATUS() const { return status_; }
  void STATUS(const std::string &text);
  bool quiet() const { return quiet_; }
  std::shared_ptr<QlFtpOwner> OWNER() const { return owner_.lock(); }

  // The updater's bar rests at 1, not 0: set just before it is shown and
  // again when a download ends.
  void setBarRestPosition(int position) { barRest_ = position; }

  // Called with the reason of a download that broke off (ErrorMsg()), just
  // before the warning box shows that reason and waits for the operator: a
  // caller records the failure first. An empty function calls nothing.
  void onReadFailure(std::function<void(const std::string &reason)> told) { readFailure_ = std::move(told); }

  // The session layer, for its time-outs.
  ftp::Session &session() { return session_; }

private:
  void progressStart(std::int64_t size, bool rest);
  void progressStep(std::int64_t done, const std::string &total);
  void progressEnd(int position, bool clearBytes);
  bool stopRequested();
  // The warning of a download's failed read, with the session's reason.
  void warnReadFailure();

  std::weak_ptr<QlFtpOwner> owner_;
  std::string agent_;
  int accessType_ = 0;
  ftp::Session session_;
  std::string status_;
  std::vector<ftp::Entry> directory_;
  bool quiet_ = false;
  int barRest_ = 0;
  std::function<void(const std::string &)> readFailure_;
  Received received_;
};

} // namespace vdz
