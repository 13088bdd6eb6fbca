#include "maintenance/Maintenance.h"

#include "maintenance/Files.h"

#include "acquisition/AcquisitionRun.h"
#include "acquisition/FtpTerminal.h"
#include "acquisition/TerminalLink.h"
#include "acquisition/Terminals.h"
#include "platform/clock.h"
#include "platform/fsutil.h"
#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "shell/services/Progress.h"
#include "shell/services/QlHelpers.h"
#include "shell/session/Token.h"
#include "tables/TableServer.h"
#include "platform/reasons.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vdz {

namespace {

constexpr std::chrono::milliseconds kSocketTimeout{5000};

// Regular files of `folder` whose names match "prefix*suffix" without regard
// to case.
std::vector<std::string> filesLike(const std::string &folder, std::string_view prefix, std::string_view suffix) {
  std::vector<std::string> out;
  DIR *d = ::opendir(folder.c_str());
  if (!d)
    return out;
  while (dirent *e = ::readdir(d)) {
    const std::string name = e->d_name;
    const std::string low = Lower(name);
    if (low.size() < prefix.size() + suffix.size() || low.compare(0, prefix.size(), prefix) != 0 ||
        low.compare(low.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    if (e->d_type == DT_DIR)
      continue;
    out.push_back(name);
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// The acquisition token held by a live process: the deletions would pull
// files and records from under its reading. Answers the stored token then.
std::string acquisitionRunning() {
  const std::vector<std::string> v = RWVALINI(false, true, {IniEntry(ini::kTotLo), IniEntry(ini::kTotLoOwn)});
  if (v.size() != 2 || Left(v[0], 1) != totlo::kAcquisition)
    return {};
  const size_t blank = v[1].find(' ');
  if (blank != std::string::npos && AllTrim(v[1].substr(blank + 1)) == v[0] &&
      outside::ownerGone(v[1].substr(0, blank)))
    return {}; // left by a process that is gone
  return v[0];
}

// An empty regular file: nothing of it is left to import.
bool emptyFile(const std::string &path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

// The files whose marker is still beside them hold punches not yet stored:
// they are kept and named. An empty one holds none, and goes before its
// marker (a marker left alone by a stop in between names no file, which the
// next acquisition drops).
void deleteAcquisitionFiles(MaintenanceOutcome &out) {
  auto win = NewPROGWIN();
  win->Show();
  win->SetCaption("Manutenzione");
  win->SetMessage("Eliminazione files temporanei in corso...");
  for (const std::string &name : filesLike(G().DIRMAIN, "term", ".txt")) {
    const std::string marker = G().DIRMAIN + acquisitionMarker(name);
    if (maint::isFile(marker)) {
      if (!emptyFile(G().DIRMAIN + name)) {
        out.keptFiles.push_back(name);
        LOGG("e", "Manutenzione: " + name + " non eliminato, contiene timbrature non ancora importate");
        continue;
      }
      const std::string problem = maint::removeFile(G().DIRMAIN + name);
      const std::string markerProblem = problem.empty() ? maint::removeFile(marker) : std::string();
      if (!problem.empty() || !markerProblem.empty())
        LOGG("e", "Manutenzione: impossibile eliminare il file vuoto " + name + " o il suo contrassegno: " +
                      problem + markerProblem);
      else
        out.emptyFiles.push_back(name);
      continue;
    }
    if (!fsutil::removeFile(G().DIRMAIN + name))
      LOGG("e", "Manutenzione: impossibile eliminare " + name + ": " + systemReason(errno));
    (void)QL_APPEXECWHILEEVENT(); // its answer means nothing
  }
}

// A new file of the data folder under a name nobody can foresee, so that
// nothing planted there beforehand is written; `path` gets its name.
bool writeNew(const std::string &prefix, std::string_view data, std::string &path) {
  fsutil::UniqueFd fd = fsutil::createTemp(prefix, path);
  if (!fd)
    return false;
  const bool ok = fsutil::writeAll(fd.get(), data);
  return ::close(fd.release()) == 0 && ok;
}

// `text`, and the reason after it when there is one.
std::string withReason(const std::string &text, const std::string &why) {
  return why.empty() ? text : text + ": " + why;
}

// Sends the date and time to an FTP terminal; answers what went wrong, ""
// when nothing did. A failure is told with the client's reason and logged,
// as a socket terminal lost on the way is: without it, a refused file, a
// full disk and an upload never confirmed all read alike.
std::string ftpTerminal(const DEFTERM &term, PROGWIN &win, const std::weak_ptr<QlFtpOwner> &owner) {
  win.SetMessage("Aggiornamento data e ora in corso...");
  QL_FTP ftp(owner, std::string(ftpterm::kAgent));
  ftp.AccessType(0);
  ftp.session().setTimeouts(ftpTerminalBound());
  if (!ftp.ConnectRemote(ftpTerminalHost(term), ftpTerminalUser(), term.login(), ftpTerminalPort()) ||
      !ftp.Connected()) {
    const std::string why = ftp.ErrorMsg();
    LOGG("e", "Manutenzione: " + withReason("Connessione fallita con il terminale " + term.name(), why));
    return withReason("Connessione fallita", why);
  }
  const std::string name = dateTimeFileName();
  std::string local;
  std::string why;
  const bool written = writeNew(G().DIRMAIN + "." + name, kDateTimeContent, local);
  if (!written)
    why = "impossibile creare il file " + name + " in " + G().DIRMAIN + ": " + std::strerror(errno);
  const bool sent = written && ftp.PutFile(local, name);
  if (written && !sent)
    why = ftp.ErrorMsg();
  std::string error;
  if (!sent) {
    LOGG("e", "Manutenzione: " + withReason("Data e ora non aggiornate sul terminale " + term.name(), why));
    error = "\r" + (why.empty() ? std::string("Data e ora non aggiornate !") : "Data e ora non aggiornate: " + why);
  }
  ftp.CloseRemote();
  if (!local.empty() && !fsutil::removeFile(local))
    LOGG("e", "Manutenzione: impossibile eliminare " + local + ": " + systemReason(errno));
  return error;
}

// What a terminal lost now leaves undone, as the closing warning names it.
constexpr std::string_view kPurgeUndone = "eliminazione dei vecchi record non confermata";
constexpr std::string_view kDateAndTimeUndone = "data e ora non aggiornate";
constexpr std::string_view kTimeUndone = "ora non aggiornata";

struct Undone {
  bool purge = false;
  std::string_view dateTime; // empty once nothing of it is left, or when it was not asked

  std::string text() const {
    std::string t = purge ? std::string(kPurgeUndone) : std::string();
    if (!dateTime.empty())
      t += (t.empty() ? "" : ", ") + std::string(dateTime);
    return t;
  }
};

// The warning's line of a terminal lost at `command`, also logged.
std::string lostAt(const TerminalLink &link, const DEFTERM &term, const std::string &command, const Undone &undone) {
  const std::string text = brokenReplyText(link.broken(), term.name(), command) + ": " + undone.text();
  LOGG("e", "Manutenzione: " + text);
  return "\r" + text;
}

// Logs in to a socket terminal and does its jobs; answers what went wrong,
// "" when nothing did. A reply that did not come whole takes the link down:
// nothing more is sent, and what was left undone is told and logged. A
// purge left undone would otherwise show only weeks later, as a terminal
// short of memory.
std::string socketJobs(TerminalLink &link, const DEFTERM &term, Undone undone, PROGWIN &win) {
  const TermReply login = link.request("LI" + term.login());
  if (link.down())
    return lostAt(link, term, "LI", undone);
  if (login.status() == "D")
    return "Accesso negato.";
  if (login.status() != "A")
    return "Errore: " + login.status();
  if (undone.purge) {
    win.SetMessage("Eliminazione vecchi records in corso...");
    // What the terminal answers to the purge tells nothing to report; no
    // whole answer at all is a lost connection.
    [[maybe_unused]] const TermReply purged = link.request("RO");
    if (link.down())
      return lostAt(link, term, "RO", undone);
    undone.purge = false;
  }
  if (undone.dateTime.empty())
    return {};
  win.SetMessage("Aggiornamento data e ora in corso...");
  std::string error;
  const TermReply date = link.request(dateCommand());
  if (link.down())
    return lostAt(link, term, "IS\"DATE\"", undone);
  if (!date.accepted())
    error += "\rData non aggiornata !";
  undone.dateTime = kTimeUndone;
  const TermReply time = link.request(timeCommand());
  if (link.down())
    return error + lostAt(link, term, "IS\"TIME\"", undone);
  if (!time.accepted())
    error += "\rOra non aggiornata !";
  return error;
}

std::string socketTerminal(const DEFTERM &term, bool purge, bool dateTime, PROGWIN &win) {
  TerminalLink link(term, {kSocketTimeout, {}});
  if (!link.connect())
    return "Connessione fallita";
  const std::string error = socketJobs(link, term, {purge, dateTime ? kDateAndTimeUndone : ""}, win);
  link.logout();
  return error;
}

} // namespace

std::string dateTimeFileName() {
  const clock::DateTime t = clock::now();
  return "DATETIME" + t.date.dtos() + StrZero(t.hour, 2) + StrZero(t.minute, 2) + StrZero(t.second, 2) + ".txt";
}

std::string dateCommand() {
  const Date d = clock::today();
  return "IS\"DATE\"00" + StrZero(d.day(), 2) + "-" + StrZero(d.month(), 2) + "-20" + StrZero(d.year() % 100, 2);
}

std::string timeCommand() {
  const clock::DateTime t = clock::now();
  return "IS\"TIME\"00" + StrZero(t.hour, 2) + ":" + StrZero(t.minute, 2) + ":" + StrZero(t.second, 2);
}

MaintenanceOutcome runMaintenance(const MaintenanceChoice &c, outside::Owner owner,
                                  std::weak_ptr<QlFtpOwner> ftpOwner) {
  MaintenanceOutcome out;
  const std::vector<DEFTERM> terms = GTERM();
  if (c.LINDICI)
    out.reindex = CREAINDICI();
  bool deleteRecords = c.LDELREC;
  if (c.LDELEXP || c.LDELREC) {
    if (const std::string holder = acquisitionRunning(); !holder.empty()) {
      outside::Warning(owner, TOTLOREFUSAL(holder));
      out.deletionsRefused = true;
      deleteRecords = false;
    } else if (c.LDELEXP) {
      deleteAcquisitionFiles(out);
    }
  }
  if (deleteRecords || c.LTIMES) {
    auto win = NewPROGWIN();
    win->Show();
    for (size_t i = 0; i < terms.size(); ++i) {
      const DEFTERM &term = terms[i];
      const std::string n = std::to_string(i + 1);
      win->SetCaption("Manutenzione terminale " + n);
      if (Val(term.kind()) != 0)
        continue; // a serial port
      std::string error;
      if (term.kind() == "F") {
        if (!c.LTIMES)
          continue;
        error = ftpTerminal(term, *win, ftpOwner);
      } else if (deleteRecords || c.LTIMES) {
        error = socketTerminal(term, deleteRecords, c.LTIMES, *win);
      }
      if (!error.empty())
        out.errors.push_back("- Terminale " + n + ":\r" + error);
      (void)QL_APPEXECWHILEEVENT(); // its answer means nothing
    }
  }
  if (!out.errors.empty() || !out.keptFiles.empty() || !out.emptyFiles.empty()) {
    std::string text(kMaintenanceEnd);
    for (const std::string &name : out.emptyFiles)
      text += "\r- File " + name + " di una scansione interrotta eliminato: era vuoto";
    for (const std::string &name : out.keptFiles)
      text += "\r- File " + name + " non eliminato: contiene timbrature di una scansione interrotta, "
                                   "importate dalla prossima acquisizione";
    for (const std::string &line : out.errors)
      text += "\r" + line;
    outside::Warning(owner, text);
  }
  return out;
}

std::vector<std::string> DELEXP() {
  std::vector<std::string> kept;
  for (const std::string &name : filesLike(G().DIREXP, "", ""))
    if (!fsutil::removeFile(G().DIREXP + name))
      kept.push_back(name);
  return kept;
}

std::string CLENDOC(tables::TableServer &table, size_t width) {
  table.goBottom();
  if (AllTrim(table.get("NUMDOC")).empty())
    return PadL("0", width);
  for (; !table.bof() && !table.eof(); table.skip(-1)) {
    const std::string n = table.get("NUMDOC");
    if (n == PadL(AllTrim(n), width))
      return n;
  }
  return PadL("0", width);
}

} // namespace vdz
