#include "updater/Vodrik.h"

#include "updater/Signing.h"
#include "updater/UpdateFiles.h"
#include "updater/UpdateSettings.h"

#include "platform/clock.h"
#include "platform/fsutil.h"
#include "platform/profile.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "shell/ftp/QL_FTP.h"
#include "shell/ftp/TransferBound.h"
#include "shell/services/FileIni.h"
#include "shell/services/Log.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vdz::vodrik {
namespace {

using Clock = std::chrono::steady_clock;

std::string lower(std::string s) {
  for (char &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string withSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  return folder;
}

// A value from a package, the server or a folder as one piece of a log line.
std::string logged(std::string_view text) { return textcodec::escapeControls(text); }

std::string logHead() {
  const auto now = clock::now();
  return "[" + now.date.text() + "-" + clock::timeText() + "] - ";
}

// A folder that exists and holds something.
bool holdsSomething(const std::string &folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && fs::directory_iterator(folder, ec) != fs::directory_iterator();
}

// An ordinary file: regular (a link is not), writable by its owner, not
// hidden.
bool ordinaryFile(const fsutil::FolderEntry &e) {
  return !e.name.empty() && e.name[0] != '.' && S_ISREG(e.mode) && (e.mode & S_IWUSR) != 0;
}

// The entries of an open folder, by name.
std::vector<fsutil::FolderEntry> sortedEntries(int dir) {
  std::vector<fsutil::FolderEntry> entries;
  if (!fsutil::listFolder(dir, entries))
    entries.clear();
  std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
  return entries;
}

std::string iniPath(const std::string &folder) { return folder + std::string(ini::kRovuIni); }

[[nodiscard]] bool writeLic(const std::string &folder, const std::string &number) {
  return profile::write(iniPath(folder), ini::kLic.section, ini::kLic.key, number);
}

std::string twoDecimals(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// A package line's sub-folder, "\" or "/" between folders; nothing when it
// could leave the data folder.
std::optional<std::string> subFolder(std::string_view text) {
  std::string sub(text);
  std::replace(sub.begin(), sub.end(), '\\', '/');
  if (sub.empty())
    return sub;
  if (sub.front() == '/')
    return std::nullopt;
  if (sub.back() != '/')
    sub += '/';
  std::size_t start = 0;
  while (start < sub.size()) {
    const std::size_t slash = sub.find('/', start);
    if (!fsutil::isSafeName(sub.substr(start, slash - start)) || sub.substr(start, slash - start) == ".")
      return std::nullopt;
    start = slash + 1;
  }
  return sub;
}

bool isHex64(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// The run log of an update over FTP, in the open temporary folder, kept as
// every log is.
class RunLog {
public:
  RunLog(const RunParams &p, int tmp) : p_(p), tmp_(tmp) {
    std::string user = RTrim(p.UPUTENTE);
    std::replace(user.begin(), user.end(), '/', '_');
    std::replace(user.begin(), user.end(), '\\', '_');
    const auto now = clock::now();
    name_ = user + "_" + now.date.dtos() + std::to_string(now.hour * 3600 + now.minute * 60 + now.second) + ".log";
  }
  const std::string &name() const { return name_; }

  void line(std::string_view text) {
    if (!appendLogLine(tmp_, name_, text)) {
      const int error = errno;
      logInProgramFolder(p_.UPLOC, logHead(), fsutil::fileProblem(p_.UPTMP + name_, error), text);
    }
  }
  // Sends the log to the server's log folder; the local copy goes once it is
  // there.
  void upload(QL_FTP &ftp) {
    const std::string back = ftp.GetCurDir();
    std::string text;
    if (!fsutil::readFileAt(tmp_, name_, text)) {
      LOGG(p_, "Registro non inviato: " + fsutil::fileProblem(p_.UPTMP + name_, errno));
      return;
    }
    const bool sent = ftp.SetCurDir("/fba7037") && ftp.PutData(text, name_) && ftp.Error() == 0;
    if (!back.empty() && !ftp.SetCurDir(back))
      std::fprintf(stderr, "Cartella remota %s non ripristinata\n", back.c_str());
    if (sent && ::unlinkat(tmp_, name_.c_str(), 0) != 0)
      std::fprintf(stderr, "Impossibile cancellare %s%s\n", p_.UPTMP.c_str(), name_.c_str());
  }

private:
  const RunParams &p_;
  int tmp_;
  std::string name_;
};

std::string hms() { return clock::timeText(); }

// Connects to the update server: attempts for a window of time, then the
// question whether to go on trying. A setting not taken is told through
// `told`.
bool OKFTPCONN(QL_FTP &ftp, const RunParams &p, const Face &face, const update::Timings &t,
               const SettingReport &told) {
  const update::FtpParams fp = update::SETPFTP(p.UPMAIN, p.UPLOC, told);
  auto windowStart = Clock::now();
  for (;;) {
    if (ftp.ConnectRemote(fp.server, fp.user, fp.password, fp.port) && ftp.Connected())
      return true;
    if (Clock::now() - windowStart >= std::chrono::milliseconds(t.connectWindow)) {
      if (!face.retry || !face.retry("Collegamento NON riuscito !\r\rVuoi ritentare ?"))
        return false;
      windowStart = Clock::now();
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(t.connectWait));
  }
}

struct Line {
  std::string sub, name, sha;
  std::string invalid; // why the line cannot be installed
};

// No line of a package is longer: a longer one is refused, not held. A
// package is read before its signature is known to hold, so what it may
// make this program keep is bounded too.
constexpr std::size_t kMaxLine = 4096;
constexpr std::size_t kMaxLines = 100000;

void addLine(std::string text, bool tooLong, std::vector<Line> &out) {
  if (!text.empty() && text.back() == '\r')
    text.pop_back();
  if (AllTrim(text).empty() && !tooLong)
    return;
  const auto parts = SUBPAR(text, ';');
  Line l;
  l.name = parts.size() > 1 ? AllTrim(parts[1]) : AllTrim(text);
  if (tooLong || parts.size() < 3) {
    l.invalid = "riga non valida";
  } else if (const auto sub = subFolder(AllTrim(parts[0])); !sub || !fsutil::isSafeName(l.name)) {
    l.invalid = "percorso non valido";
  } else if (!isHex64(AllTrim(parts[2]))) {
    l.invalid = "riga non valida";
  } else {
    l.sub = *sub;
    l.sha = lower(AllTrim(parts[2]));
  }
  out.push_back(std::move(l));
}

// Reads the package once, in blocks: its SHA-256 and its lines. Its lines
// count only once the signature of that hash has been checked, so what is
// installed is what was checked. FALSE when it cannot be read or holds more
// lines than a package has.
bool readPackage(int fd, std::string &sha256, std::vector<Line> &lines) {
  update::Sha256 hash;
  std::string current;
  bool tooLong = false;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0)
      break;
    hash.add(buf, static_cast<std::size_t>(n));
    for (const char c : std::string_view(buf, static_cast<std::size_t>(n))) {
      if (c == '\n') {
        if (lines.size() == kMaxLines)
          return false;
        addLine(std::move(current), tooLong, lines);
        current.clear();
        tooLong = false;
      } else if (current.size() < kMaxLine) {
        current += c;
      } else {
        tooLong = true;
      }
    }
  }
  if (!current.empty() || tooLong)
    addLine(std::move(current), tooLong, lines);
  sha256 = hash.hex();
  return !sha256.empty();
}

} // namespace

std::vector<std::string> SUBPAR(std::string_view text, char sep) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t found = text.find(sep, pos);
    if (found == std::string_view::npos) {
      parts.emplace_back(text.substr(pos));
      break;
    }
    parts.emplace_back(text.substr(pos, found - pos));
    pos = found + 1;
  }
  return parts;
}

