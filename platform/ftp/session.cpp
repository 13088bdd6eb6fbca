/*
 * Runs every FTP operation of a Session through one libcurl easy handle placed in a multi handle,
 * so the session steps libcurl itself. drive() calls curl_multi_perform in a loop until a
 * condition holds, the transfer ends, or the RateWindow bound says it is too slow. One-shot
 * requests (login, folder change, delete, rename, size) go through runRequest, which resets the
 * handle with prepare(), runs it to the end and turns libcurl's result into a session error with
 * failFromCurl. Streamed files go through startTransfer, which runs only until the server accepts;
 * read(), write() and closeFile() then drive the rest, with onWrite filling inbox_ and onRead
 * draining outbox_. Status codes are queued while libcurl runs and reach the handler only through
 * flushStatus().
 */
#include "platform/ftp/session.h"

#include "platform/clock.h"
#include "platform/reasons.h"
#include "platform/fsutil.h"

#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>

namespace vdz::ftp {

// Holds the libcurl handles of one session; close() destroys it, which ends the control
// connection, and prepare() builds a new one for the next request. Either handle may be null when
// its init failed, which prepare() reports as kInternalError.
struct Session::Curl {
  CURLM *multi = nullptr;
  CURL *easy = nullptr;
  curl_slist *quote = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};

  Curl() {
    static std::once_flag once;
    // curl_global_init runs once per process, shared by every session, and call_once makes that
    // hold even when sessions are built on several threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi = curl_multi_init();
    easy = curl_easy_init();
  }
  ~Curl() {
    // Cleaning the multi handle closes the cached control connection (QUIT).
    if (easy)
      curl_easy_cleanup(easy);
    // Each member is freed only when it was created, so a half-built Curl is destroyed without
    // touching null handles.
    if (multi)
      curl_multi_cleanup(multi);
    if (quote)
      curl_slist_free_all(quote);
  }
};

namespace {

// Keeps libcurl from being entered again while it runs: the status handler
// and the progress of a caller may let application events run, and those
// must not start another request on the same session.
struct BusyGuard {
  // A reference, so the guarded flag must outlive the guard. The destructor clears it on every
  // return path of the method that made the guard, whatever the flag held before.
  bool &flag;
  explicit BusyGuard(bool &f) : flag(f) { flag = true; }
  ~BusyGuard() { flag = false; }
};

bool validHost(const std::string &host) {
  // Accepts 1 to 253 characters of letters, digits, '.', '-', '_' and ':' (for IPv6 literals).
  // Anything else, such as '/', '@' or a space, fails, so the host cannot add a path or a user
  // part to the URL that connect() builds from it.
  if (host.empty() || host.size() > 253)
    return false;
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '-' || c == '_' || c == ':';
    if (!ok)
      return false;
  }
  return true;
}

std::string escapeSegment(CURL *easy, const std::string &s) {
  // Percent-encodes a single name, e.g. "a b/c" becomes "a%20b%2Fc", so a slash inside the name is
  // not read as a folder separator. A null result from libcurl gives an empty string.
  char *e = curl_easy_escape(easy, s.c_str(), static_cast<int>(s.size()));
  std::string out = e ? e : "";
  curl_free(e);
  return out;
}

// "/a/./b/../c" -> "/a/c"; never above the root.
std::string normalise(const std::string &path) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  // Running while pos <= size takes the last segment after the final slash too. Empty segments,
  // from "//" or a trailing slash, are dropped, so "a//b/" gives "/a/b". Input without a leading
  // slash is treated as starting at the root.
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string::npos)
      slash = path.size();
    std::string seg = path.substr(pos, slash - pos);
    if (seg == "..") {
      // ".." at the root pops nothing, so "/../a" gives "/a".
      if (!parts.empty())
        parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    pos = slash + 1;
  }
  std::string out;
  for (const auto &p : parts)
    out += "/" + p;
  // When every segment was dropped or popped, the root is returned.
  return out.empty() ? "/" : out;
}

bool hasControl(const std::string &s) {
  // Any byte below 0x20 or DEL counts, so a CR or LF in a user name, password or path cannot split
  // the FTP command libcurl sends with it.
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return true;
  return false;
}

} // namespace

