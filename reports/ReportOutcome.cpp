#include "reports/ReportOutcome.h"

#include "platform/outside/messages.h"
#include "platform/reasons.h"
#include "platform/fsutil.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vdz::reports {

ReportOutcome makeReport(RAZEV &writer, const std::string &file, const std::function<void()> &draw) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0) {
    // Only a plain file or a link is ours to take away, never a device or
    // a folder that happens to carry the name.
    const bool ours = S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
    if (!ours || !fsutil::removeFile(file)) {
      const std::string why = "Impossibile eliminare il file " + file +
                              (ours ? std::string(": ") + systemReason(errno) : std::string());
      outside::Error(nullptr, why);
      return {false, why};
    }
  }
  try {
    draw();
    writer.OUTPUT(file);
    return {true, {}};
  } catch (const RazevError &e) {
    return {false, e.what()};
  }
}

} // namespace vdz::reports
