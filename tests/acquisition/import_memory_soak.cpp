// Peak memory and time of `vudadoze-tool import` on large files made here at
// run time: garbage lines, six-field lines that cannot be stored, a file of
// NUL bytes, a valid punch file whose punches repeat (every line looked up,
// the first copy stored) and a file of new punches only. Each import runs as
// a process of its own, whose peak resident size the kernel reports on its
// end; every one must stay within 64 MiB whatever the file's size.
// VDZ_IMPORT_MB sets the size of the text files (200 by default),
// VDZ_IMPORT_NUL_MB that of the NUL file (1024) and VDZ_IMPORT_NEW_MB that of
// the new punches (10: each new punch is saved on its own, a few thousand a
// second).
#include "support/data_folder.h"
#include "support/program_run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>

namespace {

constexpr long kLimitKiB = 64 * 1024;

size_t sizeFromEnv(const char *name, size_t fallback) {
  const char *v = std::getenv(name);
  return v && std::atol(v) > 0 ? static_cast<size_t>(std::atol(v)) : fallback;
}

// Writes `bytes` bytes of lines that `line` makes, one after another.
bool writeLines(const std::string &path, size_t bytes, const std::function<void(std::string &, size_t)> &line) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    return false;
  std::string chunk, one;
  size_t written = 0;
  for (size_t n = 0; written < bytes; ++n) {
    one.clear();
    line(one, n);
    chunk += one;
    if (chunk.size() >= (1 << 20)) {
      written += std::fwrite(chunk.data(), 1, chunk.size(), f);
      chunk.clear();
    }
  }
  written += std::fwrite(chunk.data(), 1, chunk.size(), f);
  return std::fclose(f) == 0 && written >= bytes;
}

bool appendText(const std::string &path, const std::string &text) {
  std::FILE *f = std::fopen(path.c_str(), "ab");
  const bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return f && std::fclose(f) == 0 && ok;
}

// A punch of one of the demonstration employees, all distinct: five badges
// a second apart over as many days as the size needs.
void validPunch(std::string &out, size_t n, size_t first = 0) {
  n += first;
  const size_t badge = n % 5, second = n / 5;
  const size_t day = second / 86400, s = second % 86400;
  char text[64];
  std::snprintf(text, sizeof text, "%02zu\t%02zu/%02zu/25\t%02zu:%02zu:%02zu\tX%zu\t0\tT001\r\n", n % 2 + 1,
                day % 28 + 1, day / 28 % 12 + 1, s / 3600, s / 60 % 60, s % 60, 1001 + badge);
  out += text;
}

struct Figures {
  int status = -1;
  long peakKiB = 0;
  double seconds = 0;
};

Figures importFile(const std::string &prog, const std::string &file, const std::string &out) {
  const auto t0 = std::chrono::steady_clock::now();
  const vdz::testing::ProgramRun run = vdz::testing::runTool(VDZ_TOOL, prog, {"import", file}, out, true);
  return {run.status, run.peakKiB, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()};
}

} // namespace

int main() {
  const size_t mb = sizeFromEnv("VDZ_IMPORT_MB", 200);
  const size_t nulMb = sizeFromEnv("VDZ_IMPORT_NUL_MB", 1024);
  const size_t newMb = sizeFromEnv("VDZ_IMPORT_NEW_MB", 10);
  vdz::testing::ScratchDataFolder folder;
  if (!folder.create(true).empty()) {
    std::fprintf(stderr, "data folder not created\n");
    return 1;
  }
  const std::string good = "01\t02/03/26\t08:00\tX1001\t0\tT001\r\n";
  std::mt19937 random(51);
  struct Input {
    const char *name;
    std::function<bool(const std::string &)> make;
    int status; // the tool's exit status the file must give
  };
  const Input inputs[] = {
      {"righe di testo qualsiasi, una timbratura in fondo",
       [&](const std::string &path) {
         return writeLines(path, mb << 20, [&](std::string &out, size_t) {
           const size_t len = 20 + random() % 80;
           for (size_t i = 0; i < len; ++i)
             out += char(' ' + random() % 95);
           out += "\r\n";
         }) && appendText(path, good);
       },
       0},
      {"righe di sei campi non valide, una timbratura in testa",
       [&](const std::string &path) {
         return writeLines(path, mb << 20, [&](std::string &out, size_t n) {
           if (n == 0) {
             out += good;
             return;
           }
           out += "01\t31/02/26\t08:00:" + std::to_string(n % 60) + "\tX1001\t0\tT001\r\n";
         });
       },
       0},
      {"byte NUL",
       [&](const std::string &path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         const bool ok = fd >= 0 && ::ftruncate(fd, off_t(nulMb) << 20) == 0;
         return fd >= 0 && ::close(fd) == 0 && ok;
       },
       1},
      {"timbrature valide, 10000 ripetute",
       [&](const std::string &path) {
         return writeLines(path, mb << 20, [](std::string &out, size_t n) { validPunch(out, n % 10000); });
       },
       0},
      {"timbrature nuove",
       [&](const std::string &path) {
         return writeLines(path, newMb << 20, [](std::string &out, size_t n) { validPunch(out, n, 10000); });
       },
       0},
  };
  bool ok = true;
  const std::string file = folder.root() + "input.txt";
  for (const Input &in : inputs) {
    if (!in.make(file)) {
      std::fprintf(stderr, "%s: file not written\n", in.name);
      return 1;
    }
    const Figures f = importFile(folder.prog(), file, folder.root() + "out.txt");
    const bool within = f.peakKiB <= kLimitKiB;
    std::printf("%-58s picco %6.1f MiB  tempo %6.1f s  esito %d%s\n", in.name, f.peakKiB / 1024.0, f.seconds,
                f.status, within && f.status == in.status ? "" : "  <-- FUORI LIMITE O ESITO ERRATO");
    std::fflush(stdout);
    ok = ok && within && f.status == in.status;
  }
  std::remove(file.c_str());
  return ok ? 0 : 1;
}
