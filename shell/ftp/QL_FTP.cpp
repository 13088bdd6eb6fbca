#include "shell/ftp/QL_FTP.h"

#include "shell/services/QlHelpers.h"
#include "platform/reasons.h"

#include "platform/fsutil.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace vdz {

QL_FTP::QL_FTP(std::weak_ptr<QlFtpOwner> owner, std::string agent)
    : owner_(std::move(owner)), agent_(std::move(agent)) {
  session_.setStatusHandler([this](int code) { INTERNETSTATUS(code); });
}

bool QL_FTP::ConnectRemote(const std::string &server, const std::string &user, const std::string &password,
                           int port) {
  return session_.connect(server, port, user, password);
}

bool QL_FTP::SetCurDir(const std::string &path) { return session_.setCurDir(path); }

std::optional<std::vector<ftp::Entry>> QL_FTP::Directory(const std::string &mask) {
  std::vector<ftp::Entry> out;
  if (!session_.list(mask, out))
    return std::nullopt;
  return out;
}

bool QL_FTP::DeleteFile(const std::string &remote) { return session_.deleteFile(remote); }

bool QL_FTP::RenameFile(const std::string &from, const std::string &to) { return session_.renameFile(from, to); }

bool QL_FTP::GetFile(const std::string &remote, const std::string &local, bool failIfExists) {
  return session_.getFile(remote, local, failIfExists, {}, 65536);
}

bool QL_FTP::PutFile(const std::string &local, const std::string &remote) {
  return session_.putFile(local, remote, {}, 65536);
}

bool QL_FTP::GetTo(const std::string &remote, const ftp::Session::Sink &sink) {
  return session_.getTo(remote, sink, {}, 65536);
}

bool QL_FTP::PutData(std::string_view data, const std::string &remote) {
  return session_.putFrom(
      remote,
      [&data](char *buf, std::size_t size) -> std::ptrdiff_t {
        const std::size_t n = std::min(size, data.size());
        std::copy_n(data.data(), n, buf);
        data.remove_prefix(n);
        return static_cast<std::ptrdiff_t>(n);
      },
      {}, 65536);
}

void QL_FTP::CloseRemote() { session_.close(); }

std::string QL_FTP::ErrorMsg() const {
  if (Error() <= 0)
    return {};
  std::string text = session_.errorText();
  return text.empty() ? INETERRORMSG(Error()) : text;
}

std::optional<std::vector<ftp::Entry>> QL_FTP::GETDIRECTORY(const std::string &mask) {
  auto listing = Directory(mask);
  directory_ = listing ? *listing : std::vector<ftp::Entry>{};
  return listing;
}

std::int64_t QL_FTP::GETSIZE(std::size_t position) const {
  if (position < 1 || position > directory_.size())
    return 0;
  return directory_[position - 1].size;
}

std::int64_t QL_FTP::GETSIZE(const std::string &name) const {
  for (const auto &e : directory_)
    if (e.name == name)
      return e.size;
  return 0;
}

std::string QL_FTP::INETERRORMSG(int error) {
  if (error <= 0)
    return {};
  std::string text = ftp::messageFor(error);
  return text.empty() ? "Internet Error " + std::to_string(error) : text;
}

void QL_FTP::INTERNETSTATUS(int status) {
  quiet_ = false;
  const char *text = nullptr;
  bool quiet = false;
  switch (status) {
  case 10: text = "Ricerca sito FTP..... "; break;
  case 11: text = "Trovato sito FTP"; break;
  case 20: text = "Collegamento al server....."; break;
  case 21: text = "Server connesso"; break;
  case 30: text = "Invio richiesta....."; quiet = true; break;
  case 31: text = "Richiesta inviata"; quiet = true; break;
  case 40: text = "Attesa di risposta....."; quiet = true; break;
  case 41: text = "Risposta ricevuta"; quiet = true; break;
  case 42: text = "CTL answer received"; break;
  case 43: text = "Prefetch"; break;
  case 50: text = "Chiusura collegamento....."; break;
  case 51: text = "Collegamento chiuso"; break;
  case 60: return;
  case 70: text = "Chiusura handle....."; break;
  case 100: text = "Richiesta completata"; break;
  case 110: text = "Redirect"; break;
  default: text = "Unknown FTP Status"; break;
  }
  quiet_ = quiet;
  STATUS(text);
  QL_APPEXECWHILEEVENT();
}

