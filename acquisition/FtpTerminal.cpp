#include "acquisition/FtpTerminal.h"

#include "platform/clock.h"
#include "platform/fsutil.h"
#include "platform/profile.h"
#include "platform/xbase.h"
#include "shell/ftp/TransferBound.h"
#include "shell/services/Globals.h"
#include "shell/services/InstallSettings.h"
#include "shell/services/Log.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <thread>

namespace vdz {
namespace {

constexpr IniKey kFtpTermUser{ini::kInstallazione, "FTPTERMUSR"};
constexpr IniKey kFtpTermPort{ini::kInstallazione, "FTPTermPort"};
constexpr IniKey kFtpTermLowSpeed{ini::kInstallazione, "FTPTermLowSpeed"};
constexpr IniKey kFtpTermLowSpeedTime{ini::kInstallazione, "FTPTermLowSpeedTime"};
constexpr double kDaySeconds = 24 * 3600;

FtpRetryWait &retryWait() {
  static FtpRetryWait wait;
  return wait;
}

// Seconds since the terminal's start, across midnight too.
double secondsSince(double start) {
  double d = clock::seconds() - start;
  if (d < 0)
    d += kDaySeconds;
  return d;
}

// The lines of a download as the acquisition file takes them: each ended by
// CR LF. CR LF, LF and CR alone end a line; a last line without an end is a
// line too.
std::string crLfLines(std::string_view data, std::uint32_t &count) {
  std::string out;
  out.reserve(data.size() + data.size() / 16);
  count = 0;
  size_t start = 0;
  while (start < data.size()) {
    const size_t end = data.find_first_of("\r\n", start);
    out.append(data.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    out += "\r\n";
    ++count;
    if (end == std::string_view::npos)
      break;
    start = end + (data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n' ? 2 : 1);
  }
  return out;
}

// The remote file's entry in a fresh listing into `entry`; nothing when it
// is not listed. FALSE when the listing itself failed: then nobody knows
// whether the file is there.
[[nodiscard]] bool listedEntry(QL_FTP &ftp, std::optional<ftp::Entry> &entry) {
  entry.reset();
  const auto listing = ftp.GETDIRECTORY("*.*");
  if (!listing)
    return false;
  for (const ftp::Entry &e : *listing)
    if (e.name == ftpterm::kRemoteFile && !e.isFolder()) {
      entry = e;
      break;
    }
  return true;
}

// Where the last line end of a download is followed only by the start of
// a line still being written: the bytes from there are left for the next
// reading of a file that stays on the terminal.
std::size_t completeLinesEnd(std::string_view data) {
  const std::size_t end = data.find_last_of("\r\n");
  return end == std::string_view::npos ? 0 : end + 1;
}

class FtpReading {
public:
  FtpReading(const DEFTERM &term, double start, AcquisitionFile &file, bool &outcome,
             const FtpTerminalOptions &options)
      : term_(term), start_(start), file_(file), outcome_(outcome), options_(options),
        local_(fsutil::resolve(G().DIRMAIN, ftpterm::kRemoteFile)) {}

  TerminalReading run() {
    const std::string &name = term_.name();
    say("Avvio connessione FTP");
    QL_FTP ftp(options_.owner, std::string(ftpterm::kAgent));
    // A terminal that stops or trickles cannot hold the run.
    ftp.session().setTimeouts(ftpTerminalBound());
    say("Connessione al terminale " + name);
    ftp.AccessType(0);

    bool downloaded = false;
    if (!connect(ftp)) {
      say("Connessione al terminale " + name + " fallita !");
      tell("Connessione al terminale " + name + " non riuscita: " + ftp.ErrorMsg());
      reading_.failed = true;
    } else if (const std::string folder(ftpterm::kRemoteFolder); !ftp.SetCurDir(folder)) {
      noteAndSay("Selezione cartella '" + folder + "' sul terminale " + name + " fallita !");
      tell("Selezione cartella '" + folder + "' sul terminale " + name + " non riuscita: " + ftp.ErrorMsg());
      reading_.failed = true;
    } else {
      downloaded = download(ftp);
    }

    if (downloaded)
      settle(ftp);
    say("Chiusura connessione al terminale " + name);
    ftp.CloseRemote();

    if (!downloaded) {
      // A missing file is what we want; a leftover is replaced by the next
      // download.
      if (!fsutil::removeFile(local_))
        LOGG("e", "Impossibile cancellare " + fsutil::fileProblem(local_, errno));
      noteAndSay("NESSUN FILE SCARICATO dal terminale " + name);
      outcome_ = false;
    }
    return reading_;
  }

private:
  void say(const std::string &text) const {
    if (options_.addInfo)
      options_.addInfo(text);
  }
  void noteAndSay(const std::string &text) {
    reading_.note = text;
    say(text);
  }
  // A failure with its reason: in the message list and rovu.log.
  void tell(const std::string &text) const {
    say(text);
    LOGG("e", text);
  }

  // Tries until it is connected or the terminal's connection time is over;
  // no attempt starts once that time has passed.
  bool connect(QL_FTP &ftp) {
    const std::string host = ftpTerminalHost(term_);
    const std::string user = ftpTerminalUser();
    const int port = ftpTerminalPort();
    for (;;) {
      // The password reaches the client only as its login option.
      if (ftp.ConnectRemote(host, user, term_.login(), port) && ftp.Connected())
        return true;
      if (retryWait())
        retryWait()(ftpterm::kRetryPause);
      else
        std::this_thread::sleep_for(ftpterm::kRetryPause);
      if (secondsSince(start_) >= ftpterm::kConnectSeconds)
        return false;
    }
  }

  // A download counts when the file was listed and the terminal sent it to
  // the end of the transfer, at least as long as listed (a file appended to
  // after the listing comes longer).
  bool download(QL_FTP &ftp) {
    const std::string &name = term_.name();
    const std::string remote(ftpterm::kRemoteFile);
    say("Recupero informazioni sul file dati dal terminale " + name);
    if (!listedEntry(ftp, listed_)) {
      // The terminal may hold punches: a failed reading, not an empty one.
      reading_.failed = true;
      tell("Elenco dei file del terminale " + name + " non ricevuto: " + ftp.ErrorMsg());
      return false;
    }
    say("Download del file '" + remote);
    if (!listed_)
      return false; // no file on the terminal: nothing new
    // From here on the terminal has punches that this run does not get.
    reading_.failed = true;
    const auto failed = [&](const std::string &reason) {
      tell("Download del file '" + remote + "' dal terminale " + name +
           " non riuscito, il file resta sul terminale e sarà letto alla prossima scansione: " + reason);
    };
    // A transfer that breaks off is told before the client's box waits for
    // the operator.
    bool told = false;
    ftp.onReadFailure([&](const std::string &reason) {
      failed(reason);
      told = true;
    });
    const bool arrived = ftp.GETLOWLEVEL(remote, local_, QL_FTP::Take::Growing);
    ftp.onReadFailure({});
    if (!arrived) {
      if (told)
        return false;
      if (const std::string why = fsutil::notAFile(local_); !why.empty()) {
        say("Impossibile scrivere " + why + " !");
        LOGG("e", "Download non salvato: " + why);
      } else {
        failed(ftp.ErrorMsg());
      }
      return false;
    }
    received_ = ftp.received();
    std::error_code ec;
    const auto got = std::filesystem::file_size(local_, ec);
    if (ec || static_cast<std::int64_t>(got) != received_.bytes)
      return false;
    reading_.failed = false;
    return true;
  }

  // The lines of the download go to the acquisition file, a raw copy is
  // kept, and the file on the terminal goes only once every byte read is
  // safely in the acquisition file and the reading saw the file's end: a
  // stop before that leaves it for the next run, whose import skips what
  // is already stored. A last line still being written is left to the next
  // reading of a file that stays.
  void settle(QL_FTP &ftp) {
    std::string data;
    if (!fsutil::readFile(local_, data)) {
      noteAndSay("Impossibile aprire il file temporaneo '" + std::string(ftpterm::kRemoteFile) + " !");
      outcome_ = false;
      reading_.failed = true;
      return;
    }
    const std::string_view all(data);
    const std::size_t complete = completeLinesEnd(all);
    if (!copyLines(all.substr(0, complete)))
      return;
    keepRawCopy(data);
    const std::string kept = whyKept(ftp);
    if (!kept.empty()) {
      say(kept);
      return;
    }
    if (complete < all.size() && !copyLines(all.substr(complete)))
      return;
    deleteRemote(ftp);
  }

  [[nodiscard]] bool copyLines(std::string_view data) {
    std::uint32_t count = 0;
    const std::string lines = crLfLines(data, count);
    if (!file_.appendBytes(lines)) {
      noteAndSay("Impossibile scrivere il file di importazione dati !");
      outcome_ = false;
      reading_.failed = true;
      return false;
    }
    reading_.count += count;
    return true;
  }

  // "term" + date + seconds of now + "F.txt" in the data folder; the copy of
  // an earlier download in the same second is kept, the next second taking
  // its place.
  void keepRawCopy(const std::string &data) {
    const clock::DateTime now = clock::now();
    std::string copy;
    for (long seconds = now.hour * 3600L + now.minute * 60L + now.second;; ++seconds) {
      copy = "term" + now.date.dtos() + std::to_string(seconds) + "F.txt";
      std::error_code ec;
      if (!std::filesystem::exists(std::filesystem::symlink_status(G().DIRMAIN + copy, ec)))
        break;
    }
    if (!fsutil::replaceFile(G().DIRMAIN + copy, data))
      say("Impossibile salvare la copia del file scaricato " + copy + " !");
  }

  // Why the file stays on the terminal, as its line in the list; "" when
  // it can go: the terminal sent as many bytes as it listed and, when it
  // gave one, as its size, the entry is no link, and a second listing still
  // shows that size. Punches added meanwhile stay on the terminal.
  std::string whyKept(QL_FTP &ftp) {
    const std::string remote(ftpterm::kRemoteFile);
    const auto stays = [&](const std::string &why) {
      return why + ": non viene cancellato e sarà letto alla prossima scansione";
    };
    const std::string about = "Il file '" + remote + "' del terminale " + term_.name();
    // Deleting a link would take the link, not the punches it leads to.
    const std::string link = stays(about + " è un collegamento simbolico");
    if (listed_->link)
      return link;
    std::optional<ftp::Entry> now;
    if (!listedEntry(ftp, now))
      return stays("Impossibile verificare il file '" + remote + "' del terminale " + term_.name());
    if (!now) {
      gone_ = true; // already gone: nothing left to delete
      return {};
    }
    if (now->link)
      return link;
    if (now->size != listed_->size)
      return stays(about + " è cambiato durante lo scarico");
    const std::string got = about + ": ricevuti " + std::to_string(received_.bytes) + " byte, ";
    if (received_.bytes != listed_->size)
      return stays(got + "l'elenco dei file ne indica " + std::to_string(listed_->size));
    if (received_.announced && *received_.announced != received_.bytes)
      return stays(got + "il terminale ne indica " + std::to_string(*received_.announced));
    return {};
  }

  void deleteRemote(QL_FTP &ftp) {
    if (gone_)
      return;
    // Left on the terminal, its punches are read again next time and the
    // import skips the ones already stored: worth a line, not a failure.
    if (!ftp.DeleteFile(std::string(ftpterm::kRemoteFile)))
      say("Impossibile cancellare il file '" + std::string(ftpterm::kRemoteFile) + "' sul terminale " + term_.name() +
          ": sarà letto alla prossima scansione");
  }

  const DEFTERM &term_;
  double start_;
  AcquisitionFile &file_;
  bool &outcome_;
  const FtpTerminalOptions &options_;
  std::string local_;
  std::optional<ftp::Entry> listed_; // the first listing's entry
  QL_FTP::Received received_;
  bool gone_ = false; // the second listing no longer shows the file
  TerminalReading reading_;
};

} // namespace

std::string ftpTerminalUser() {
  const std::string user = installSetting(G().DIRPROG, kFtpTermUser);
  return user.empty() ? std::string(ftpterm::kDefaultUser) : user;
}

int ftpTerminalPort() {
  return static_cast<int>(installNumber(G().DIRPROG, ftpPortSetting(kFtpTermPort)));
}

ftp::Timeouts ftpTerminalBound() {
  return boundFromSettings(G().DIRPROG, {kFtpTermLowSpeed, kFtpTermLowSpeedTime, ftp::kTerminalBound});
}

std::string ftpTerminalHost(const DEFTERM &term) {
  const std::string &field = term.host();
  return field.substr(0, field.find(':'));
}

void setFtpRetryWait(FtpRetryWait wait) { retryWait() = std::move(wait); }

TerminalReading readFtpTerminal(const DEFTERM &term, double startSeconds, AcquisitionFile &file, bool &outcome,
                                const FtpTerminalOptions &options) {
  return FtpReading(term, startSeconds, file, outcome, options).run();
}

} // namespace vdz
