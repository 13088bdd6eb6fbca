#include "updater/Vodrik.h"

#include "updater/Signing.h"
#include "updater/UpdateFiles.h"
#include "updater/UpdateSettings.h"

#include "platform/clock.h"
#include "platform/fsutil.h"
#include "platform/profile.h"
#include "platform/xbase.h"
#include "shell/ftp/QL_FTP.h"
#include "shell/services/FileIni.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

// Control characters in logged text become blanks.
std::string printable(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127)
      c = ' ';
  return out;
}

bool appendLine(const std::string &path, std::string_view line) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << line << "\r\n";
  out.close();
  return !out.fail();
}

// A folder that exists and holds something.
bool holdsSomething(const std::string &folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && fs::directory_iterator(folder, ec) != fs::directory_iterator();
}

// An ordinary file: regular, writable by its owner, not hidden.
bool ordinaryFile(const fs::directory_entry &e) {
  const std::string name = e.path().filename().string();
  std::error_code ec;
  if (name.empty() || name[0] == '.' || !e.is_regular_file(ec))
    return false;
  const auto perms = e.status(ec).permissions();
  return !ec && (perms & fs::perms::owner_write) != fs::perms::none;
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

// The run log of an update over FTP.
class RunLog {
public:
  RunLog(const RunParams &p) : p_(p) {
    std::string user = RTrim(p.UPUTENTE);
    std::replace(user.begin(), user.end(), '/', '_');
    std::replace(user.begin(), user.end(), '\\', '_');
    const auto now = clock::now();
    name_ = user + "_" + now.date.dtos() + std::to_string(now.hour * 3600 + now.minute * 60 + now.second) + ".log";
  }
  const std::string &name() const { return name_; }

  void line(std::string_view text) {
    if (!appendLine(p_.UPTMP + name_, text))
      std::fprintf(stderr, "Impossibile scrivere %s%s\n", p_.UPTMP.c_str(), name_.c_str());
  }
  // Sends the log to the server's log folder; the local copy goes once it is
  // there.
  void upload(QL_FTP &ftp) {
    const std::string back = ftp.GetCurDir();
    const bool sent = ftp.SetCurDir("/fba7037") && ftp.PutFile(p_.UPTMP + name_, name_) && ftp.Error() == 0;
    if (!back.empty() && !ftp.SetCurDir(back))
      std::fprintf(stderr, "Cartella remota %s non ripristinata\n", back.c_str());
    if (sent) {
      std::error_code ec;
      if (!fs::remove(p_.UPTMP + name_, ec))
        std::fprintf(stderr, "Impossibile cancellare %s%s\n", p_.UPTMP.c_str(), name_.c_str());
    }
  }

private:
  const RunParams &p_;
  std::string name_;
};

std::string hms() { return clock::timeText(); }

// Connects to the update server: attempts for a window of time, then the
// question whether to go on trying.
bool OKFTPCONN(QL_FTP &ftp, const RunParams &p, const Face &face, const update::Timings &t) {
  const update::FtpParams fp = update::SETPFTP(p.UPMAIN, p.UPLOC);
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

std::vector<Line> packageLines(const std::string &path) {
  std::vector<Line> out;
  std::ifstream in(path, std::ios::binary);
  for (std::string text; std::getline(in, text);) {
    if (!text.empty() && text.back() == '\r')
      text.pop_back();
    if (AllTrim(text).empty())
      continue;
    const auto parts = SUBPAR(text, ';');
    Line l;
    l.name = parts.size() > 1 ? AllTrim(parts[1]) : AllTrim(text);
    if (parts.size() < 3) {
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
  return out;
}

unsigned newFileMode(const std::string &name) { return name.find('.') == std::string::npos ? 0755 : 0644; }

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
  const auto now = clock::now();
  // A log that cannot be written loses the line; the run goes on.
  if (!appendLine(p.UPMAIN + "upmerl.log", "[" + now.date.text() + "-" + hms() + "] - " + printable(text)))
    std::fprintf(stderr, "Impossibile scrivere %supmerl.log\n", p.UPMAIN.c_str());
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
  const update::Timings t = update::timings(p.UPLOC);

  std::vector<Line> lines;
  std::string number;
  std::string package;
  std::unique_ptr<QL_FTP> ftp;
  std::unique_ptr<RunLog> runLog;
  const auto failed = [&](const std::string &text) {
    status(text);
    return Result{text, false};
  };

  if (ftpRoad) {
    const std::string key = update::publicKey(p.UPLOC);
    if (key.empty())
      return failed("Chiave per la verifica degli aggiornamenti non impostata");
    ftp = std::make_unique<QL_FTP>(face.ftpOwner);
    ftp->setBarRestPosition(1);
    if (!OKFTPCONN(*ftp, p, face, t))
      return failed("Connessione fallita");
    runLog = std::make_unique<RunLog>(p);
    runLog->line("Login: " + clock::today().text() + " " + hms() + " - " + RTrim(p.UPPC) + " - " + RTrim(p.UPUTENTE));

    // Packages are "upp" + six digits + ".uuu" whatever the program's name:
    // the main program downloads them under that name.
    std::vector<fs::directory_entry> packages;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(p.UPTMP, ec))
      if (update::isPackageName(e.path().filename().string()))
        packages.push_back(e);
    std::sort(packages.begin(), packages.end(),
              [](const auto &a, const auto &b) { return a.path().filename() < b.path().filename(); });
    const long installed = update::licNumber(p.UPLIC);
    for (const auto &e : packages) {
      std::error_code sc;
      const std::string name = e.path().filename().string();
      if (ordinaryFile(e) && e.file_size(sc) > 0 && !sc && update::packageNumber(name) > installed) {
        package = name;
        break;
      }
    }
    if (!package.empty()) {
      number = package.substr(3, 6);
      status("Aggiornamento programma " + number + " in esecuzione.\r\rAttendere...");
      runLog->line("Aggiornamento: " + number);
      if (!update::verifyFile(p.UPTMP + package, p.UPTMP + package + ".sig", key))
        return failed("Pacchetto di aggiornamento non valido: " + package);
      lines = packageLines(p.UPTMP + package);
      if (!ftp->SetCurDir("/up077g/" + package.substr(2, 7)))
        return failed("Aggiornamento respinto dal Server FTP");
      ftp->GETDIRECTORY("*");
    }
  } else {
    number = AllTrim(profile::read(iniPath(p.UPMAIN), ini::kLic.section, ini::kLic.key));
    std::vector<fs::directory_entry> files;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(p.UPMAIN, ec)) {
      const std::string name = lower(e.path().filename().string());
      if (!ordinaryFile(e) || name == std::string(ini::kRovuIni) || name == "vodrik" || name == "vodrik.exe" ||
          name == "guses.dbf" || name == "guses.qmx" || name == "guses.cdx" || name.starts_with("vorlek") ||
          name.ends_with("log") || name.ends_with(".lck"))
        continue; // ".lck": the INI files' lock companions belong to the data folder
      files.push_back(e);
    }
    std::sort(files.begin(), files.end(),
              [](const auto &a, const auto &b) { return a.path().filename() < b.path().filename(); });
    for (const auto &e : files)
      lines.push_back({"", e.path().filename().string(), "", ""});
  }

  if (ftpRoad && package.empty()) {
    LOGG(p, p.UPLIC + " [" + p.UPPC + ":" + p.UPUTENTE + "] - nessun pacchetto");
    ftp->CloseRemote();
    status("Nessun aggiornamento da installare.");
    return {"Nessun aggiornamento da installare.", true};
  }

  int failures = 0;
  for (const Line &l : lines) {
    status("Aggiornamento programma " + number + " in esecuzione.\rcopia " + l.name + "\r\rAttendere...");
    const std::string target = p.UPMAIN + l.sub + l.name;
    if (ftpRoad) {
      const auto start = Clock::now();
      int attempts = 0;
      std::string why = l.invalid;
      if (why.empty()) {
        const std::string temp = target + ".tmp-upd";
        for (;;) {
          if (Clock::now() - start >= std::chrono::milliseconds(t.fileWindow))
            break;
          ++attempts;
          std::error_code rc;
          fs::remove(temp, rc); // a left-over of an earlier attempt
          const bool got = ftp->GETLOWLEVEL(l.name, temp) && ftp->Error() == 0;
          events();
          if (got) {
            std::error_code sc;
            const auto size = fs::file_size(temp, sc);
            // A file that arrived whole but differs is not fetched again.
            if (sc || static_cast<std::int64_t>(size) != ftp->GETSIZE(l.name))
              why = "dimensione diversa da quella sul server";
            else if (update::sha256File(temp) != l.sha)
              why = "SHA-256 diverso da quello del pacchetto";
            else if (!update::putInPlace(temp, target, newFileMode(l.name)))
              why = "impossibile sostituire il file";
            else
              why.clear();
            if (!why.empty())
              fs::remove(temp, rc); // the refused file must not stay behind
            break;
          }
          why = ftp->ErrorMsg().empty() ? "trasferimento non riuscito" : ftp->ErrorMsg();
          fs::remove(temp, rc); // a broken transfer is fetched again whole
          std::this_thread::sleep_for(std::chrono::milliseconds(t.fileWait));
        }
        if (attempts == 0 && why.empty())
          why = "tempo scaduto";
      }
      std::string noteText;
      if (!why.empty()) {
        ++failures;
        noteText = "\r" + l.name + "  [" + why + "]";
      }
      const double secs = std::chrono::duration<double>(Clock::now() - start).count();
      runLog->line("Aggiornamento file: " + l.name + " - " + hms() + " - " + std::to_string(attempts) + " - " +
                   twoDecimals(secs) + noteText);
      if (!why.empty())
        continue;
    }
    std::error_code ec;
    if (fs::is_regular_file(target, ec) && p.UPMAIN != p.UPLOC && l.sub.empty() &&
        !update::copyInPlace(target, p.UPLOC + l.name, newFileMode(l.name))) {
      ++failures;
      if (runLog)
        runLog->line("Aggiornamento file: " + l.name + " - " + hms() + " - copia in " + p.UPLOC + " non riuscita");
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
    std::error_code ec;
    // A package left behind is only offered again, never installed twice.
    fs::remove(p.UPTMP + package, ec);
    fs::remove(p.UPTMP + package + ".sig", ec);
  }
  const std::string text = "Aggiornamento ricevuto regolarmente.\r\rRiavviare il programma per terminare il processo.";
  status(text);
  return {text, true};
}

} // namespace vdz::vodrik
