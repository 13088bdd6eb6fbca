#pragma once
// The main program's side of program updates: the download of the next
// update package, the check at start that hands over to the updater, and the
// upload of logs and settings for the maker's support.
#include <functional>
#include <string>
#include <vector>

namespace vdz::update {

// The caption of the update offer and of the download's error list.
inline constexpr const char *kUpdateCaption = "Aggiornamento Vudadoze";

// What a download brought: the names of the packages fetched and verified
// (at most one), and why it failed ("" when nothing went wrong; every reason
// is also in rovu.log).
struct Downloaded {
  std::vector<std::string> packages;
  std::string failure;
};

// Fetches the next signed update package above the shared "Lic" into the
// data folder's "tmp/" (emptied first), and a newer signed updater from the
// package's folder. A server that cannot be reached, refuses the login or
// whose package folder cannot be listed is only logged; transfer and check
// failures are also shown in one "ATTENZIONE !!!" box. Every transfer is
// bounded by transferBound.
Downloaded fetchUpdate(const std::string &mode);
// The packages of fetchUpdate: empty when the server cannot be reached or
// nothing qualifies.
std::vector<std::string> DOWNZEV(const std::string &mode);

// What the check at start needs of the program around it.
struct CheckServices {
  // The operator's answer to the update offer.
  std::function<bool(const std::string &text)> confirm;
  // Removes this workstation's session row before the program ends.
  std::function<void()> endSession;
  // Lets the windows repaint between file copies.
  std::function<void()> processEvents;
  // The download; DOWNZEV when empty.
  std::function<std::vector<std::string>()> download;
  // Told the reason of every failure of the check, after it was logged (the
  // check at start itself stays silent about them).
  std::function<void(const std::string &why)> failed;
};

// The updater's argument: the eight fields joined by "*"; empty when a field
// holds "*" (the updater could not split it back).
std::string PARUPG(const std::vector<std::string> &fields);

// Once at start: TRUE lets the start go on; FALSE when the updater was
// started and the program must end.
bool UPGD(const CheckServices &services);

// Sends the program folder's and the data folder's "*.log" and "*.ini"
// (secrets masked) to the maker's server. TRUE when connected and every
// program-folder file went through.
bool UPLZEV();
// Sends one data-exchange file to the exchange folder of the server.
bool UPLZEV(const std::string &folder, const std::string &file);

} // namespace vdz::update
