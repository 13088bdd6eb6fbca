/*
 * Sends the program's logs and settings, or one data file, to the server by FTP. Both UPLZEV
 * overloads read the parameters with SETPFTP, stop on its refusal, connect with the transfer
 * bound, and close the connection at the end. The log upload takes the .log and .ini regular files
 * of the program folder, and of the data folder when it differs. It sends each one from memory
 * with its secrets masked, under a prefix of installation, workstation and operator. The other
 * overload sends one file unmasked to /scapal01 and reports the outcome in a box.
 */
#include "updater/UpdateSettings.h"
#include "updater/Updates.h"

#include "platform/fsutil.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/ftp/QL_FTP.h"
#include "shell/ftp/TransferBound.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "shell/session/Session.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <sys/stat.h>

namespace vdz::update {
namespace {

constexpr const char *kExchangeCaption = "Scambio dati ZEV";

// The cast to unsigned char keeps bytes above 127 valid for std::tolower.
std::string lower(std::string s) {
  for (char &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The regular files of the open folder `folder` whose name ends in `ext`
// whatever its case, by name. A link is never taken: one in the data folder
// could lead to the installation settings or to another user's private file.
std::vector<std::string> filesEndingIn(int folder, const std::string &path, const std::string &ext) {
  std::vector<std::string> names;
  std::vector<fsutil::FolderEntry> entries;
  if (!fsutil::listFolder(folder, entries))
    LOGG("e", "Impossibile leggere " + path);
  for (const auto &e : entries) {
    // The name must be longer than the extension, so a file named just ".log" is skipped. The
    // match ignores case: "ERR.LOG" matches ".log".
    if (e.name.size() <= ext.size() || !lower(e.name).ends_with(ext))
      continue;
    // Folders and other kinds are skipped silently; only links are logged.
    if (S_ISREG(e.mode))
      names.push_back(e.name);
    else if (S_ISLNK(e.mode))
      LOGG("e", "Non inviato " + path + e.name + ": è un collegamento simbolico");
  }
  // Sorting by name gives a fixed upload order.
  std::sort(names.begin(), names.end());
  return names;
}

// The text of a settings file with its secrets masked: the account of
// "ftpar.ini" and the login field of every terminal line of "term.ini".
std::string masked(const std::string &name, const std::string &text) {
  // The name is compared lowercased, so "FTPAR.INI" is masked too. Any other file goes unchanged.
  const std::string file = lower(name);
  if (file != "ftpar.ini" && file != "term.ini")
    return text;
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    // getline drops only '\n'. A trailing '\r' is taken off for parsing and put back, so CRLF
    // lines keep their ending. A last line without a newline gains one.
    const bool cr = !line.empty() && line.back() == '\r';
    if (cr)
      line.pop_back();
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) {
      const std::string key = lower(AllTrim(line.substr(0, eq)));
      std::string value = line.substr(eq + 1);
      // The key is trimmed and compared case-insensitively. A blank value stays blank, which shows
      // there is no account.
      if (file == "ftpar.ini" && (key == "psw" || key == "usr") && !AllTrim(value).empty()) {
        value = "****";
      } else if (file == "term.ini" && !key.empty() &&
                 std::all_of(key.begin(), key.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        // The value is split on every comma, empty fields included. Field 4 is masked when not
        // blank: "1=a,b,c,d,pw,f" becomes "1=a,b,c,d,****,f".
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
          const std::size_t comma = value.find(',', start);
          fields.push_back(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
          if (comma == std::string::npos)
            break;
          start = comma + 1;
        }
        if (fields.size() > 4 && !AllTrim(fields[4]).empty())
          fields[4] = "****";
        value.clear();
        for (std::size_t i = 0; i < fields.size(); ++i)
          value += (i ? "," : "") + fields[i];
      }
      // The key part, spacing included, is kept as written; only the value after '=' changes.
      line = line.substr(0, eq + 1) + value;
    }
    out += line + (cr ? "\r\n" : "\n");
  }
  return out;
}

// Sends the file `name` of the open folder `folder`, its secrets masked, as
// `remote`. The copy goes from memory: no file is written for it.
bool sendCopy(QL_FTP &ftp, int folder, const std::string &path, const std::string &name, const std::string &remote) {
  // The remote name must pass isSafeName and must not be "." or "..".
  if (!fsutil::isSafeName(remote) || remote == "." || remote == "..") {
    LOGG("e", "Invio non riuscito: nome remoto non valido per " + name);
    return false;
  }
  std::string text;
  if (!fsutil::readFileAt(folder, name, text)) {
    LOGG("e", "Invio non riuscito: impossibile leggere " + path + name);
    return false;
  }
  // Success needs PutData to succeed and Error() to stay 0.
  const bool ok = ftp.PutData(masked(name, text), remote) && ftp.Error() == 0;
  if (!ok)
    LOGG("e", "Invio di " + path + name + " non riuscito: " + ftp.ErrorMsg());
  return ok;
}

// Slashes and backslashes become underscores, so the prefix cannot name a remote folder: "A/B"
// becomes "A_B".
std::string safePart(std::string s) {
  for (char &c : s)
    if (c == '/' || c == '\\')
      c = '_';
  return s;
}

std::string upper(std::string s) {
  for (char &c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

} // namespace

// Returns true only when the program folder opened and every one of its files was sent. Failures
// in the data folder are only logged.
bool UPLZEV() {
  const Globals &g = G();
  const FtpParams p = SETPFTP(g.DIRMAIN, g.DIRPROG);
  if (!p.refusal.empty()) {
    LOGG("e", "Registri non inviati: " + p.refusal);
    return false;
  }
  QL_FTP ftp({});
  // The update's bound: a server that takes the logs too slowly cannot hold
  // the program.
  ftp.session().setTimeouts(transferBound(g.DIRPROG));
  if (!ftp.ConnectRemote(p.server, p.user, p.password, p.port))
    return false;
  // When the folder cannot be entered, the failure is logged and the upload goes on into the
  // current remote folder.
  if (!ftp.SetCurDir("/fba7037"))
    LOGG("e", "Cartella /fba7037 non raggiungibile sul server");
  // For installation "X", workstation "PC1 " and operator "op", the prefix is "X_PC1_OP". A log
  // "a.log" then goes as "X_PC1_OP_a.log".
  const std::string prefix =
      safePart(g.NOMEINST + "_" + RTrim(WorkstationName()) + "_" + upper(g.NOMEOPER));
  const fsutil::UniqueFd prog = fsutil::openFolder(g.DIRPROG, true);
  bool all = static_cast<bool>(prog);
  if (!prog)
    LOGG("e", "Impossibile leggere " + g.DIRPROG);
  for (const char *ext : {".log", ".ini"})
    for (const std::string &name : filesEndingIn(prog.get(), g.DIRPROG, ext))
      all = sendCopy(ftp, prog.get(), g.DIRPROG, name, prefix + "_" + name) && all;
  // Only a separate data folder is sent. Its files get an extra "L" ("X_PC1_OP_La.log") and do not
  // change the result.
  if (g.DIRMAIN != g.DIRPROG) {
    const fsutil::UniqueFd main = fsutil::openFolder(g.DIRMAIN, true);
    for (const char *ext : {".log", ".ini"})
      for (const std::string &name : filesEndingIn(main.get(), g.DIRMAIN, ext))
        if (!sendCopy(ftp, main.get(), g.DIRMAIN, name, prefix + "_L" + name))
          LOGG("e", "File della cartella dati non inviato: " + name);
  }
  ftp.CloseRemote();
  return all;
}

bool UPLZEV(const std::string &folder, const std::string &file) {
  const Globals &g = G();
  const FtpParams p = SETPFTP(g.DIRMAIN, g.DIRPROG);
  if (!p.refusal.empty()) {
    LOGG("e", "Dati non inviati: " + p.refusal);
    const outside::ScopedBoxStyle style(kExchangeCaption, outside::BoxIcon::Warning);
    // Unlike the log upload, a refusal here is also shown in a box.
    outside::Warning(nullptr, "ATTENZIONE\rDati non inviati: " + p.refusal);
    return false;
  }
  QL_FTP ftp({});
  ftp.session().setTimeouts(transferBound(g.DIRPROG)); // as the logs' upload
  if (!ftp.ConnectRemote(p.server, p.user, p.password, p.port))
    return false;
  // Read as the logs are: a regular file, never through a link.
  const fsutil::UniqueFd dir = fsutil::openFolder(fsutil::asFolder(folder), true);
  std::string data;
  // The chain stops at the first failed step. The name is checked before the file is read, and the
  // file goes under its own name.
  const bool ok = ftp.SetCurDir("/scapal01") && fsutil::isSafeName(file) && dir &&
                  fsutil::readFileAt(dir.get(), file, data) && ftp.PutData(data, file) && ftp.Error() == 0;
  if (ok) {
    const outside::ScopedBoxStyle style(kExchangeCaption, outside::BoxIcon::Information);
    outside::Warning(nullptr, "Dati inviati correttamente al sistema di scambio");
  } else if (ftp.Error() != 0 && !ftp.ErrorMsg().empty()) {
    const outside::ScopedBoxStyle style(kExchangeCaption, outside::BoxIcon::Warning);
    outside::Warning(nullptr, "ATTENZIONE\r" + ftp.ErrorMsg());
  }
  ftp.CloseRemote();
  return ok;
}

} // namespace vdz::update
