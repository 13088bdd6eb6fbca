#pragma once
// Reading one FTP clock terminal: its file "TRANSACTIONS.TXT" is downloaded
// into the data folder to the end of the transfer, its lines go into the
// run's acquisition file, a raw copy of the download is kept, and only then
// is the file deleted on the terminal, provided the reading saw its end
// (the bytes listed, and no more, with nothing changed since).
#include "acquisition/TerminalExchange.h"
#include "acquisition/Terminals.h"
#include "platform/ftp/session.h"
#include "shell/ftp/QL_FTP.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace vdz {

namespace ftpterm {
inline constexpr std::string_view kAgent = "ZEV Murro FTP";
inline constexpr std::string_view kRemoteFolder = "/";
inline constexpr std::string_view kRemoteFile = "TRANSACTIONS.TXT";
inline constexpr std::string_view kDefaultUser = "qetor";
// How long after the terminal's start connection attempts go on, and the
// pause between two of them.
inline constexpr double kConnectSeconds = 5.0;
inline constexpr std::chrono::milliseconds kRetryPause{500};
} // namespace ftpterm

// The FTP login name of the clock terminals: the installation setting
// [Installazione] FTPTERMUSR of install.cfg in the program folder, "qetor"
// when it is not set. Terminal maintenance logs in with the same name.
std::string ftpTerminalUser();
// The FTP port of the clock terminals: [Installazione] FTPTermPort of
// install.cfg, 21 when it is not set (a value that is no port is logged and
// 21 is used). A port written in a terminal's host field is not used.
int ftpTerminalPort();
// The bound of the clock terminals' FTP transfers (the reading, and the
// maintenance's upload of the date and time): [Installazione]
// FTPTermLowSpeed bytes a second over FTPTermLowSpeedTime seconds of
// install.cfg, ftp::kTerminalBound unless set, read as every bound's
// figures are (boundFromSettings).
ftp::Timeouts ftpTerminalBound();
// The host of an FTP terminal: its host field before the first ":".
std::string ftpTerminalHost(const DEFTERM &term);

// Waits between two connection attempts. Tests replace it to move a fixed
// clock instead of sleeping; an empty function restores the real pause.
using FtpRetryWait = std::function<void(std::chrono::milliseconds)>;
void setFtpRetryWait(FtpRetryWait wait);

struct FtpTerminalOptions {
  // The run's message line.
  std::function<void(const std::string &)> addInfo;
  // The window that owns the FTP client (status lines, progress bar).
  std::weak_ptr<QlFtpOwner> owner;
};

// Reads FTP terminal `term` into `file`. `startSeconds` is the time of day
// (clock::seconds) the run noted as the terminal's start. `outcome` is the
// run's flag: cleared by every failure and when nothing was downloaded,
// left as it was when the lines were copied. The count is the number of
// lines copied.
[[nodiscard]] TerminalReading readFtpTerminal(const DEFTERM &term, double startSeconds, AcquisitionFile &file,
                                              bool &outcome, const FtpTerminalOptions &options);

} // namespace vdz
