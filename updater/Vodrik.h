#pragma once
// The updater's logic: its command line, its two logs, the connection to the
// update server, and the installation of an update package (from the server)
// or of the data folder's program files (to a workstation).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vdz {
struct QlFtpOwner;
}

namespace vdz::vodrik {

// The parts of `text` between the separators; empty parts between two
// separators stay, a separator at the end adds no empty part.
std::vector<std::string> SUBPAR(std::string_view text, char sep);

struct RunParams {
  std::string UPMAIN;   // data folder, ending in "/"
  std::string UPLOC;    // the workstation's program folder, ending in "/"
  std::string UPTMP;    // the data folder's "tmp/"
  std::string UPMODO;   // "2" local copy, "1" FTP, "0" FTP in the working folder
  std::string UPLIC;    // update number installed on the workstation
  std::string UPPROG;   // program name
  std::string UPPC;     // workstation name
  std::string UPUTENTE; // user
};

// Reads the eight "*"-separated fields of the updater's argument. Nothing
// when there are not eight (no log line); nothing, with a log line, when the
// data or program folder is missing or empty. Mode "0" works in
// `workingFolder`.
std::optional<RunParams> START(std::string_view argument, const std::string &workingFolder);

// One line of the updater's log "upmerl.log" in the data folder.
void LOGG(const RunParams &p, std::string_view text);

// What the update asks of its face: the status text, a chance for the
// window to repaint, the retry question, and the owner of the FTP client's
// progress bar (may be null).
struct Face {
  std::function<void(const std::string &)> status;
  std::function<void()> events;
  std::function<bool(const std::string &)> retry;
  std::shared_ptr<QlFtpOwner> ftpOwner;
};

struct Result {
  std::string status; // the last status text
  bool faultless = false;
};

// The update procedure on the road `p.UPMODO` names.
Result UPSTART(const RunParams &p, const Face &face);

} // namespace vdz::vodrik