void QL_FTP::STATUS(const std::string &text) {
  if (!quiet_) {
    if (auto owner = owner_.lock(); owner && owner->FTPADDINFO)
      owner->FTPADDINFO(text);
  }
  status_ = text;
}

void QL_FTP::warnReadFailure() {
  const std::string reason = ErrorMsg();
  if (readFailure_)
    readFailure_(reason);
  QL_WARNINGBOX(reason);
}

bool QL_FTP::stopRequested() {
  auto owner = owner_.lock();
  return owner && owner->FTPSTOP && owner->FTPSTOP();
}

void QL_FTP::progressStart(std::int64_t size, bool rest) {
  auto owner = owner_.lock();
  if (!owner || !owner->FTPPROGRESS)
    return;
  if (QlProgressBar *bar = owner->FTPPROGRESS()) {
    bar->setRange(1, static_cast<int>(size / static_cast<std::int64_t>(kBlock)) + 2);
    if (rest && barRest_ != 0)
      bar->setPosition(barRest_);
    bar->show();
  }
}

void QL_FTP::progressStep(std::int64_t done, const std::string &total) {
  {
    auto owner = owner_.lock();
    if (owner && owner->FTPPROGRESS)
      if (QlProgressBar *bar = owner->FTPPROGRESS())
        bar->advance(1);
    // The updater's window offers no byte caption, so it gets none.
    if (owner && owner->FTPPROGRESSBYTES)
      if (QlCaption *caption = owner->FTPPROGRESSBYTES())
        caption->setCaption(std::to_string(done / 1024) + "/" + total + "Kb");
  }
  // The owner is not held while window events run: they may close it.
  QL_APPEXECWHILEEVENT();
}

void QL_FTP::progressEnd(int position, bool clearBytes) {
  auto owner = owner_.lock();
  if (owner && owner->FTPPROGRESS)
    if (QlProgressBar *bar = owner->FTPPROGRESS())
      bar->setPosition(position);
  if (clearBytes && owner && owner->FTPPROGRESSBYTES)
    if (QlCaption *caption = owner->FTPPROGRESSBYTES())
      caption->setCaption("");
}

bool QL_FTP::GETLOWLEVEL(const std::string &remote, const std::string &local, Take take) {
  // The local file is made once the server has something to send, so a
  // refused transfer leaves an older file of that name alone.
  std::FILE *out = nullptr;
  bool cannotCreate = false;
  int createError = 0;
  std::string localFault;
  const auto create = [&] {
    // Never through a link planted at the name.
    fsutil::UniqueFd fd = fsutil::openFile(local, O_WRONLY | O_CREAT | O_TRUNC);
    out = fd ? ::fdopen(fd.get(), "wb") : nullptr;
    if (out)
      fd.release();
    cannotCreate = out == nullptr;
    createError = cannotCreate ? errno : 0;
    return out != nullptr;
  };
  bool result = GETLOWLEVEL(
      remote,
      [&](const char *data, std::size_t n) {
        if (!out && !create())
          return false;
        if (std::fwrite(data, 1, n, out) == n)
          return true;
        // A full disk must not pass for a download.
        localFault = systemReason(errno);
        return false;
      },
      take);
  if (result && !out && !create())
    result = false;
  if (out && std::fclose(out) != 0 && result) {
    localFault = systemReason(errno);
    result = false;
  }
  if (cannotCreate) {
    session_.setError(ftp::kInvalidOperation, fsutil::fileProblem(local, createError));
    STATUS(QL_STRINGMERGE1("File '%1' niet received", remote));
  } else if (!localFault.empty()) {
    session_.setError(ftp::kInvalidOperation, localFault);
    STATUS("File not downloaded!");
  }
  return result;
}

