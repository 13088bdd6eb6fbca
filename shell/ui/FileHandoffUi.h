#pragma once
// The desktop's side of the file hand-off: a finished PDF is opened in the
// viewer the desktop registers for it.
#include "shell/lookups/FileHandoff.h"

namespace vdz {

class DesktopPdfLauncher : public PdfLauncher {
public:
  bool open(const std::string &path) override;
};

// Makes PROPFILE open files through the desktop for the rest of the run.
void installDesktopPdfLauncher();

} // namespace vdz
