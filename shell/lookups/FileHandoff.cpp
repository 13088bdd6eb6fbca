#include "shell/lookups/FileHandoff.h"

#include "platform/fsutil.h"
#include "platform/outside/messages.h"
#include "platform/printers/printers.h"
#include "platform/xbase.h"

#include <cerrno>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace vdz {
namespace {

namespace fs = std::filesystem;

class CupsBackend : public PrintBackend {
public:
  PrintResult print(const std::string &path, int copies) override {
    const printers::PrintOutcome o = printers::printFile(path, copies, kPrintQueueTimeout);
    return {o.ok, o.error};
  }
};

PdfLauncher *&launcher() {
  static PdfLauncher *l = nullptr;
  return l;
}

PrintBackend *&backend() {
  static PrintBackend *b = nullptr;
  return b;
}

PrintBackend &printBackend() {
  static CupsBackend cups;
  return backend() ? *backend() : cups;
}

bool isFile(const std::string &path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// A target name must name a file inside the export folder.
bool plainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// The message of a copy into the export folder that could not be made, with
// the reason when the system gave one.
std::string copyFailure(std::string_view name, int error) {
  std::string message = "Non è possibile creare il file " + std::string(name);
  if (error != 0)
    message += ": " + fsutil::writeErrorText(error);
  return message;
}

// A hand-off that did not happen: the log keeps it and the user is told,
// who would otherwise wait for a window or a sheet that never comes.
void tellFailure(const std::string &line) {
  LOGG("e", line);
  outside::Warning(nullptr, line);
}

} // namespace

void setPdfLauncher(PdfLauncher *l) { launcher() = l; }
void setPrintBackend(PrintBackend *b) { backend() = b; }

void PROPFILE(std::string_view file) {
  const std::string path = AllTrim(file);
  if (!isFile(path)) {
    LOGG("e", "Visualizzazione di " + path + " non riuscita: file non trovato");
    return;
  }
  if (!launcher())
    tellFailure("Visualizzazione di " + path + " non riuscita: nessun visualizzatore PDF installato");
  else if (!launcher()->open(path))
    tellFailure("Visualizzazione di " + path + " non riuscita: il visualizzatore PDF non si è avviato");
}

void PROPFILE(const std::vector<std::string> &files, int copies) {
  if (copies < 1)
    return;
  std::string failures;
  for (const auto &f : files) {
    const std::string path = AllTrim(f);
    if (!isFile(path)) {
      LOGG("e", "Stampa di " + path + " non riuscita: file non trovato");
      continue;
    }
    const PrintResult r = printBackend().print(path, copies);
    if (!r.ok) {
      const std::string line = "Stampa di " + path + " non riuscita: " + r.error;
      LOGG("e", line);
      failures += (failures.empty() ? "" : "\r") + line;
    }
  }
  // One box for the whole request, however many of its files failed.
  if (!failures.empty())
    outside::Warning(nullptr, failures);
}

bool EXPFILE(bool copy, std::string_view folderText, const std::string &source, std::string_view name,
             fsutil::StagedFile *staged) {
  std::string folder(folderText);
  if (AllTrim(folder).empty()) {
    outside::Error(nullptr, "Indicare la destinazione del file di esportazione dati !");
    return false;
  }
  if (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();

  std::error_code ec;
  std::string message;
  if (fs::is_directory(folder, ec)) {
    if (folder.back() != '/')
      folder += '/';
  } else {
    if (!outside::Conferma(nullptr, "La cartella selezionata non esiste.\rVuoi crearla immediatamente ?"))
      return false;
    folder += '/';
    // Every missing folder along the path, from the top down; the first
    // that cannot be made stops here, before anything is copied.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
      const std::string prefix = folder.substr(0, slash);
      if (fs::is_directory(prefix, ec))
        continue;
      if (!fs::create_directory(prefix, ec) && !fs::is_directory(prefix, ec)) {
        message = "Non è possibile creare la cartella " + prefix;
        break;
      }
    }
  }

  if (message.empty() && copy) {
    // Through a temporary name and a rename: a copy cut short leaves an
    // earlier export of the same name whole.
    std::string content;
    fsutil::StagedFile own;
    fsutil::StagedFile &file = staged ? *staged : own;
    if (!plainFileName(name))
      message = copyFailure(name, 0);
    else if (!fsutil::readFile(source, content) ||
             !file.stage(folder + std::string(name), [&](int fd) { return fsutil::writeAll(fd, content); }) ||
             (!staged && !file.place()))
      message = copyFailure(name, errno);
  }
  if (!message.empty()) {
    outside::Error(nullptr, message);
    return false;
  }
  return true;
}

bool placeExportCopy(fsutil::StagedFile &staged, std::string_view name) {
  if (staged.place())
    return true;
  outside::Error(nullptr, copyFailure(name, errno));
  return false;
}

std::string UNAME() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd *found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
    return {};
  return found->pw_name;
}

} // namespace vdz