bool QL_FTP::GETLOWLEVEL(const std::string &remote, const ftp::Session::Sink &sink, Take take) {
  const ftp::Entry *listed = nullptr;
  for (const auto &e : directory_)
    if (e.name == remote) {
      listed = &e;
      break;
    }
  const std::int64_t size = listed ? listed->size : 0;
  const std::string total = std::to_string(size / 1024);
  const bool growing = take == Take::Growing;
  // The least the transfer must bring; a Growing one may bring more.
  std::optional<std::int64_t> least;
  if (listed && !(growing && listed->link))
    least = listed->size;
  received_ = {};
  if (growing) {
    // Asked apart, so that the transfer itself runs to the server's end.
    received_.announced = session_.fileSize(remote);
    if (received_.announced && (!least || *received_.announced > *least))
      least = received_.announced;
  }

  bool opened = session_.openRead(remote, growing);
  STATUS("Receiving file ...");
  if (!opened)
    return false;

  bool result = true;
  int failCode = 0;
  std::string failText;
  progressStart(size, true);
  std::vector<char> buf(kBlock);
  std::int64_t done = 0;
  std::ptrdiff_t n = 0;
  do {
    if (stopRequested()) {
      result = false;
      failCode = ftp::kOperationCancelled;
      break;
    }
    n = session_.read(buf.data(), buf.size());
    if (n < 0) {
      failCode = session_.error();
      failText = session_.errorText();
      warnReadFailure();
      result = false;
      break;
    }
    done += n;
    if (n > 0 && !sink(buf.data(), static_cast<std::size_t>(n))) {
      failCode = ftp::kInvalidOperation;
      result = false;
      break;
    }
    progressStep(done, total);
  } while (static_cast<std::size_t>(n) == kBlock);
  received_.bytes = done;

  progressEnd(barRest_, true);
  const bool closed = session_.closeFile();
  if (result && !closed) {
    failCode = session_.error();
    failText = session_.errorText();
    result = false;
  }
  if (result && least && done < *least) {
    // The server ended the transfer early and said nothing: told as the
    // session tells one it finds short against the size the server gave.
    session_.setError(ftp::kSessionDropped, std::string(ftp::kCutShortText));
    warnReadFailure();
    failCode = session_.error();
    failText = session_.errorText();
    result = false;
  } else if (result && !growing && listed && done != size) {
    // Longer than listed: the file changed after the listing.
    failCode = ftp::kConnectionAborted;
    result = false;
  }
  if (result)
    session_.setError(ftp::kNoError);
  else
    session_.setError(failCode ? failCode : ftp::kInternalError, failText);
  STATUS(result ? "File downloaded" : "File not downloaded!");
  return result;
}

bool QL_FTP::PUTLOWLEVEL(const std::string &local, const std::string &remote) {
  fsutil::UniqueFd fd = fsutil::openFile(local, O_RDONLY);
  std::FILE *in = fd ? ::fdopen(fd.get(), "rb") : nullptr;
  if (!in)
    return false;
  fd.release();
  std::int64_t size = 0;
  if (std::fseek(in, 0, SEEK_END) == 0)
    size = std::ftell(in);
  std::rewind(in);
  const std::string total = std::to_string(size / 1024);

  STATUS("Busy sending..");
  if (!session_.openWrite(remote)) {
    Error(12016);
    STATUS("File not send!");
    std::fclose(in);
    return false;
  }

  bool result = true;
  int failCode = 0;
  std::string failText;
  progressStart(size, false);
  std::vector<char> buf(kBlock);
  std::int64_t done = 0;
  std::size_t n = 0;
  do {
    if (stopRequested()) {
      result = false;
      failCode = ftp::kOperationCancelled;
      break;
    }
    n = std::fread(buf.data(), 1, buf.size(), in);
    if (n < buf.size() && std::ferror(in)) {
      failCode = ftp::kInvalidOperation;
      failText = systemReason(errno);
      result = false;
      break;
    }
    if (n > 0 && !session_.write(buf.data(), n)) {
      failCode = session_.error();
      failText = session_.errorText();
      result = false;
      break;
    }
    done += static_cast<std::int64_t>(n);
    progressStep(done, total);
  } while (n == kBlock);

  progressEnd(0, false);
  // The server's last word tells whether it stored everything (a full disk
  // shows only here).
  bool closed = session_.closeFile();
  if (result && !closed) {
    failCode = session_.error();
    failText = session_.errorText();
    result = false;
  }
  if (result && done != size) {
    failCode = ftp::kConnectionAborted;
    result = false;
  }
  if (!result) {
    STATUS("Verwijder partiele download!");
    DeleteFile(remote);
    session_.setError(failCode ? failCode : ftp::kInternalError, failText);
  }
  STATUS(result ? "File send!" : "File not send!");
  std::fclose(in);
  return result;
}

} // namespace vdz
