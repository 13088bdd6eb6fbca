// vudadoze-mkdata FOLDER [--demo] [--program-dir DIR]
// Creates a data folder laid out as an installation lays it out, and the
// program folder's own rovu.ini pointing at it (by default the folder of
// this program, which is also the folder of vudadoze).
#include "tables/DataFolder.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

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
  std::fprintf(stderr, "Uso: vudadoze-mkdata CARTELLA [--demo] [--program-dir CARTELLA_PROGRAMMA]\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  vdz::tables::DataFolderOptions opt;
  opt.programFolder = executableFolder();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--demo")
      opt.demo = true;
    else if (a == "--program-dir" && i + 1 < argc)
      opt.programFolder = argv[++i];
    else if (!a.empty() && a[0] != '-' && opt.dataFolder.empty())
      opt.dataFolder = a;
    else
      return usage();
  }
  if (opt.dataFolder.empty())
    return usage();
  if (opt.dataFolder[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd))
      opt.dataFolder = std::string(cwd) + "/" + opt.dataFolder;
  }
  const std::string err = vdz::tables::createDataFolder(
      opt, [](const std::string &step) { std::printf("%s\n", step.c_str()); });
  if (!err.empty()) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  std::printf("Cartella dati pronta: %s\n", opt.dataFolder.c_str());
  return 0;
}
