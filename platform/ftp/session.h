#pragma once
// One FTP session on libcurl: one control connection kept for the whole
// session (a single easy handle, reconnected by libcurl when the server
// dropped it), a current remote folder, listings, remote files read or
// written block by block, and whole-file get and put.
//
// The user name and password reach libcurl only as options; they never go
// into a URL, an error text or a status notification.
//
// Errors are numbered like the Windows Internet functions (12xxx) so that
// callers can tell a refused login from a broken transfer; errorText() gives
// the text, with the server's reply where one explains the failure.
#include "platform/ftp/listing.h"
#include "platform/ftp/rate_window.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vdz::ftp {

// Error numbers used by the session.
enum ErrorCode : int {
  kNoError = 0,
  kFileExists = 80,
  kTimeout = 12002,
  kExtendedError = 12003, // the server refused: see errorText()
  kInternalError = 12004,
  kInvalidUrl = 12005,
  kNameNotResolved = 12007,
  kLoginFailure = 12015,
  kInvalidOperation = 12016,
  kOperationCancelled = 12017,
  kCannotConnect = 12029,
  kConnectionAborted = 12030,
  kTransferInProgress = 12110,
  kSessionDropped = 12111,
};

// Connection events, numbered like the Windows Internet status codes.
enum StatusCode : int {
  kResolvingName = 10,
  kNameResolved = 11,
  kConnecting = 20,
  kConnected = 21,
  kSendingRequest = 30,
  kRequestSent = 31,
  kReceivingResponse = 40,
  kResponseReceived = 41,
  kClosingConnection = 50,
  kConnectionClosed = 51,
  kHandleClosing = 70,
};

// The text for an error number of the session; empty for numbers it does not use.
std::string messageFor(int code);

// The reason of a download that ended before the end of its file.
inline constexpr std::string_view kCutShortText =
    "Trasferimento incompleto: il server ha chiuso prima della fine del file.";

struct Timeouts {
  long connectSeconds = 10;
  long responseSeconds = 30; // longest wait for one server reply
  // A transfer (a listing too) fails as stalled when, at any moment from
  // stallSeconds after the server accepted it, the last stallSeconds moved
  // fewer than lowSpeedBytes × stallSeconds bytes: an average, so bursts do
  // not reset it (see RateWindow, which also says what is done with a figure
  // out of range). An upload counts the bytes it sent; once all are on their
  // way, what the server does with them shows only in its confirmation,
  // which is a reply like any other (responseSeconds). With 1, only a
  // transfer that (nearly) stops. Unless set, the fallback bound.
  long stallSeconds = kFallbackBound.windowSeconds;
  long lowSpeedBytes = kFallbackBound.bytesPerSecond;
};

// Tells `watch` the bound each session connects with, as the session takes
// it, so that tests see which bound a caller gave; an empty function stops.
void watchConnections(std::function<void(const Bound &)> watch);

class Session {
public:
  Session();
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // Receives connection events. It is called outside libcurl's own
  // call-backs, so it may let the application's events run.
  void setStatusHandler(std::function<void(int)> handler) { status_ = std::move(handler); }
  void setTimeouts(const Timeouts &t) { timeouts_ = t; }

  // Logs in; the current folder becomes the server's start folder.
  bool connect(const std::string &host, int port, const std::string &user, const std::string &password);
  bool connected() const { return connected_; }
  // Ends the session; a later connect starts a new one.
  void close();

  // Absolute ("/a/b") or relative to the current folder; checked on the server.
  bool setCurDir(const std::string &path);
  const std::string &curDir() const { return cwd_; }

  // The current folder's entries whose names match the mask. A listing that
  // broke off, stalled or was refused fails; a 550 answer to LIST counts as
  // an empty folder, as some servers say it for "no files" (the folder itself
  // was found, or the listing would have failed before LIST).
  [[nodiscard]] bool list(const std::string &mask, std::vector<Entry> &out);

  bool deleteFile(const std::string &name);
  bool renameFile(const std::string &from, const std::string &to);

  // The size the server gives for a file of the current folder (SIZE);
  // nothing when it gives none: it does not know SIZE, or the request
  // failed, which the transfer that follows will meet in its turn.
  [[nodiscard]] std::optional<std::int64_t> fileSize(const std::string &name);