namespace {

// The Italian reason of a libcurl failure the cases above leave.
std::string curlReason(int code) {
  std::string why;
  switch (code) {
  case CURLE_OUT_OF_MEMORY: why = "memoria insufficiente"; break;
  case CURLE_WRITE_ERROR: why = "i dati ricevuti non sono stati accettati"; break;
  case CURLE_READ_ERROR: why = "i dati da inviare non si possono leggere"; break;
  case CURLE_FILESIZE_EXCEEDED: why = "file più grande del limite"; break;
  case CURLE_COULDNT_RESOLVE_PROXY: why = "il nome del proxy non è stato trovato"; break;
  case CURLE_FTP_COULDNT_USE_REST:
  case CURLE_RANGE_ERROR:
  case CURLE_BAD_DOWNLOAD_RESUME: why = "il server non riprende un trasferimento interrotto"; break;
  case CURLE_USE_SSL_FAILED:
  case CURLE_SSL_CONNECT_ERROR: why = "la connessione protetta non è riuscita"; break;
  case CURLE_UNSUPPORTED_PROTOCOL:
  case CURLE_NOT_BUILT_IN: why = "funzione non disponibile nella libreria FTP"; break;
  default: why = "errore del collegamento FTP"; break;
  }
  // Gives, for example, "Errore interno del collegamento FTP: memoria insufficiente (codice N)."
  // with N the libcurl code; codes not listed get the generic kind.
  return "Errore interno del collegamento FTP: " + why + " (codice " + std::to_string(code) + ").";
}

} // namespace

std::string messageFor(int code) {
  // Returns empty for kNoError and for any number not listed, so errorText() then has no text to
  // give.
  switch (code) {
  case kFileExists: return "Il file esiste già.";
  case kTimeout: return "Tempo scaduto: il server non ha risposto.";
  case kExtendedError: return "Il server ha risposto con un errore.";
  case kInternalError: return "Errore interno del collegamento FTP.";
  case kInvalidUrl: return "Il nome o l'indirizzo del server non è valido.";
  case kNameNotResolved: return "Il nome del server non è stato trovato.";
  case kLoginFailure: return "Il server ha rifiutato l'accesso.";
  case kInvalidOperation: return "Operazione non valida.";
  case kOperationCancelled: return "Operazione annullata.";
  case kCannotConnect: return "Impossibile collegarsi al server.";
  case kConnectionAborted: return "La connessione con il server si è interrotta.";
  case kTransferInProgress: return "Un'altra richiesta FTP è in corso in questa sessione.";
  case kSessionDropped: return "La sessione FTP si è interrotta.";
  default: return {};
  }
}

// The handles are made at once; prepare() remakes them only after close() has dropped them.
Session::Session() : curl_(std::make_unique<Curl>()) {}

Session::~Session() {
  // An open file is abandoned; the Curl destructor then closes the control connection.
  if (mode_ != Mode::None)
    finishTransfer();
}

void Session::setError(int code, std::string text) {
  // An empty text makes errorText() fall back to messageFor() for the code.
  error_ = code;
  errorText_ = std::move(text);
}

std::string Session::errorText() const {
  // No error means no text, even when an old text is still stored.
  if (error_ == 0)
    return {};
  if (!errorText_.empty())
    return errorText_;
  return messageFor(error_);
}

bool Session::begin() {
  // Called before the method's own BusyGuard, so it sees busy_ set by an outer call, such as a
  // status handler re-entering during a request, and an open file blocks every other request.
  if (busy_ || mode_ != Mode::None) {
    setError(kTransferInProgress);
    return false;
  }
  // A request that may proceed starts with no error, so a failure left by the previous one is not
  // reported again.
  setError(kNoError);
  return true;
}

bool Session::prepare() {
  // curl_ is null after close(); a new Curl gives the next request a fresh control connection.
  if (!curl_)
    curl_ = std::make_unique<Curl>();
  CURL *e = curl_->easy;
  if (!curl_->multi || !e) {
    setError(kInternalError);
    return false;
  }
  // Clears every option so each request starts from the same set; libcurl keeps live connections
  // across a reset, so the login is reused.
  curl_easy_reset(e);
  // The previous request's QUOTE list is freed here, once that request has finished with it;
  // runRequest appends the new commands.
  if (curl_->quote) {
    curl_slist_free_all(curl_->quote);
    curl_->quote = nullptr;
  }
  curl_->errbuf[0] = 0;
  // The reset dropped the error buffer option, so it is set again and emptied.
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, curl_->errbuf);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Only ftp is allowed, so no URL can make libcurl switch to another protocol.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(e, CURLOPT_USERNAME, user_.c_str());
  curl_easy_setopt(e, CURLOPT_PASSWORD, password_.c_str());
  // One CWD to the whole folder, then the command on the file name; folderUrl's "%2F" makes that
  // folder absolute.
  curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
  // These bound the connect and each server reply only; a slow data transfer is judged by window_
  // in drive().
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, timeouts_.connectSeconds);
  curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeouts_.responseSeconds);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Session::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Session::onWrite);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  // Every per-transfer field starts fresh, so a flag or byte count of the previous request cannot
  // leak into this one. window_ is rebuilt from the current timeouts, which setTimeouts may have
  // changed, and stays unstarted until a 1xx reply.
  done_ = false;
  result_ = CURLE_OK;
  accepted_ = false;
  toServerEnd_ = false;
  window_ = RateWindow(timeouts_.lowSpeedBytes, timeouts_.stallSeconds);
  handed_ = 0;
  lastHanded_ = false;
  counted_ = 0;
  readEof_ = false;
  paused_ = false;
  inbox_.clear();
  outbox_.clear();
  outPos_ = 0;
  lastReply_.clear();
  return true;
}

