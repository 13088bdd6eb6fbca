#pragma once
// The windows' one conversion of the core's UTF-8 texts into Qt strings.
#include <QString>
#include <string>

namespace vdz {

inline QString qs(const std::string &s) { return QString::fromStdString(s); }

} // namespace vdz
