#pragma once
// One acquisition run: every clock terminal of term.ini is read in list
// order into a new acquisition file of the data folder ("term" + yyyymmdd +
// seconds of the day + ".txt"), each terminal and each step of the end is
// journalled in REPIN, and the file is handed to the punch import. The run
// holds REPIN's whole-table lock, which keeps two acquisitions or imports of
// any workstations apart, until just before the import, which takes it
// itself.
//
// A punch is never lost: a terminal is told to drop its records, or its
// file is deleted, only once they are on disk in the acquisition file (or,
// records that did not come whole, raw in the unreadable-records file). A
// marker beside the acquisition file stays until its punches are stored; a
// run first imports every file a stopped run left with its marker, before
// it contacts any terminal, and never reuses the name of a file that is
// there already. A file the import refuses is set aside under a name that
// says so, kept, and the run goes on to the terminals.
#include "acquisition/FtpTerminal.h"
#include "platform/outside/messages.h"
#include "shell/ftp/QL_FTP.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vdz {

namespace scan {
inline constexpr std::string_view kRoutine = "WINDOWNLOAD:GETFILE";
inline constexpr std::string_view kPrompt = "Premere [Scansione] per leggere i dati dai terminali";
inline constexpr std::string_view kReading = "Lettura dati dai terminali.....";
inline constexpr std::string_view kAlreadyRunning = "Importazione dati già avviata da un altro utente !";
inline constexpr std::string_view kNoTerminals = "Nessun terminale configurato !";
inline constexpr std::string_view kCannotCreate = "Impossibile creare il file di importazione dati !";
inline constexpr std::string_view kSavedFile = "Salvataggio file da terminali";
inline constexpr std::string_view kCopying = "Acquisizione dati dal server ......";
inline constexpr std::string_view kCopied = "Acquisizione dati dal server terminata";
// Beside an acquisition file while its run has not finished with it.
inline constexpr std::string_view kMarkerExtension = ".run";
// Begins the name of a stopped run's file that the import refused:
// "term….txt" becomes "non_importabile_term….txt", which no run imports
// and no clean-up of acquisition files deletes.
inline constexpr std::string_view kSetAsidePrefix = "non_importabile_";
} // namespace scan

// What the run needs of its window.
struct ScanHooks {
  std::string mode = "M"; // "M" manual, "A" at start-up, "P" from the punch report
  // The message list: each line goes on top.
  std::function<void(const std::string &)> ADDINFO;
  // The owner of the warning box and of the FTP client.
  outside::Owner owner = nullptr;
  std::weak_ptr<QlFtpOwner> ftpOwner;
  // Of a socket terminal's connection and of each of its replies.
  std::chrono::milliseconds socketTimeout{10000};
};

struct ScanResult {
  bool outcome = true;    // the run's flag as it ended
  std::string note;       // the latest note set
  std::string fileName;   // the acquisition file ("" when none was created)
  size_t delivered = 0;   // punch lines the terminals delivered into it
  bool imported = false;  // the import ran
  std::string importText; // what the import had to say ("" when nothing)
  // Acquisition files of stopped runs that this run imported first.
  std::vector<std::string> leftOver;
  // The last file of a stopped run whose punches could not all be stored
  // and that keeps its marker for the next run ("" when none). When the
  // disk or the folders were the trouble the run contacted no terminal.
  std::string leftOverFailed;
  // Files of stopped runs that the import refused, under the names they
  // were set aside as.
  std::vector<std::string> setAside;
  // Records of the socket terminals saved raw as unreadable.
  size_t unreadable = 0;
  // Terminals whose reading failed or broke off. What later terminals
  // deliver does not make up for them: their punches are still missing.
  size_t failedTerminals = 0;

  // Every terminal was read and everything delivered was stored.
  bool succeeded() const {
    return outcome && failedTerminals == 0 && importText.empty() && leftOverFailed.empty() && setAside.empty() &&
           unreadable == 0;
  }
  // An automatic run closes its window only after such an ending, and
  // when it had no stopped run's file to import first.
  bool clean() const { return succeeded() && leftOver.empty(); }
};

// The name of the acquisition file of a run started now: "term" + date +
// seconds of the day + ".txt", or when a file or marker of that name is in
// the data folder already the next second that is free.
std::string acquisitionFileName();

// The marker of an acquisition file ("term….run" beside "term….txt").
std::string acquisitionMarker(const std::string &fileName);

// The run (the scan button). It releases the token "5" at its end.
[[nodiscard]] ScanResult GETFILE(const ScanHooks &hooks);

} // namespace vdz