std::size_t Session::onHeader(char *data, std::size_t size, std::size_t n, void *p) {
  // libcurl hands each FTP reply line here. It runs inside libcurl, so status codes are only
  // queued, never delivered.
  auto *s = static_cast<Session *>(p);
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
    line.pop_back();
  // During login the first line to arrive is the server greeting: it proves the connection, and
  // the request events follow because the login commands come next.
  if (s->loggingIn_ && !s->sawGreeting_) {
    // The greeting proves the connection; what follows is the login.
    s->sawGreeting_ = true;
    s->queueStatus(kConnected);
    s->queueStatus(kSendingRequest);
    s->queueStatus(kRequestSent);
  }
  // rfind(x, 0) == 0 tests a prefix. A 150 or 125 reply means the server accepted the data
  // transfer; the window starts at the first of them only, so a later 1xx does not restart it.
  if (line.rfind("150", 0) == 0 || line.rfind("125", 0) == 0) {
    s->accepted_ = true;
    if (!s->window_.started())
      s->window_.start(RateWindow::Clock::now());
  }
  // The last non-empty line is kept for error texts that quote the server.
  if (!line.empty())
    s->lastReply_ = line;
  // Returning less than the full length would make libcurl fail the transfer.
  return size * n;
}

std::size_t Session::onWrite(char *data, std::size_t size, std::size_t n, void *p) {
  auto *s = static_cast<Session *>(p);
  // Every byte received is buffered, with no limit, until read() takes it, and counted into the
  // window at the moment it arrives.
  s->inbox_.append(data, size * n);
  s->window_.received(RateWindow::Clock::now(), size * n);
  return size * n;
}

std::size_t Session::onRead(char *data, std::size_t size, std::size_t n, void *p) {
  auto *s = static_cast<Session *>(p);
  // Copies as much of outbox_ as fits. With 5000 bytes buffered and room for 4096, calls return
  // 4096, then 904, then pause.
  std::size_t room = size * n;
  std::size_t left = s->outbox_.size() - s->outPos_;
  if (left > 0) {
    std::size_t take = left < room ? left : room;
    std::memcpy(data, s->outbox_.data() + s->outPos_, take);
    s->outPos_ += take;
    s->handed_ += static_cast<std::int64_t>(take);
    return take;
  }
  // After closeFile() has set readEof_, returning 0 tells libcurl the upload is complete;
  // lastHanded_ records that every byte has been handed over.
  if (s->readEof_) {
    s->lastHanded_ = true;
    return 0;
  }
  // With nothing buffered and no end yet, pausing lets drive() return to write(), which resumes
  // the handle with the next block.
  s->paused_ = true;
  return CURL_READFUNC_PAUSE;
}

std::int64_t Session::uploaded() const {
  // libcurl's own count of bytes sent, which can trail handed_ while bytes sit in its buffers; a
  // failed query counts as 0.
  curl_off_t sent = 0;
  if (curl_easy_getinfo(curl_->easy, CURLINFO_SIZE_UPLOAD_T, &sent) != CURLE_OK)
    return 0;
  return sent;
}

bool Session::awaitingConfirmation() const {
  // For example, handed_ 10000 with the end handed and uploaded() 10000 gives true: only the
  // server's final reply is awaited, which responseSeconds bounds instead.
  return mode_ == Mode::Write && lastHanded_ && uploaded() >= handed_;
}

bool Session::belowBound() {
  const auto now = RateWindow::Clock::now();
  if (mode_ == Mode::Write) {
    // What left for the server counts for an upload.
    const std::int64_t sent = uploaded();
    // Only the increase since the last check is fed to the window, so each byte sent is counted
    // once, at the time it was first seen sent.
    if (sent > counted_) {
      window_.received(now, static_cast<std::size_t>(sent - counted_));
      counted_ = sent;
    }
    if (awaitingConfirmation())
      return false;
  }
  return window_.tooSlow(now);
}

