// vudadoze-mkdata FOLDER [--demo] [--program-dir DIR] [--admin-password PW]
//                 [--owner NAME] [--operator NAME:LEVEL:PASSWORD]...
// Creates a data folder laid out as an installation lays it out, and the
// program folder's own rovu.ini pointing at it (by default the folder of
// this program, which is also the folder of vudadoze). --admin-password
// writes the program folder's installation settings (owner name and the
// administrator's password hash); --operator adds a row to the operator
// table (level M manager or C department head).
#include "platform/fsutil.h"
#include "shell/services/Globals.h"
#include "shell/session/Password.h"
#include "tools/mkdata/DataFolder.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string executableFolder() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0)
    return {};
  std::string p(buf, size_t(n));
  return p.substr(0, p.rfind('/') + 1);
}

int usage() {
  std::fprintf(stderr, "Uso: vudadoze-mkdata CARTELLA [--demo] [--program-dir CARTELLA_PROGRAMMA]\n"
                       "                      [--admin-password PASSWORD] [--owner NOME]\n"
                       "                      [--operator NOME:LIVELLO:PASSWORD]...\n"
                       "LIVELLO: M (manager) o C (caporeparto).\n");
  return 2;
}

struct OperatorArg {
  std::string name, level, password;
};

// NAME:LEVEL:PASSWORD; the password may itself hold ":".
std::optional<OperatorArg> parseOperator(const std::string &a) {
  const size_t first = a.find(':');
  const size_t second = first == std::string::npos ? first : a.find(':', first + 1);
  if (second == std::string::npos)
    return std::nullopt;
  return OperatorArg{a.substr(0, first), a.substr(first + 1, second - first - 1), a.substr(second + 1)};
}

} // namespace

int main(int argc, char **argv) {
  vdz::mkdata::DataFolderOptions opt;
  opt.programFolder = executableFolder();
  std::optional<std::string> adminPassword;
  std::string owner = vdz::mkdata::kDemoOwner;
  std::vector<OperatorArg> operators;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--demo") {
      opt.demo = true;
    } else if (a == "--program-dir" && i + 1 < argc) {
      opt.programFolder = argv[++i];
    } else if (a == "--admin-password" && i + 1 < argc) {
      adminPassword = argv[++i];
    } else if (a == "--owner" && i + 1 < argc) {
      owner = argv[++i];
    } else if (a == "--operator" && i + 1 < argc) {
      const auto op = parseOperator(argv[++i]);
      if (!op)
        return usage();
      operators.push_back(*op);
    } else if (!a.empty() && a[0] != '-' && opt.dataFolder.empty()) {
      opt.dataFolder = a;
    } else {
      return usage();
    }
  }
  if (opt.dataFolder.empty())
    return usage();
  if (adminPassword && opt.programFolder.empty()) {
    std::fprintf(stderr, "Cartella del programma sconosciuta: indicare --program-dir\n");
    return 2;
  }
  if (opt.dataFolder[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd))
      opt.dataFolder = std::string(cwd) + "/" + opt.dataFolder;
  }
  const std::string err = vdz::mkdata::createDataFolder(
      opt, [](const std::string &step) { std::printf("%s\n", step.c_str()); });
  if (!err.empty()) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }

  if (adminPassword) {
    const std::string e = vdz::writeInstallSettings(opt.programFolder, owner, *adminPassword);
    if (!e.empty()) {
      std::fprintf(stderr, "%s\n", e.c_str());
      return 1;
    }
  }
  vdz::setDataFolder(vdz::G(), vdz::fsutil::asFolder(opt.dataFolder));
  for (const OperatorArg &op : operators) {
    const std::string e = vdz::addOperator(op.name, op.level, op.password);
    if (!e.empty()) {
      std::fprintf(stderr, "Operatore %s: %s\n", op.name.c_str(), e.c_str());
      return 1;
    }
  }

  std::printf("Cartella dati pronta: %s\n", opt.dataFolder.c_str());
  if (opt.demo) {
    std::printf("Accesso dimostrativo (operatore / password):\n");
    if (!adminPassword && !opt.programFolder.empty())
      std::printf("  %s / %s\n", vdz::mkdata::kDemoAdmin.name, vdz::mkdata::kDemoAdmin.password);
    for (const auto &op : vdz::mkdata::kDemoOperators)
      std::printf("  %s / %s (livello %s)\n", op.name, op.password, op.level);
  }
  return 0;
}
