#include "platform/fsutil.h"

#include "platform/textcodec.h"
#include "platform/xbase.h"

#include <dirent.h>

#include <memory>

namespace vdz::fsutil {

std::string asFolder(std::string_view folder) {
  std::string f(folder);
  if (!f.empty() && f.back() != '/')
    f.push_back('/');
  return f;
}

std::string resolve(std::string_view folder, std::string_view name) {
  const std::string dir = asFolder(folder);
  const std::string given = dir + std::string(name);
  if (name.empty())
    return given;

  std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(dir.empty() ? "." : dir.c_str()), closedir);
  if (!d)
    return given;

  const std::string wanted = Upper(name);
  std::string best;
  while (const dirent *e = readdir(d.get())) {
    const std::string_view entry(e->d_name);
    if (entry == name)
      return given;
    if (Upper(entry) == wanted && (best.empty() || entry < best))
      best = entry;
  }
  return best.empty() ? given : dir + best;
}

std::string resolvePath(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return resolve("", path);
  return resolve(path.substr(0, slash + 1), path.substr(slash + 1));
}

bool isSafeName(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos)
    return false;
  size_t pos = 0;
  while (pos < name.size()) {
    const char32_t c = textcodec::nextCodePoint(name, pos);
    if (c == '/' || c == '\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F))
      return false;
  }
  return true;
}

} // namespace vdz::fsutil