void Session::drive(const std::function<bool()> &until) {
  // until is tested before the first step and after each, so a condition already true costs no
  // libcurl work; an empty until runs to the end of the transfer.
  while (!done_ && !(until && until())) {
    int still = 0;
    curl_multi_perform(curl_->multi, &still);
    int left = 0;
    // Only a DONE message for this session's easy handle ends the loop; result_ keeps libcurl's
    // result code.
    while (CURLMsg *m = curl_multi_info_read(curl_->multi, &left)) {
      if (m->msg == CURLMSG_DONE && m->easy_handle == curl_->easy) {
        done_ = true;
        result_ = m->data.result;
      }
    }
    // Checked after each step whether or not data moved, so a transfer that stops is still judged.
    if (!done_ && belowBound()) {
      // Ended here like a stall: removing the handle later drops the
      // connection, and the next request logs in again.
      done_ = true;
      result_ = CURLE_OPERATION_TIMEDOUT;
    }
    if (done_ || (until && until()))
      break;
    // Waits up to 200 ms for socket activity, so the bound is rechecked at least about every 200
    // ms even when nothing arrives.
    curl_multi_poll(curl_->multi, nullptr, 0, 200, nullptr);
  }
}

void Session::flushStatus() {
  while (!pendingStatus_.empty()) {
    // Each code is removed before the handler runs, so none is delivered twice even when the
    // handler re-enters the session.
    int code = pendingStatus_.front();
    pendingStatus_.pop_front();
    if (status_)
      status_(code);
  }
}

void Session::finishTransfer() {
  // Only a handle still added to the multi handle is removed; runRequest removes its own and
  // clears running_.
  if (running_) {
    // Removing an unfinished transfer makes libcurl drop its connection;
    // the next request logs in again.
    curl_multi_remove_handle(curl_->multi, curl_->easy);
    running_ = false;
  }
  mode_ = Mode::None;
}

void Session::failFromCurl(int code) {
  // The server's last reply is copied first, for the cases that quote it.
  std::string reply = lastReply_;
  switch (code) {
  case CURLE_OK: setError(kNoError); return;
  case CURLE_COULDNT_RESOLVE_HOST: setError(kNameNotResolved); return;
  case CURLE_COULDNT_CONNECT: setError(kCannotConnect); return;
  case CURLE_LOGIN_DENIED: setError(kLoginFailure, reply); return;
  case CURLE_OPERATION_TIMEDOUT:
    // Once the server has started the transfer, the time ran out on the
    // data: it stopped or crawled below the bound. An upload sent whole
    // waited for the server's reply.
    if (accepted_ && !awaitingConfirmation())
      setError(kTimeout, "Tempo scaduto: il trasferimento si è fermato o è rimasto in media sotto " +
                             std::to_string(window_.bytesPerSecond()) + " byte al secondo per " +
                             std::to_string(window_.windowSeconds()) + " secondi.");
    else
      setError(kTimeout);
    return;
  case CURLE_URL_MALFORMAT: setError(kInvalidUrl); return;
  // The server refused or could not carry out the command: its own reply line becomes the text.
  case CURLE_REMOTE_ACCESS_DENIED:
  case CURLE_REMOTE_FILE_NOT_FOUND:
  case CURLE_FTP_COULDNT_RETR_FILE:
  case CURLE_QUOTE_ERROR:
  case CURLE_UPLOAD_FAILED:
  case CURLE_REMOTE_DISK_FULL:
  case CURLE_FTP_PORT_FAILED:
  case CURLE_FTP_ACCEPT_FAILED:
  case CURLE_FTP_WEIRD_PASV_REPLY:
  case CURLE_FTP_CANT_GET_HOST:
  case CURLE_FTP_COULDNT_SET_TYPE:
    setError(kExtendedError, reply);
    return;
  case CURLE_PARTIAL_FILE:
    // Read to the server's end, the size checks are the caller's: what is
    // left is the server's own final reply refusing the transfer.
    if (toServerEnd_ && (reply.starts_with('4') || reply.starts_with('5'))) {
      setError(kExtendedError, reply);
      return;
    }
    // Otherwise the data connection ended before the expected end of the file.
    setError(kSessionDropped, std::string(kCutShortText));
    return;
  case CURLE_RECV_ERROR: setError(kSessionDropped, "La sessione FTP si è interrotta durante la ricezione."); return;
  case CURLE_SEND_ERROR: setError(kSessionDropped, "La sessione FTP si è interrotta durante l'invio."); return;
  case CURLE_GOT_NOTHING: setError(kSessionDropped, "Il server non ha risposto nulla."); return;
  case CURLE_FTP_WEIRD_SERVER_REPLY: setError(kSessionDropped, "Risposta del server non valida."); return;
  case CURLE_ABORTED_BY_CALLBACK: setError(kOperationCancelled); return;
  default:
    // libcurl's own words are English: the code, and the kind in Italian.
    setError(kInternalError, curlReason(code));
    return;
  }
}

