#pragma once
// vudadoze-tool subcommands of the punch viewer and the weekly check: what
// their windows would show the operator, and a correction of one day.
#include <string>
#include <vector>

namespace vdz::tool {

// punches DD/MM/YYYY [NAME]: the viewer's caption, then one line per punch.
int punches(const std::vector<std::string> &args);

// week DD/MM/YYYY [--pdf FILE]: the week's heading and rows; with --pdf the
// report is written to FILE (status 1 when it was not written whole).
int week(const std::vector<std::string> &args);

// week-set DD/MM/YYYY NAME TEXT: writes corrected hours of that day for the
// employee's row of the week (department heads only).
int weekSet(const std::vector<std::string> &args);

} // namespace vdz::tool