  // A remote file of the current folder opened for reading or writing. One
  // at a time; closeFile() ends it (an unfinished transfer is abandoned).
  // A read normally stops at the size the server gives and fails when the
  // bytes differ from it. With `toServerEnd`, for a file that may grow while
  // it is read, no size is asked and the read takes everything until the
  // server ends the transfer; the caller judges the size.
  bool openRead(const std::string &name, bool toServerEnd = false);
  bool openWrite(const std::string &name);
  // Up to `size` bytes; fewer only at the end of the file; -1 on failure.
  std::ptrdiff_t read(char *buf, std::size_t size);
  bool write(const char *buf, std::size_t size);
  // For a read: TRUE when the whole file arrived (with `toServerEnd`: when
  // the server confirmed the end of the transfer after the last byte read).
  // For a write: TRUE when the server confirmed that it stored everything.
  bool closeFile();
  bool fileOpen() const { return mode_ != Mode::None; }

  // Whole files, in blocks of `block` bytes, `progress` told the bytes done
  // after each block. getFile with failIfExists leaves an existing local file
  // alone and fails with kFileExists.
  using Progress = std::function<void(std::int64_t done)>;
  bool getFile(const std::string &name, const std::string &localPath, bool failIfExists,
               const Progress &progress = {}, std::size_t block = 2500);
  bool putFile(const std::string &localPath, const std::string &name, const Progress &progress = {},
               std::size_t block = 2500);
  // The same with the caller's end of the transfer: `sink` takes each block
  // received and answers FALSE to stop the download (kOperationCancelled);
  // `source` fills a block to send and answers its length (less than the
  // block only at the end), or -1 to stop the upload.
  using Sink = std::function<bool(const char *data, std::size_t size)>;
  using Source = std::function<std::ptrdiff_t(char *buf, std::size_t size)>;
  bool getTo(const std::string &name, const Sink &sink, const Progress &progress = {}, std::size_t block = 2500);
  bool putFrom(const std::string &name, const Source &source, const Progress &progress = {},
               std::size_t block = 2500);

  int error() const { return error_; }
  std::string errorText() const;
  // Local failures of a caller (a file it could not create) are kept here too.
  void setError(int code, std::string text = {});

private:
  bool readyFor(const std::string &name);
  // Hands the file open for reading to `sink` block by block, then closes it.
  bool receive(const Sink &sink, const Progress &progress, std::size_t block);
  enum class Mode { None, Read, Write };
  struct Curl;

  bool begin();
  bool prepare();
  bool runRequest(const std::string &url, const std::vector<std::string> &quote, bool nobody,
                  std::string *body);
  bool startTransfer(const std::string &url, Mode mode, bool toServerEnd = false);
  // Runs libcurl until `until` holds or the transfer ends.
  void drive(const std::function<bool()> &until);
  void flushStatus();
  void queueStatus(int code) { pendingStatus_.push_back(code); }
  void finishTransfer();
  // Whether the transfer in progress has fallen below its bound by now.
  [[nodiscard]] bool belowBound();
  // Bytes of the upload in progress that libcurl has sent.
  std::int64_t uploaded() const;
  // An upload whose every byte is on its way waits only for the server's
  // confirmation.
  bool awaitingConfirmation() const;
  void failFromCurl(int curlCode);
  std::string folderUrl(const std::string &folder) const;
  std::string fileUrl(const std::string &name) const;
  std::string absolute(const std::string &name) const;

  static std::size_t onHeader(char *data, std::size_t size, std::size_t n, void *self);
  static std::size_t onWrite(char *data, std::size_t size, std::size_t n, void *self);
  static std::size_t onRead(char *data, std::size_t size, std::size_t n, void *self);

  std::unique_ptr<Curl> curl_;
  std::function<void(int)> status_;
  std::deque<int> pendingStatus_;
  Timeouts timeouts_;

  std::string base_; // "ftp://host:port"
  std::string user_;
  std::string password_;
  std::string cwd_ = "/";
  bool connected_ = false;

  Mode mode_ = Mode::None;
  bool running_ = false; // a transfer is inside libcurl
  bool done_ = false;
  int result_ = 0;       // libcurl's result once done_
  bool accepted_ = false; // the server answered the transfer command with 1xx
  bool toServerEnd_ = false; // the read in progress runs until the server ends it
  bool readEof_ = false;
  bool paused_ = false;
  bool busy_ = false;
  // The low-speed bound of the transfer in progress, started when the
  // server accepts it.
  RateWindow window_{kFallbackBound.bytesPerSecond, kFallbackBound.windowSeconds};
  // Of an upload: the bytes handed to libcurl, whether the last one was,
  // and the bytes the bound has counted as sent.
  std::int64_t handed_ = 0;
  bool lastHanded_ = false;
  std::int64_t counted_ = 0;
  std::string inbox_;  // bytes received and not yet read
  std::string outbox_; // bytes written and not yet sent
  std::size_t outPos_ = 0;
  std::string lastReply_;
  bool sawGreeting_ = false;
  bool loggingIn_ = false;

  int error_ = 0;
  std::string errorText_;
};

} // namespace vdz::ftp