std::string Session::folderUrl(const std::string &folder) const {
  // "%2F" makes the path absolute; each name is escaped on its own so that
  // it stays one name.
  std::string url = base_ + "/%2F";
  std::string norm = normalise(folder);
  // Starting at 1 skips the leading slash that normalise() always returns.
  std::size_t pos = 1;
  std::string sep;
  while (pos < norm.size()) {
    std::size_t slash = norm.find('/', pos);
    if (slash == std::string::npos)
      slash = norm.size();
    url += sep + escapeSegment(curl_->easy, norm.substr(pos, slash - pos));
    sep = "/";
    pos = slash + 1;
  }
  return url + "/";
}

std::string Session::fileUrl(const std::string &name) const {
  // The name is escaped as one segment; readyFor() has already vetted it with isSafeName.
  return folderUrl(cwd_) + escapeSegment(curl_->easy, name);
}

std::string Session::absolute(const std::string &name) const {
  // The full path for DELE, RNFR and RNTO, unescaped, since it goes into a command, not a URL.
  // cwd_ is always normalised, so only the root needs no added slash: "/" and "f" give "/f", "/a"
  // and "f" give "/a/f".
  return cwd_ == "/" ? "/" + name : cwd_ + "/" + name;
}

bool Session::runRequest(const std::string &url, const std::vector<std::string> &quote, bool nobody,
                         std::string *body) {
  if (!prepare())
    return false;
  CURL *e = curl_->easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  // Each command is run in order after the CWD and before any transfer; a refusal fails the
  // request with CURLE_QUOTE_ERROR.
  for (const auto &q : quote)
    curl_->quote = curl_slist_append(curl_->quote, q.c_str());
  if (curl_->quote)
    curl_easy_setopt(e, CURLOPT_QUOTE, curl_->quote);
  curl_easy_setopt(e, CURLOPT_NOBODY, nobody ? 1L : 0L);
  // During login, onHeader queues these after the greeting instead.
  if (!loggingIn_) {
    queueStatus(kSendingRequest);
    queueStatus(kRequestSent);
  }
  curl_multi_add_handle(curl_->multi, e);
  running_ = true;
  drive({});
  // The handle is removed at once so the next request can add it again; a finished transfer leaves
  // its connection cached.
  curl_multi_remove_handle(curl_->multi, e);
  running_ = false;
  // A login that never saw a greeting reports no response events.
  if (!loggingIn_ || sawGreeting_) {
    queueStatus(kReceivingResponse);
    queueStatus(kResponseReceived);
  }
  if (result_ != CURLE_OK) {
    failFromCurl(result_);
    return false;
  }
  // The body is handed over only on success.
  if (body)
    *body = std::move(inbox_);
  inbox_.clear();
  return true;
}

namespace {

std::function<void(const Bound &)> &connectionWatch() {
  // One function-local static, so one watcher serves every session in the process.
  static std::function<void(const Bound &)> watch;
  return watch;
}

} // namespace

void watchConnections(std::function<void(const Bound &)> watch) { connectionWatch() = std::move(watch); }

bool Session::connect(const std::string &host, int port, const std::string &user, const std::string &password) {
  // Connecting again first ends the old session, its events included.
  if (connected_)
    close();
  if (!begin())
    return false;
  // The watcher receives the bound within() makes of the configured figures, before any check of
  // the host.
  if (connectionWatch())
    connectionWatch()(within({timeouts_.lowSpeedBytes, timeouts_.stallSeconds}));
  BusyGuard guard(busy_);
  // Every input is checked before resolving; a port is 1 to 65535.
  if (!validHost(host) || port <= 0 || port > 65535 || hasControl(user) || hasControl(password)) {
    setError(kInvalidUrl);
    return false;
  }
  queueStatus(kResolvingName);
  flushStatus();
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *res = nullptr;
  // Resolved here only to report a missing name as kNameNotResolved before libcurl starts; the
  // result is freed and libcurl resolves the name again itself.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) {
    setError(kNameNotResolved);
    return false;
  }
  freeaddrinfo(res);
  queueStatus(kNameResolved);
  queueStatus(kConnecting);
  flushStatus();

  bool v6 = host.find(':') != std::string::npos;
  base_ = "ftp://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
  user_ = user;
  password_ = password;
  loggingIn_ = true;
  sawGreeting_ = false;
  // The login is a request on the root URL with no body; libcurl logs in and fetches nothing.
  bool ok = runRequest(base_ + "/", {}, true, nullptr);
  loggingIn_ = false;
  if (ok) {
    char *entry = nullptr;
    curl_easy_getinfo(curl_->easy, CURLINFO_FTP_ENTRY_PATH, &entry);
    // The server's start folder becomes cwd_; a missing or relative entry path gives "/".
    cwd_ = normalise(entry && *entry == '/' ? entry : "/");
    connected_ = true;
  }
  flushStatus();
  return ok;
}

