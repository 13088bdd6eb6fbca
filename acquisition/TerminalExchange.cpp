#include "acquisition/TerminalExchange.h"

#include "acquisition/TerminalLink.h"
#include "platform/clock.h"
#include "platform/date.h"
#include "platform/fsutil.h"
#include "platform/reasons.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vdz {
namespace {

constexpr long kDaySeconds = 24 * 3600;

// The terminal's date: day, month and year from the first ten characters,
// whatever separates them; the empty date when they do not make one.
Date terminalDate(std::string_view data) {
  std::vector<std::string> runs;
  bool inDigits = false;
  for (const char c : SubStr(data, 1, 10)) {
    const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
    if (digit && !inDigits)
      runs.emplace_back();
    if (digit)
      runs.back() += c;
    inDigits = digit;
  }
  if (runs.size() < 3)
    return {};
  return Date::fromText(runs[0] + "/" + runs[1] + "/" + runs[2]);
}

// Seconds of the day of an "hh:mm:ss" text; -1 when it is not one.
long terminalSeconds(std::string_view data) {
  const std::string t = SubStr(data, 1, 8);
  if (t.size() != 8 || t[2] != ':' || t[5] != ':')
    return -1;
  long v[3];
  for (int i = 0; i < 3; ++i) {
    const char a = t[static_cast<size_t>(i) * 3];
    const char b = t[static_cast<size_t>(i) * 3 + 1];
    if (!std::isdigit(static_cast<unsigned char>(a)) || !std::isdigit(static_cast<unsigned char>(b)))
      return -1;
    v[i] = (a - '0') * 10 + (b - '0');
  }
  if (v[0] > 23 || v[1] > 59 || v[2] > 59)
    return -1;
  return v[0] * 3600 + v[1] * 60 + v[2];
}

// The terminal's clock is right when it is at most 59 seconds ahead of or
// behind the workstation's, across midnight too.
bool clockAgrees(long terminal, long workstation) {
  const long forward = ((workstation - terminal) % kDaySeconds + kDaySeconds) % kDaySeconds;
  return forward < 60 || forward > kDaySeconds - 60;
}

class Exchange {
public:
  Exchange(const DEFTERM &term, RecordSink &file, bool &outcome, const ExchangeOptions &options)
      : term_(term), file_(file), outcome_(outcome), options_(options),
        link_(term, {options.timeout, options.pump}) {}

