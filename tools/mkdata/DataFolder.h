#pragma once
// Lays out a data folder the way an installation does: the archive folder
// with every table file and its index bag, the session table, the shared
// "rovu.ini", an empty "term.ini", the photo folder, and the program
// folder's own "rovu.ini" pointing at the data folder. Optionally fills a
// small demonstration data set, with operators who can log in and, in the
// program folder, installation settings with an administrator password.
#include <functional>
#include <string>

namespace vdz::tables {
struct TableDecl;
}

namespace vdz::mkdata {

struct DataFolderOptions {
  std::string dataFolder;    // DIRMAIN
  std::string programFolder; // DIRPROG: receives the local "rovu.ini"; empty = none
  bool demo = false;
  // PBKDF2 iterations of the demonstration passwords; a count other than the
  // default is also written to the shared "rovu.ini" for the operators.
  int passwordIterations = 200000;
};

// The demonstration's credentials, printed by the data-folder creator.
struct DemoLogin {
  const char *name, *level, *password;
};
inline constexpr DemoLogin kDemoAdmin{"amministratore", "Z", "admin"};
inline constexpr DemoLogin kDemoOperators[] = {{"ROSSI", "M", "rossi"}, {"BIANCHI", "C", "bianchi"}};
inline constexpr const char *kDemoOwner = "Demo";

// Returns an empty text on success, else what failed (in Italian).
// Refuses to overwrite a folder that already holds tables.
[[nodiscard]] std::string createDataFolder(const DataFolderOptions &options,
                                           const std::function<void(const std::string &step)> &progress = {});

// The installation settings of a new installation in `programFolder`: the
// owner, the administrator's password hash, and the maker's update server
// and account (which only this creator knows). "" on success, else what
// failed (in Italian).
[[nodiscard]] std::string createInstallSettings(const std::string &programFolder, const std::string &owner,
                                                const std::string &adminPassword, int iterations = 200000);

// Creates one table file with its bag and every order, replacing nothing.
[[nodiscard]] std::string createTableFiles(const std::string &folder, const tables::TableDecl &decl);

} // namespace vdz::mkdata