void Session::close() {
  if (mode_ != Mode::None)
    finishTransfer();
  // Closing is allowed at any time, but only a session that was connected reports events.
  bool was = connected_;
  connected_ = false;
  cwd_ = "/";
  if (was) {
    queueStatus(kClosingConnection);
    flushStatus();
  }
  // The next request, or connect(), makes new handles through prepare().
  curl_.reset(); // closes the control connection
  if (was) {
    queueStatus(kConnectionClosed);
    queueStatus(kHandleClosing);
    flushStatus();
  }
}

bool Session::setCurDir(const std::string &path) {
  if (!begin())
    return false;
  BusyGuard guard(busy_);
  if (!connected_ || hasControl(path)) {
    setError(kInvalidOperation);
    return false;
  }
  // Relative paths are joined to cwd_ and normalised, so cwd "/a" and "../b" give "/b".
  std::string target = normalise(!path.empty() && path[0] == '/' ? path : cwd_ + "/" + path);
  // A request with no body on the folder URL makes libcurl CWD there, so the folder is checked on
  // the server; cwd_ changes only on success.
  bool ok = runRequest(folderUrl(target), {}, true, nullptr);
  if (ok)
    cwd_ = target;
  flushStatus();
  return ok;
}

bool Session::list(const std::string &mask, std::vector<Entry> &out) {
  out.clear();
  if (!begin())
    return false;
  BusyGuard guard(busy_);
  if (!connected_) {
    setError(kInvalidOperation);
    return false;
  }
  std::string body;
  bool ok = runRequest(folderUrl(cwd_), {}, false, &body);
  if (!ok && result_ == CURLE_FTP_COULDNT_RETR_FILE && lastReply_.starts_with("550")) {
    // LIST itself was answered 550 (a missing folder fails its CWD with
    // another code): the folder has nothing to list.
    setError(kNoError);
    body.clear();
    ok = true;
  }
  if (ok) {
    // Every entry of the listing is parsed, then only names matching the mask are kept.
    for (auto &e : parseListing(body, clock::today()))
      if (matchesMask(e.name, mask))
        out.push_back(std::move(e));
  }
  flushStatus();
  return ok;
}

// A connected session and a name that stays a plain remote file name;
// otherwise the operation is refused as invalid.
bool Session::readyFor(const std::string &name) {
  if (connected_ && isSafeName(name))
    return true;
  setError(kInvalidOperation);
  return false;
}

bool Session::deleteFile(const std::string &name) {
  if (!begin())
    return false;
  BusyGuard guard(busy_);
  if (!readyFor(name))
    return false;
  // The folder URL makes libcurl CWD into the current folder; DELE then names the file by absolute
  // path.
  bool ok = runRequest(folderUrl(cwd_), {"DELE " + absolute(name)}, true, nullptr);
  flushStatus();
  return ok;
}

bool Session::renameFile(const std::string &from, const std::string &to) {
  if (!begin())
    return false;
  BusyGuard guard(busy_);
  if (!connected_ || !isSafeName(from) || !isSafeName(to)) {
    setError(kInvalidOperation);
    return false;
  }
  // Both names are checked before anything is sent; RNFR and RNTO go in that order.
  bool ok = runRequest(folderUrl(cwd_), {"RNFR " + absolute(from), "RNTO " + absolute(to)}, true, nullptr);
  flushStatus();
  return ok;
}

bool Session::startTransfer(const std::string &url, Mode mode, bool toServerEnd) {
  if (!prepare())
    return false;
  CURL *e = curl_->easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  // Only a read taken to the server's end skips the size, and only then does failFromCurl read a
  // short file as the server's own refusal.
  if (mode == Mode::Read && toServerEnd) {
    // No SIZE: libcurl would stop at the size it was told and call a
    // longer file short.
    curl_easy_setopt(e, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    toServerEnd_ = true;
  }
  if (mode == Mode::Write) {
    // The bound of drive() counts the bytes sent: libcurl's own check looks
    // at its last few seconds only, so each burst of a server that takes
    // the bytes in bursts would reset it.
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &Session::onRead);
    curl_easy_setopt(e, CURLOPT_READDATA, this);
  }
  queueStatus(kSendingRequest);
  queueStatus(kRequestSent);
  curl_multi_add_handle(curl_->multi, e);
  running_ = true;
  // mode_ is set before driving so that finishTransfer() removes the handle on every later path.
  mode_ = mode;
  // Runs only until the server accepts the transfer or it ends; the data itself is moved by read()
  // or write().
  drive([this] { return accepted_; });
  queueStatus(kReceivingResponse);
  queueStatus(kResponseReceived);
  // Once the server has accepted the transfer the file counts as open, even
  // when it broke at once: the reads then report the failure.
  if (done_ && result_ != CURLE_OK && !accepted_) {
    failFromCurl(result_);
    finishTransfer();
    flushStatus();
    return false;
  }
  flushStatus();
  return true;
}