std::optional<RunParams> START(std::string_view argument, const std::string &workingFolder) {
  const auto f = SUBPAR(argument, '*');
  if (f.size() != 8)
    return std::nullopt;
  RunParams p{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
  if (p.UPMODO == "0") {
    p.UPMAIN = withSlash(workingFolder);
    p.UPLOC = p.UPMAIN;
  }
  if (!holdsSomething(f[0]) || !holdsSomething(f[1])) {
    LOGG(p, p.UPLIC + " [" + p.UPPC + ":" + p.UPUTENTE + "] parametri - Loc: " + p.UPLOC + ", Main:" + p.UPMAIN +
                ", Lic:" + p.UPLIC + ", Old:" + p.UPLIC);
    return std::nullopt;
  }
  return p;
}

void LOGG(const RunParams &p, std::string_view text) {
  // A line the log does not take goes to the program folder's; the run
  // goes on.
  const std::string head = logHead();
  const std::string path = p.UPMAIN + "upmerl.log";
  if (!appendLogLine(AT_FDCWD, path, head + logged(text)))
    logInProgramFolder(p.UPLOC, head, fsutil::fileProblem(path, errno), text);
}

Result UPSTART(const RunParams &p, const Face &face) {
  const auto status = [&](const std::string &text) {
    if (face.status)
      face.status(text);
    if (face.events)
      face.events();
  };
  const auto events = [&] {
    if (face.events)
      face.events();
  };
  status("Aggiornamento programma in esecuzione.\r\rAttendere...");
  const bool ftpRoad = p.UPMODO != "2";
  // The updater has no rovu.log: a setting it does not take goes to its own log.
  const SettingReport told = [&p](const std::string &text) { LOGG(p, text); };
  const update::Timings t = update::timings(p.UPLOC, told);

  std::vector<Line> lines;
  std::string number;
  std::string package;
  std::unique_ptr<QL_FTP> ftp;
  std::unique_ptr<RunLog> runLog;
  const auto failed = [&](const std::string &text) {
    status(text);
    return Result{text, false};
  };

  // The installation's own folders may be reached through links; what is
  // inside them never is.
  const fsutil::UniqueFd mainDir = fsutil::openFolder(p.UPMAIN, true);
  const fsutil::UniqueFd locDir = fsutil::openFolder(p.UPLOC, true);
  if (!mainDir || !locDir)
    return failed("Cartella non raggiungibile: " + (mainDir ? p.UPLOC : p.UPMAIN));
  fsutil::UniqueFd tmpDir;

  if (ftpRoad) {
    const std::string key = update::publicKey(p.UPLOC);
    if (key.empty())
      return failed("Chiave per la verifica degli aggiornamenti non impostata");
    if (!update::validKey(key))
      return failed("Chiave per la verifica degli aggiornamenti non valida");
    std::string why;
    tmpDir = update::openTmpFolder(p.UPTMP, why);
    if (!tmpDir) {
      LOGG(p, p.UPLIC + " [" + p.UPPC + ":" + p.UPUTENTE + "] - " + why);
      return failed("Aggiornamento non eseguito: " + why);
    }
    ftp = std::make_unique<QL_FTP>(face.ftpOwner);
    ftp->session().setTimeouts(transferBound(p.UPLOC, told));
    ftp->setBarRestPosition(1);
    if (const std::string why = update::SETPFTP(p.UPMAIN, p.UPLOC, told).refusal; !why.empty()) {
      LOGG(p, p.UPLIC + " [" + p.UPPC + ":" + p.UPUTENTE + "] - " + why);
      return failed("Connessione fallita: " + why);
    }
    if (!OKFTPCONN(*ftp, p, face, t, told))
      return failed("Connessione fallita");
    runLog = std::make_unique<RunLog>(p, tmpDir.get());
    runLog->line("Login: " + clock::today().text() + " " + hms() + " - " + logged(RTrim(p.UPPC)) + " - " +
                 logged(RTrim(p.UPUTENTE)));

    // Packages are "upp" + six digits + ".uuu" whatever the program's name:
    // the main program downloads them under that name. The installed number
    // is the higher of the workstation's and the data folder's, so a genuine
    // older package left in the folder cannot take an installation back.
    const long installed = std::max(update::licNumber(p.UPLIC),
                                    update::licNumber(profile::read(iniPath(p.UPMAIN), ini::kLic.section, ini::kLic.key)));
    for (const auto &e : sortedEntries(tmpDir.get())) {
      if (!update::isPackageName(e.name) || !ordinaryFile(e) || e.size <= 0)
        continue;
      if (update::packageNumber(e.name) > installed) {
        package = e.name;
        break;
      }
      char shown[16];
      std::snprintf(shown, sizeof shown, "%06ld", installed);
      runLog->line("Pacchetto " + e.name + " ignorato: non successivo all'aggiornamento installato " + shown);
    }
    if (!package.empty()) {
      number = package.substr(3, 6);
      status("Aggiornamento programma " + number + " in esecuzione.\r\rAttendere...");
      runLog->line("Aggiornamento: " + number);
      const fsutil::UniqueFd pkg = fsutil::openRegularAt(tmpDir.get(), package);
      std::string sha;
      std::string sig;
      const update::SignatureCheck check =
          pkg && readPackage(pkg.get(), sha, lines) &&
                  fsutil::readFileAt(tmpDir.get(), package + ".sig", sig, update::kMaxSignatureFile)
              ? update::checkSignature(sig, package, sha, key)
              : update::SignatureCheck{};
      if (check.verdict != update::Verdict::Valid) {
        runLog->line("Pacchetto " + package + " rifiutato: " + update::refusalText(check));
        return failed("Pacchetto di aggiornamento non valido: " + package);
      }
      if (!ftp->SetCurDir("/up077g/" + package.substr(2, 7)))
        return failed("Aggiornamento respinto dal Server FTP");
      // Without the listing no file could be checked against its size.
      if (!ftp->GETDIRECTORY("*")) {
        runLog->line("Elenco dei file dell'aggiornamento non ricevuto: " + logged(update::transferFailure(*ftp)));
        return failed("Aggiornamento respinto dal Server FTP");
      }
    }
  } else {
    number = AllTrim(profile::read(iniPath(p.UPMAIN), ini::kLic.section, ini::kLic.key));
    for (const auto &e : sortedEntries(mainDir.get())) {
      const std::string name = lower(e.name);
      if (name == std::string(ini::kRovuIni) || name == "vodrik" || name == "vodrik.exe" || name == "guses.dbf" ||
          name == "guses.qmx" || name == "guses.cdx" || name.starts_with("vorlek") || name.ends_with("log") ||
          name.ends_with(".lck"))
        continue; // ".lck": the INI files' lock companions belong to the data folder
      if (S_ISLNK(e.mode))
        LOGG(p, "Non copiato " + e.name + ": è un collegamento simbolico");
      if (ordinaryFile(e))
        lines.push_back({"", e.name, "", ""});
    }
  }

  if (ftpRoad && package.empty()) {
    LOGG(p, p.UPLIC + " [" + p.UPPC + ":" + p.UPUTENTE + "] - nessun pacchetto");
    ftp->CloseRemote();
    status("Nessun aggiornamento da installare.");
    return {"Nessun aggiornamento da installare.", true};
  }

  const std::int64_t limit = update::maxDownload(p.UPLOC, told);
  int failures = 0;
  for (const Line &l : lines) {
    status("Aggiornamento programma " + number + " in esecuzione.\rcopia " + l.name + "\r\rAttendere...");
    if (ftpRoad) {
      const auto start = Clock::now();
      int attempts = 0;
      std::string why = l.invalid;
      const fsutil::UniqueFd folder = why.empty() ? fsutil::openFolderAt(mainDir.get(), l.sub) : fsutil::UniqueFd();
      if (why.empty() && !folder)
        why = "cartella " + l.sub + " non raggiungibile";
      if (why.empty()) {
        for (;;) {
          if (Clock::now() - start >= std::chrono::milliseconds(t.fileWindow))
            break;
          ++attempts;
          update::Incoming file(folder.get(), l.name, limit);
          const update::Fetched got = update::fetchInto(*ftp, l.name, ftp->GETSIZE(l.name), file, true);
          events();
          why = got.why;
          // A file that arrived whole but differs is not fetched again.
          if (why.empty() && file.sha256() != l.sha)
            why = "SHA-256 diverso da quello del pacchetto";
          else if (why.empty() && !file.putInPlace(update::installMode(l.name)))
            why = "impossibile sostituire il file";
          if (!got.transferFailed)
            break;
          std::this_thread::sleep_for(std::chrono::milliseconds(t.fileWait));
        }
        if (attempts == 0 && why.empty())
          why = "tempo scaduto";
      }
      std::string noteText;
      if (!why.empty()) {
        ++failures;
        noteText = "\r" + logged(l.name) + "  [" + logged(why) + "]";
      }
      const double secs = std::chrono::duration<double>(Clock::now() - start).count();
      runLog->line("Aggiornamento file: " + logged(l.name) + " - " + hms() + " - " + std::to_string(attempts) + " - " +
                   twoDecimals(secs) + noteText);
      if (!why.empty())
        continue;
    }
    if (p.UPMAIN != p.UPLOC && l.sub.empty() &&
        !update::copyAt(mainDir.get(), l.name, locDir.get(), l.name, update::installMode(l.name))) {
      ++failures;
      if (runLog)
        runLog->line("Aggiornamento file: " + logged(l.name) + " - " + hms() + " - copia in " + p.UPLOC +
                     " non riuscita");
      else
        LOGG(p, "Copia di " + l.name + " in " + p.UPLOC + " non riuscita");
    }
  }

  if (ftpRoad) {
    runLog->line("Aggiornamento concluso" +
                 (failures ? " con " + std::to_string(failures) + " errori " : std::string(".")) + " - " + hms());
    runLog->upload(*ftp);
    events();
    ftp->CloseRemote();
  }
  if (failures == 0) {
    bool written = true;
    if (ftpRoad && p.UPMAIN != p.UPLOC)
      written = writeLic(p.UPMAIN, number) && written;
    written = writeLic(p.UPLOC, number) && written;
    if (!written)
      failures = 1;
  }
  if (failures > 0) {
    const std::string text =
        "Aggiornamento concluso con " + std::to_string(failures) + " errori:\r\rContattare il centro di assistenza.";
    status(text);
    return {text, false};
  }
  LOGG(p, p.UPLIC + " [" + p.UPPC + ":" + p.UPUTENTE + "] - OK");
  if (ftpRoad) {
    // A package left behind is only offered again, never installed twice;
    // one that cannot be erased is refused next time by the number.
    for (const std::string &name : {package, package + ".sig"})
      if (::unlinkat(tmpDir.get(), name.c_str(), 0) != 0)
        LOGG(p, "Impossibile cancellare " + p.UPTMP + name);
  }
  const std::string text = "Aggiornamento ricevuto regolarmente.\r\rRiavviare il programma per terminare il processo.";
  status(text);
  return {text, true};
}

} // namespace vdz::vodrik