  TerminalReading run() {
    say("Connessione al terminale " + term_.name());
    if (!link_.connect()) {
      noteAndSay("Connessione fallita " + term_.name());
      reading_.failed = true;
      return reading_;
    }
    if (login() && readRecords() && checkMemory())
      checkClock();
    if (reading_.unreadable > 0) {
      const std::string text = "Record illeggibili del terminale " + term_.name() + ": " +
                               std::to_string(reading_.unreadable) + ", salvati nel file " + G().DIRMAIN +
                               std::string(kUnreadableRecords);
      noteAndSay(text);
      LOGG("e", text);
    }
    // A break leaves records on the terminal: that stays the note.
    if (!breakNote_.empty())
      reading_.note = breakNote_;
    link_.logout();
    say("Chiusura connessione al terminale " + term_.name());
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

  static constexpr std::string_view kLeftForNextScan =
      "lettura interrotta, i record rimasti saranno letti alla prossima scansione";

  std::string breakText(const std::string &command, std::uint32_t record = 0, std::uint32_t of = 0) const {
    return brokenReplyText(link_.broken(), term_.name(), command, record, of);
  }

  // The link went down before the last record was confirmed: the reading
  // failed, the records behind the break are left for the next scan.
  void tellBreak(const std::string &command, std::uint32_t record = 0, std::uint32_t of = 0) {
    // The message and rovu.log get the whole sentence; the journal's note
    // (50 characters) the command and record first, so that they survive.
    const std::string text = breakText(command, record, of) + ": " + std::string(kLeftForNextScan);
    reading_.failed = true;
    breakNote_ = brokenReplyNote(link_.broken(), command, record, of);
    say(text);
    LOGG("e", text);
  }
  // The same once records were asked for: the run's flag is cleared.
  bool brokeOff(const std::string &command, std::uint32_t record = 0, std::uint32_t of = 0) {
    outcome_ = false;
    tellBreak(command, record, of);
    return false;
  }

  // The link went down at the checks after the records: every record was
  // confirmed, so only the checks are missing.
  void closingBrokeOff(const std::string &command) const {
    LOGG("e", breakText(command) + ": controlli del terminale non completati, nessun record perso");
  }

  // The steps below answer whether the exchange goes on.
  bool login() {
    // The login is sent only inside the request: it is never shown.
    const TermReply r = link_.request("LI" + term_.login());
    if (r.accepted())
      return true;
    reading_.failed = true;
    if (link_.down()) {
      // A login that did not come through leaves the run's flag as a
      // refused one does, unless its reply was garbled: what follows it on
      // the stream can no longer be trusted.
      tellBreak("LI");
      if (link_.garbled())
        outcome_ = false;
      return false;
    }
    if (r.status() == "D")
      noteAndSay("Accesso negato.");
    else
      noteAndSay("Errore: " + r.status());
    return false;
  }

  bool readRecords() {
    const TermReply r = link_.request("RN");
    link_.pump();
    if (!r.accepted()) {
      noteAndSay("Impossibile leggere il n° di record.");
      outcome_ = false;
      reading_.failed = true;
      if (link_.down())
        return brokeOff("RN");
      return true;
    }
    const std::uint32_t n = termCount(r.data());
    reading_.count = n;
    if (n == 0) {
      noteAndSay("Nessun nuovo record");
      outcome_ = false;
      return true;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
      const TermReply record = link_.requestRecord();
      if (link_.down())
        return brokeOff("RG", i + 1, n);
      // A record is confirmed to the terminal only once it is on disk, in
      // the file or raw among the unreadable ones: the terminal may drop
      // what it has seen confirmed.
      if (!record.whole && !refusedFrame(record)) {
        if (!saveUnreadable(record, i + 1, n)) {
          outcome_ = false;
          reading_.failed = true;
          return false;
        }
        if (!confirm())
          return brokeOff("RH", i + 1, n);
      } else if (record.whole && record.accepted()) {
        if (!file_.appendRecord(record.data())) {
          noteAndSay("Impossibile scrivere il file di importazione dati !");
          if (const int e = file_.lastError())
            say(notWritten("File di importazione dati", e, i, n));
          outcome_ = false;
          reading_.failed = true;
          return false;
        }
        // Written, so the run imports it whatever happens to its confirmation.
        outcome_ = true;
        if (!confirm())
          return brokeOff("RH", i + 1, n);
      }
      link_.pump();
    }
    const TermReply closed = link_.request("RC");
    static_cast<void>(closed); // as for "RH"
    link_.pump();
    if (link_.down())
      return brokeOff("RC");
    return true;
  }

  // False when the link went down at the confirmation.
  [[nodiscard]] bool confirm() {
    const TermReply confirmed = link_.request("RH");
    static_cast<void>(confirmed); // its content means nothing; a missing one shows in down()
    return !link_.down();
  }

  // A frame that plainly says the record was refused: as for any refusal,
  // nothing is kept and nothing confirmed.
  static bool refusedFrame(const TermReply &r) { return r.raw.starts_with('\x02') && !r.accepted(); }

  // Why records were not kept, with how many were and were not.
  static std::string notWritten(const std::string &what, int error, std::uint32_t done, std::uint32_t n) {
    return what + " non scritto: " + fsutil::failureReason(systemReason(error)) +
           ".\rRecord letti: " + std::to_string(done) + ", rimasti sul terminale: " + std::to_string(n - done) + ".";
  }

  // Keeps the raw bytes of record `number` of `n`, after a line that says
  // where they came from; false (and said why) when they could not be kept.
  bool saveUnreadable(const TermReply &record, std::uint32_t number, std::uint32_t n) {
    const std::string heading = clock::today().text() + " " + clock::timeText() + " terminale " + term_.name() +
                                ", record " + std::to_string(number) + " di " + std::to_string(n) + ", " +
                                std::to_string(record.raw.size()) + " byte:\r\n";
    const std::string path = G().DIRMAIN + std::string(kUnreadableRecords);
    if ((unreadable_.isOpen() || unreadable_.openIn(G().DIRMAIN, std::string(kUnreadableRecords))) &&
        unreadable_.appendBytes(textcodec::fromUtf8(heading) + record.raw + "\r\n")) {
      ++reading_.unreadable;
      return true;
    }
    noteAndSay("Impossibile salvare un record illeggibile nel file " + path + " !");
    say(notWritten("File " + path, unreadable_.lastError(), number - 1, n));
    LOGG("e", "Terminale " + term_.name() + ": record illeggibile non salvato in " + path + ": " +
                  systemReason(unreadable_.lastError()));
    return false;
  }

  bool checkMemory() {
    const TermReply free = link_.request("IG\"NRFREE\"00");
    if (link_.down()) {
      closingBrokeOff("IG\"NRFREE\"00");
      return false;
    }
    const TermReply total = link_.request("IG\"NRTOTAL\"00");
    if (link_.down()) {
      closingBrokeOff("IG\"NRTOTAL\"00");
      return false;
    }
    // Two 32-bit counts: the sum and the percentage fit in 64 bits.
    const std::uint64_t f = termCount(free.data());
    const std::uint64_t t = termCount(total.data());
    if (f + t > 0 && f * 100 / (f + t) < 10)
      noteAndSay("La memoria libera è scesa al di sotto del 10% !");
    return true;
  }

  void checkClock() {
    const TermReply date = link_.request("IG\"DATE\"00");
    if (link_.down()) {
      closingBrokeOff("IG\"DATE\"00");
      return;
    }
    if (terminalDate(date.data()) != clock::today())
      noteAndSay("Data diversa dalla data di sistema !");
    const TermReply time = link_.request("IG\"TIME\"00");
    if (link_.down()) {
      closingBrokeOff("IG\"TIME\"00");
      return;
    }
    const clock::DateTime now = clock::now();
    const long terminal = terminalSeconds(time.data());
    if (terminal < 0 || !clockAgrees(terminal, now.hour * 3600L + now.minute * 60L + now.second))
      noteAndSay("Ora diversa dall'ora di sistema !");
  }

  const DEFTERM &term_;
  RecordSink &file_;
  bool &outcome_;
  const ExchangeOptions &options_;
  TerminalLink link_;
  TerminalReading reading_;
  AcquisitionFile unreadable_;
  std::string breakNote_;
};

} // namespace

AcquisitionFile::~AcquisitionFile() {
  if (fd_ >= 0)
    (void)::close(fd_); // every record was already written through and synced
}

bool AcquisitionFile::open(const std::string &path) {
  if (fd_ >= 0)
    (void)::close(fd_); // as in the destructor
  fd_ = fsutil::openFile(path, O_WRONLY | O_APPEND | O_CREAT).release();
  return fd_ >= 0;
}

bool AcquisitionFile::create(const std::string &path) {
  if (fd_ >= 0)
    (void)::close(fd_); // as in the destructor
  fd_ = fsutil::openFile(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL).release();
  return fd_ >= 0;
}

bool AcquisitionFile::openIn(const std::string &folder, const std::string &name) {
  if (fd_ >= 0)
    (void)::close(fd_); // as in the destructor
  fd_ = -1;
  const fsutil::UniqueFd dir = fsutil::openFolder(folder, true);
  bool created = false;
  fsutil::UniqueFd fd = dir ? fsutil::openAppendAt(dir.get(), name, created) : fsutil::UniqueFd();
  if (!fd || (created && ::fsync(dir.get()) != 0)) {
    error_ = errno;
    return false;
  }
  fd_ = fd.release();
  return true;
}

bool AcquisitionFile::appendRecord(std::string_view record) {
  return appendBytes(textcodec::fromUtf8(record) + '\n');
}

bool AcquisitionFile::appendBytes(std::string_view bytes) {
  error_ = EBADF;
  if (fd_ < 0)
    return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    error_ = errno;
    return false;
  }
  if (fsutil::writeAll(fd_, bytes) && ::fdatasync(fd_) == 0) {
    error_ = 0;
    return true;
  }
  error_ = errno;
  // No part of a record stays behind.
  (void)::ftruncate(fd_, st.st_size); // failing too, the file cannot be written at all: the failure is reported below all the same
  return false;
}

bool AcquisitionFile::close() {
  if (fd_ < 0)
    return true;
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0;
}

TerminalReading readSocketTerminal(const DEFTERM &term, RecordSink &file, bool &outcome,
                                   const ExchangeOptions &options) {
  return Exchange(term, file, outcome, options).run();
}

} // namespace vdz
