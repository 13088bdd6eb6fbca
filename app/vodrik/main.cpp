// vodrik, the updater: started by the main program with the eight update
// fields as its one argument, it installs the update while the main program
// is closed. "--batch ARG" runs the same without a window (the retry
// question answered No) and prints the final status.
#include "updater/UpgWindow.h"
#include "widgets/WindowBase.h"
#include "updater/Vodrik.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

int main(int argc, char *argv[]) {
  // Past a file-size limit a write fails with EFBIG and is reported and
  // cleaned up like a full disk, instead of the signal killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  const bool batch = argc >= 2 && std::strcmp(argv[1], "--batch") == 0;
  const int at = batch ? 2 : 1;
  if (argc <= at)
    return 1;
  std::error_code ec;
  const std::string working = std::filesystem::current_path(ec).string();
  const auto params = vdz::vodrik::START(argv[at], working);
  if (!params)
    return 1;
  if (batch) {
    vdz::vodrik::Face face;
    face.retry = [](const std::string &) { return false; };
    const vdz::vodrik::Result r = vdz::vodrik::UPSTART(*params, face);
    std::string text = r.status;
    for (char &c : text)
      if (c == '\r')
        c = '\n';
    std::printf("%s\n", text.c_str());
    return r.faultless ? 0 : 1;
  }
  QApplication app(argc, argv);
  vdz::keepWindowsOnScreen();
  vdz::vodrik::UPG window(*params);
  window.exec();
  return window.outcome().faultless ? 0 : 1;
}
