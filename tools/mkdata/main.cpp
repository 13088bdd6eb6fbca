// vudadoze-mkdata FOLDER [--demo] [--program-dir DIR] [--owner NAME]
//                 [--admin-password PW | --admin-password-stdin | --admin-password-env VAR]
//                 [--operator NAME:LEVEL:PASSWORD | --operator-stdin NAME:LEVEL
//                  | --operator-env NAME:LEVEL:VAR]...
// Creates a data folder laid out as an installation lays it out, and the
// program folder's own rovu.ini pointing at it (by default the folder of
// this program, which is also the folder of vudadoze). An administrator
// password writes the program folder's installation settings (owner name,
// the administrator's password hash, the update server's account; readable
// by their owner only); an operator adds a row to the operator table (level
// M manager or C department head).
//
// A password on the command line is visible to the other users of the
// computer while the program runs (ps): the -stdin forms read it from a line
// of standard input (one line per such option, in their order), the -env
// forms from an environment variable.
#include "platform/fsutil.h"
#include "shell/services/Globals.h"
#include "shell/session/Password.h"
#include "tools/mkdata/DataFolder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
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
  std::fprintf(stderr,
               "Uso: vudadoze-mkdata CARTELLA [--demo] [--program-dir CARTELLA_PROGRAMMA] [--owner NOME]\n"
               "       [--admin-password PASSWORD | --admin-password-stdin | --admin-password-env VARIABILE]\n"
               "       [--operator NOME:LIVELLO:PASSWORD | --operator-stdin NOME:LIVELLO\n"
               "        | --operator-env NOME:LIVELLO:VARIABILE]...\n"
               "LIVELLO: M (manager) o C (caporeparto).\n"
               "Una password scritta sulla riga di comando e' visibile agli altri utenti del computer:\n"
               "le forme -stdin la leggono da una riga dello standard input (una riga per opzione,\n"
               "nell'ordine), le forme -env da una variabile d'ambiente.\n");
  return 2;
}

struct OperatorArg {
  std::string name, level, password;
};

// Where a password comes from: the argument itself, a line of standard
// input, or an environment variable.
enum class Source { Argument, Stdin, Env };

// A password from standard input or the environment; nothing when there is
// none, said on standard error.
std::optional<std::string> secret(Source from, const std::string &value, const std::string &what) {
  if (from == Source::Argument)
    return value;
  if (from == Source::Env) {
    const char *v = std::getenv(value.c_str());
    if (v && *v)
      return std::string(v);
    std::fprintf(stderr, "Password di %s mancante: variabile d'ambiente %s non impostata\n", what.c_str(),
                 value.c_str());
    return std::nullopt;
  }
  std::string line;
  if (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (!line.empty())
      return line;
  }
  std::fprintf(stderr, "Password di %s mancante sullo standard input\n", what.c_str());
  return std::nullopt;
}

// NAME:LEVEL:PASSWORD (the password may itself hold ":"), or NAME:LEVEL and
// the password from `from`; for Env the third part names the variable.
std::optional<OperatorArg> parseOperator(const std::string &a, Source from) {
  const size_t first = a.find(':');
  const size_t second = first == std::string::npos ? first : a.find(':', first + 1);
  if (first == std::string::npos || (from == Source::Stdin) != (second == std::string::npos))
    return std::nullopt;
  OperatorArg op{a.substr(0, first), a.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1),
                 ""};
  const auto password = secret(from, from == Source::Stdin ? "" : a.substr(second + 1), "'" + op.name + "'");
  if (!password)
    return std::nullopt;
  op.password = *password;
  return op;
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
    } else if (a == "--admin-password" || a == "--admin-password-stdin" || a == "--admin-password-env") {
      const Source from = a == "--admin-password" ? Source::Argument
                          : a == "--admin-password-env" ? Source::Env : Source::Stdin;
      if (from != Source::Stdin && i + 1 >= argc)
        return usage();
      adminPassword = secret(from, from == Source::Stdin ? "" : argv[++i], "amministratore");
      if (!adminPassword)
        return 2;
    } else if (a == "--owner" && i + 1 < argc) {
      owner = argv[++i];
    } else if ((a == "--operator" || a == "--operator-stdin" || a == "--operator-env") && i + 1 < argc) {
      const Source from = a == "--operator" ? Source::Argument : a == "--operator-env" ? Source::Env : Source::Stdin;
      const auto op = parseOperator(argv[++i], from);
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
    const std::string e = vdz::mkdata::createInstallSettings(opt.programFolder, owner, *adminPassword);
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
