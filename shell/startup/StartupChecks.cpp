/*
 * Runs three start-up checks: the tables of the table list, the font width files of the program
 * folder, and the error logs left by an earlier run. The first two checks only look for files, log
 * each one that is missing and gather the rest into one error box. The error check offers
 * voerror.log and the data folder's tmp logs to the operator. It appends a heading to voerror.log,
 * calls the upload and erases the logs only when the upload reports success. The tmp folder is
 * opened once, and both the listing and the erasing go through that descriptor.
 */
#include "shell/startup/StartupChecks.h"

#include "platform/clock.h"
#include "platform/fsutil.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "tables/TableList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace vdz {
namespace {

// The error_code form turns a missing or unreadable path into false instead of an exception.
bool isFile(const std::string &path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The names of the regular "*.log" files of an open folder, matched without
// regard to case; a link is not a log file.
std::vector<std::string> logFiles(int folder) {
  std::vector<std::string> out;
  std::vector<fsutil::FolderEntry> entries;
  // A negative folder or an unreadable listing yields no names.
  if (folder < 0 || !fsutil::listFolder(folder, entries))
    return out;
  for (const auto &e : entries)
    if (e.name.size() > 4 && Lower(e.name.substr(e.name.size() - 4)) == ".log" && S_ISREG(e.mode))
      out.push_back(e.name);
  return out;
}

// Appends lines to a file, Windows-1252 with CR LF, like the logs.
bool appendLines(const std::string &path, const std::vector<std::string> &lines) {
  std::string data;
  for (const std::string &l : lines)
    data += textcodec::fromUtf8(l) + "\r\n";
  // Only to a log that is there: the offer came because it was.
  fsutil::UniqueFd fd = fsutil::openFile(path, O_WRONLY | O_APPEND);
  if (!fd)
    return false;
  const bool ok = fsutil::writeAll(fd.get(), data);
  // The result of close counts as well, so an error reported only at close still fails the append.
  return ::close(fd.release()) == 0 && ok;
}

} // namespace

const std::vector<std::string> &fontFiles() {
  static const std::vector<std::string> names{"helvetica", "helveticab", "helveticabi",
                                              "helveticai", "times",      "timesb",
                                              "timesbi",    "timesi",     "courierb"};
  return names;
}

void TESTDBF(outside::Owner owner) {
  const Globals &g = G();
  std::vector<std::string> missing;
  for (const tables::DEFARCHIVIO &row : tables::FILEAPP()) {
    // An empty folder in the table list means the data folder DIRARC.
    const std::string folder = row.folder.empty() ? g.DIRARC : fsutil::asFolder(row.folder);
    // Only a missing table file goes into the box; a missing index or memo is only logged.
    if (!isFile(fsutil::resolve(folder, row.name + ".qmx"))) {
      missing.push_back(row.name);
      LOGG("e", "Mancanza file /" + row.name);
    }
    if (row.hasIndex && !isFile(fsutil::resolve(folder, row.name + ".cdx")))
      LOGG("e", "Mancanza indice /" + row.name);
    if (row.hasMemo && !isFile(fsutil::resolve(folder, row.name + ".fpt")))
      LOGG("e", "Mancanza memo /" + row.name);
  }
  if (missing.empty())
    return;
  std::string text = "RILEVATA LA MACANZA DEGLI ARCHIVI:";
  // Each name goes on its own line: a table "abc" adds "\r- ABC".
  for (const std::string &name : missing)
    text += "\r- " + Upper(name);
  text += "\rRIVOLGERSI AL SERVIZIO DI ASSISTENZA";
  outside::Error(owner, text);
}

void TESTFONT(outside::Owner owner) {
  std::vector<std::string> missing;
  for (const std::string &name : fontFiles()) {
    const std::string file = name + ".ftb";
    if (!isFile(fsutil::resolve(G().DIRPROG, file))) {
      LOGG("e", "Mancanza font " + file);
      missing.push_back(file);
    }
  }
  if (missing.empty())
    return;
  std::string text = "RILEVATA LA MACANZA DEI FONTS:";
  for (const std::string &file : missing)
    text += "\r- " + file;
  text += "\rALCUNE STAMPE POTREBBERO CAUSARE DEGLI ERRORI";
  outside::Error(owner, text);
}

void TESTERROR(outside::Owner owner, const std::function<bool()> &upload) {
  const Globals &g = G();
  const std::string voerror = fsutil::resolve(g.DIRPROG, "voerror.log");
  const bool hasVoerror = isFile(voerror);
  const std::string tmp = fsutil::resolve(g.DIRMAIN, "tmp");
  // A "tmp" that is a symbolic link leads out of the data folder: nothing
  // there is offered or erased.
  const fsutil::UniqueFd tmpDir = fsutil::openFolder(tmp);
  struct stat st {};
  // lstat is consulted only when the open failed, so that a link is logged rather than passed over
  // in silence; a tmp that is simply absent just gives no logs.
  if (!tmpDir && ::lstat(tmp.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    LOGG("e", "La cartella " + tmp + " è un collegamento simbolico e non viene usata");
  const std::vector<std::string> tmpLogs = logFiles(tmpDir.get());
  // With no error log at all, the operator is not asked.
  if (!hasVoerror && tmpLogs.empty())
    return;
  if (!outside::Conferma(owner, "Il programma ha registrato degli errori durante\r"
                                "la precedente sessione di lavoro !\r\r"
                                "Vuoi comunicarli a ZEV Murro ?"))
    return;
  if (!upload) {
    // Nothing would carry the report: the files stay for a later offer, and
    // no heading is added that would pile up at every start.
    outside::Warning(owner, kUploadNotAvailable);
    return;
  }
  if (hasVoerror) {
    const clock::DateTime now = clock::now();
    char when[32];
    // Time as hh:mm:ss; the heading's second line joins it to the build number and the date text.
    std::snprintf(when, sizeof when, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    const std::vector<std::string> lines{
        "======================= INVIO ERRORI ========================",
        "Build " + std::to_string(Globals::NUMBUILD) + " - " + now.date.text() + " - " + when,
        g.NOMEINST + " - " + RTrim(g.NOMEOPER),
        "=========================================))))))=============="};
    // A failed append is only logged; the upload still goes ahead.
    if (!appendLines(voerror, lines))
      LOGG("e", "Impossibile scrivere " + voerror);
  }
  // On failure nothing is erased, so the same offer comes back at the next start.
  if (!upload())
    return;
  if (hasVoerror && !fsutil::removeFile(voerror))
    LOGG("e", "Impossibile cancellare " + voerror);
  for (const std::string &log : tmpLogs)
    if (::unlinkat(tmpDir.get(), log.c_str(), 0) != 0)
      LOGG("e", "Impossibile cancellare " + tmp + "/" + log);
}

} // namespace vdz
