#pragma once
// How a report run ended: written whole, or why not. The writer has shown
// its own box for a failure of its own; the reason is for the caller's log
// and for the command-line tool.
#include "reports/pdf/Razev.h"

#include <functional>
#include <string>

namespace vdz::reports {

struct [[nodiscard]] ReportOutcome {
  bool written = false;
  std::string reason; // empty when written

  explicit operator bool() const { return written; }
};

// Deletes any old copy of `file`, runs `draw` (which opens the document and
// fills its pages) and writes the file. An old copy that cannot be deleted
// stops the run before anything is drawn, with an Error box, so that it is
// never taken for this run's output; a writer failure leaves no file.
ReportOutcome makeReport(RAZEV &writer, const std::string &file, const std::function<void()> &draw);

} // namespace vdz::reports
