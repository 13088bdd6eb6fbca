#pragma once
// Where updates come from: the update server's address and account, the key
// packages are signed with, and the updater's wait windows. Defaults live in
// the installation settings (install.cfg in the program folder); "ftpar.ini"
// in the data folder may replace the address and the account. A number of
// these settings that is not taken is told through `report`, in rovu.log
// when it is empty (see installNumber).
#include "shell/services/InstallSettings.h"

#include <cstdint>
#include <string>

namespace vdz::update {

struct FtpParams {
  std::string server;
  int port = 21;
  std::string user;
  std::string password;
  std::string refusal; // why no connection may be made; empty when it may
};

// The update server's endpoint and account: install.cfg's "FTPUPDSRV",
// "FTPUPDUSR", "FTPUPDPSW", each replaced by a non-empty trimmed
// "ip"/"usr"/"psw" of [ftp] in `dirmain` + "ftpar.ini" ("host:port" where a
// port is given). install.cfg's account goes only to install.cfg's own
// server: when "ip" names another host or port, only ftpar.ini's own
// account is used, and without its "usr" `refusal` says why nothing may be
// sent there. Something other than a file at ftpar.ini's name (a pipe, a
// folder) is refused too. The ports of FTPUPDSRV and of "ip" are read as
// every port of the installation settings (see ftpPortSetting): one not
// taken gives 21, told through `report` with the file and key it is in.
FtpParams SETPFTP(const std::string &dirmain, const std::string &dirprog, const SettingReport &report = {});

// The Ed25519 public key packages are checked with (base64 of its 32 raw
// bytes), empty when the installation has none.
std::string publicKey(const std::string &dirprog);

// The largest file a download may bring, in bytes: install.cfg's
// "UPDMAXMB" in MiB (1 to 65536), 512 when it is not set or not taken. A
// larger file is refused before it fills the disk.
std::int64_t maxDownload(const std::string &dirprog, const SettingReport &report = {});

// The updater's waits, in milliseconds: install.cfg's "UPDCONNWINDOW",
// "UPDCONNWAIT", "UPDFILEWINDOW" and "UPDFILEWAIT", each 1 up to an hour
// (a window) or a minute (a pause), else the default below.
struct Timings {
  int connectWindow = 5000; // connection attempts before asking again
  int connectWait = 500;    // between two connection attempts
  int fileWindow = 10000;   // download attempts of one file
  int fileWait = 1000;      // between two download attempts
};
Timings timings(const std::string &dirprog, const SettingReport &report = {});

} // namespace vdz::update