std::optional<std::int64_t> Session::fileSize(const std::string &name) {
  if (!begin())
    return std::nullopt;
  BusyGuard guard(busy_);
  if (!readyFor(name))
    return std::nullopt;
  std::optional<std::int64_t> size;
  // Without a body libcurl asks the file's size and fetches nothing.
  if (runRequest(fileUrl(name), {}, true, nullptr)) {
    curl_off_t length = -1;
    // libcurl gives -1 when the server gave no size, which leaves the result empty.
    if (curl_easy_getinfo(curl_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
      size = static_cast<std::int64_t>(length);
  }
  flushStatus();
  return size;
}

bool Session::openRead(const std::string &name, bool toServerEnd) {
  if (!begin())
    return false;
  BusyGuard guard(busy_);
  if (!readyFor(name))
    return false;
  return startTransfer(fileUrl(name), Mode::Read, toServerEnd);
}

bool Session::openWrite(const std::string &name) {
  if (!begin())
    return false;
  BusyGuard guard(busy_);
  if (!readyFor(name))
    return false;
  return startTransfer(fileUrl(name), Mode::Write);
}

std::ptrdiff_t Session::read(char *buf, std::size_t size) {
  // busy_ set means a read from inside a status handler or progress call of another request; it is
  // refused.
  if (mode_ != Mode::Read || busy_) {
    setError(kInvalidOperation);
    return -1;
  }
  BusyGuard guard(busy_);
  // Buffers until size bytes are there or the transfer ends; after the end drive() returns at
  // once.
  drive([&] { return inbox_.size() >= size; });
  // A failed transfer returns -1 even when some bytes are still buffered.
  if (inbox_.size() < size && result_ != CURLE_OK) {
    failFromCurl(result_);
    return -1;
  }
  // A count below size marks the end: 900 bytes left for a 2500-byte buffer returns 900, and a
  // later call returns 0.
  std::size_t take = inbox_.size() < size ? inbox_.size() : size;
  std::memcpy(buf, inbox_.data(), take);
  inbox_.erase(0, take);
  return static_cast<std::ptrdiff_t>(take);
}

bool Session::write(const char *buf, std::size_t size) {
  if (mode_ != Mode::Write || busy_) {
    setError(kInvalidOperation);
    return false;
  }
  BusyGuard guard(busy_);
  if (done_) {
    // The server ended the transfer before we finished sending.
    failFromCurl(result_ != CURLE_OK ? result_ : CURLE_SEND_ERROR);
    return false;
  }
  // The previous block was fully handed over when its write() succeeded, so the buffer can be
  // replaced.
  outbox_.assign(buf, size);
  outPos_ = 0;
  if (paused_) {
    paused_ = false;
    curl_easy_pause(curl_->easy, CURLPAUSE_CONT);
  }
  // Waits until libcurl has taken every byte of the block, not until they are sent.
  drive([&] { return outPos_ == outbox_.size(); });
  // libcurl ending OK before taking the whole block also fails, as a send error.
  if (outPos_ != outbox_.size() || (done_ && result_ != CURLE_OK)) {
    failFromCurl(result_ != CURLE_OK ? result_ : CURLE_SEND_ERROR);
    return false;
  }
  return true;
}

bool Session::closeFile() {
  if (mode_ == Mode::None || busy_) {
    setError(kInvalidOperation);
    return false;
  }
  BusyGuard guard(busy_);
  bool ok = false;
  if (mode_ == Mode::Write) {
    // readEof_ makes onRead return 0, ending the upload; drive() then waits for the server's
    // confirmation.
    readEof_ = true;
    if (paused_) {
      paused_ = false;
      curl_easy_pause(curl_->easy, CURLPAUSE_CONT);
    }
    drive({});
    ok = done_ && result_ == CURLE_OK;
    if (!ok)
      failFromCurl(done_ ? result_ : CURLE_SEND_ERROR);
  } else {
    // A read closed before the end abandons the file.
    ok = done_ && result_ == CURLE_OK && inbox_.empty();
    if (done_ && result_ != CURLE_OK)
      failFromCurl(result_);
  }
  // An unfinished transfer's handle is removed here, which drops its connection.
  finishTransfer();
  queueStatus(kHandleClosing);
  flushStatus();
  return ok;
}

bool Session::getTo(const std::string &name, const Sink &sink, const Progress &progress, std::size_t block) {
  return openRead(name) && receive(sink, progress, block);
}

bool Session::receive(const Sink &sink, const Progress &progress, std::size_t block) {
  // A block of 0 becomes 2500 bytes.
  std::vector<char> buf(block == 0 ? 2500 : block);
  std::int64_t done = 0;
  bool ok = true;
  for (;;) {
    std::ptrdiff_t n = read(buf.data(), buf.size());
    if (n < 0) {
      ok = false;
      break;
    }
    if (n > 0 && !sink(buf.data(), static_cast<std::size_t>(n))) {
      setError(kOperationCancelled);
      ok = false;
      break;
    }
    done += n;
    if (progress)
      progress(done);
    // A short read is the end of the file; a full one is followed by another read, which may
    // return 0.
    if (static_cast<std::size_t>(n) < buf.size())
      break;
  }
  // closeFile() can overwrite the error, so the first failure is saved and restored over it.
  int savedError = error_;
  std::string savedText = errorText_;
  bool closed = closeFile();
  if (!ok)
    setError(savedError, savedText);
  return ok && closed;
}

bool Session::getFile(const std::string &name, const std::string &localPath, bool failIfExists,
                      const Progress &progress, std::size_t block) {
  // Checked before contacting the server; without failIfExists an existing file is truncated.
  if (failIfExists && std::filesystem::exists(localPath)) {
    setError(kFileExists);
    return false;
  }
  if (!openRead(name))
    return false;
  fsutil::UniqueFd fd = fsutil::openFile(localPath, O_WRONLY | O_CREAT | O_TRUNC);
  std::FILE *f = fd ? ::fdopen(fd.get(), "wb") : nullptr;
  // After fdopen succeeds the FILE owns the descriptor, so UniqueFd must let go of it.
  if (f)
    fd.release();
  if (!f) {
    // errno is saved before closeFile(), which could change it.
    int err = errno;
    closeFile();
    setError(kInvalidOperation, systemReason(err));
    return false;
  }
  std::string localFault;
  bool ok = receive(
      [&](const char *data, std::size_t n) {
        if (std::fwrite(data, 1, n, f) == n)
          return true;
        localFault = systemReason(errno);
        return false;
      },
      progress, block);
  // A failed fclose counts only when everything else succeeded, so an earlier reason is kept.
  if (std::fclose(f) != 0 && ok) {
    localFault = systemReason(errno);
    ok = false;
  }
  // A local fault replaces the cancellation that receive() recorded.
  if (!localFault.empty())
    setError(kInvalidOperation, localFault);
  if (!ok) {
    // A partial file must not pass for the real one.
    if (!fsutil::removeFile(localPath))
      setError(error_, errorText() + " (" + localPath + " non rimosso: " + std::strerror(errno) + ")");
  }
  return ok;
}

bool Session::putFrom(const std::string &name, const Source &source, const Progress &progress,
                      std::size_t block) {
  if (!openWrite(name))
    return false;
  // A block of 0 becomes 2500 bytes; a short block from source ends the upload.
  std::vector<char> buf(block == 0 ? 2500 : block);
  std::int64_t done = 0;
  bool ok = true;
  for (;;) {
    const std::ptrdiff_t n = source(buf.data(), buf.size());
    if (n < 0) {
      ok = false;
      break;
    }
    if (n > 0 && !write(buf.data(), static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
    done += n;
    if (progress)
      progress(done);
    if (static_cast<std::size_t>(n) < buf.size())
      break;
  }
  // closeFile() can overwrite the error, so the first failure is saved and restored over it.
  int savedError = error_;
  std::string savedText = errorText_;
  bool closed = closeFile();
  if (!ok)
    setError(savedError, savedText);
  return ok && closed;
}

bool Session::putFile(const std::string &localPath, const std::string &name, const Progress &progress,
                      std::size_t block) {
  fsutil::UniqueFd fd = fsutil::openFile(localPath, O_RDONLY);
  std::FILE *f = fd ? ::fdopen(fd.get(), "rb") : nullptr;
  if (f)
    fd.release();
  if (!f) {
    setError(kInvalidOperation, systemReason(errno));
    return false;
  }
  std::string localFault;
  const bool ok = putFrom(
      name,
      [&](char *buf, std::size_t size) -> std::ptrdiff_t {
        // A short count without a stream error is the end of the file; with an error, errno is
        // kept as the reason and -1 stops the upload.
        const std::size_t n = std::fread(buf, 1, size, f);
        if (n < size && std::ferror(f)) {
          localFault = systemReason(errno);
          return -1;
        }
        return static_cast<std::ptrdiff_t>(n);
      },
      progress, block);
  std::fclose(f);
  // A local read fault replaces the error putFrom left.
  if (!localFault.empty())
    setError(kInvalidOperation, localFault);
  return ok;
}

} // namespace vdz::ftp
