#pragma once
// File copies of the maintenance jobs (migration, backup): the target is
// written under a temporary name beside it, flushed and renamed over it, so
// it is either the old file or the whole new one.
#include <string>

namespace vdz::maint {

// "" on success, else why the copy failed (the target is then untouched and
// no temporary file is left).
[[nodiscard]] std::string copyFile(const std::string &from, const std::string &to);
bool isFile(const std::string &path);
// Removes a file; "" when it is gone (or was not there), else why not.
[[nodiscard]] std::string removeFile(const std::string &path);

} // namespace vdz::maint
