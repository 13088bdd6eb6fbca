#include "support/scratch.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vdz::testing {

std::string makeScratchFolder(std::string_view name) {
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec || temp.empty())
    return {};
  std::string tmpl = (temp / (std::string(name) + "-XXXXXX")).string();
  if (!::mkdtemp(tmpl.data()))
    return {};
  return tmpl;
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty())
    return;
  std::error_code ec;
  // A scratch folder left behind costs nothing but space in the temporary folder.
  std::filesystem::remove_all(path_, ec);
}

} // namespace vdz::testing
