#pragma once
// Scratch folders under the system's temporary folder. A folder that cannot
// be made gives an empty path, which every caller checks: no test ever
// builds its paths on "/" instead.
#include <string>
#include <string_view>

namespace vdz::testing {

// Makes "<temp>/<name>-XXXXXX" and returns it without a trailing "/"; empty
// when it could not be made.
[[nodiscard]] std::string makeScratchFolder(std::string_view name);

// A scratch folder removed, with all it holds, when the object goes.
class ScratchFolder {
public:
  explicit ScratchFolder(std::string_view name = "vdz") : path_(makeScratchFolder(name)) {}
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;

  bool made() const { return !path_.empty(); }
  // The folder without a trailing "/"; empty when it could not be made.
  const std::string &path() const { return path_; }

private:
  std::string path_;
};

} // namespace vdz::testing
