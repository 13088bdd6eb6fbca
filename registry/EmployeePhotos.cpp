/*
 * Checks a photo file chosen for an employee and turns a stored photo name back into a file,
 * keeping both inside the "foto" folder under DIRMAIN. A path is split on either kind of
 * separator, and each component is resolved in turn by fsutil::resolve inside the folder reached
 * so far. The result is made canonical and compared, by prefix, with the canonical photo folder.
 * checkChosenPhoto gives an accepted file as a relative name with "\" separators, and photoPath
 * takes that same form back to the canonical file.
 */
#include "registry/EmployeePhotos.h"

#include "platform/fsutil.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace vdz {
namespace {

namespace fs = std::filesystem;

// Splits on both '/' and '\\' and drops empty pieces, so "a//b\\c/" gives {"a","b","c"}; "." and
// ".." come through as ordinary components.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!cur.empty())
        out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty())
    out.push_back(cur);
  return out;
}

// Each component looked up without regard to case inside the folder before.
std::string resolveEach(std::string folder, const std::vector<std::string> &parts) {
  std::string path = folder;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Each step resolves from the previous result, so an empty parts list returns the starting
    // folder unchanged.
    path = fsutil::resolve(fsutil::asFolder(folder), parts[i]);
    folder = path;
  }
  return path;
}

// The canonical form of an existing path; "" when it cannot be had.
std::string canonical(const std::string &path) {
  std::error_code ec;
  const fs::path p = fs::canonical(path, ec);
  // Any failure, such as a missing file, gives "", which inside() then treats as lying outside.
  return ec ? std::string() : p.string();
}

// The part of `file` inside `folder` (both canonical), "" when outside.
std::string inside(const std::string &file, const std::string &folder) {
  if (file.empty() || folder.empty())
    return {};
  // The added "/" keeps a sibling such as ".../fotoX/a.jpg" from matching ".../foto", and the
  // length test refuses the folder itself.
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  if (file.size() <= prefix.size() || file.compare(0, prefix.size(), prefix) != 0)
    return {};
  return file.substr(prefix.size());
}

} // namespace

std::string photoFolder() { return fsutil::asFolder(fsutil::resolve(G().DIRMAIN, "foto")); }

std::string checkChosenPhoto(outside::Owner owner, const std::string &chosenPath) {
  if (chosenPath.empty())
    return {};
  // Only a leading '/' counts as absolute; any other path resolves from the current directory ".".
  const bool absolute = chosenPath.front() == '/';
  const std::string file = resolveEach(absolute ? "/" : ".", components(chosenPath));
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    return {};
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec)
    return {};
  if (size > kMaxPhotoBytes) {
    outside::Warning(owner, "Il file selezionato è più grande di 64 Kb.\rDeve essere ridotto prima di utilizzarlo.");
    return {};
  }
  // Both sides are canonical, so links or ".." in the chosen path are judged by where they really
  // lead.
  const std::string rel = inside(canonical(file), canonical(photoFolder()));
  if (rel.empty()) {
    outside::Error(owner, "Errata collocazione della foto !");
    return {};
  }
  // The text after the first dot must be "JPG" in any case: "ritratto.jpg" passes, while "a.b.jpg"
  // gives "B.JPG" and is refused.
  const size_t dot = rel.find('.');
  if (dot == std::string::npos || Upper(rel.substr(dot + 1)) != "JPG") {
    outside::Error(owner, "Formato della fotografia non valido !");
    return {};
  }
  std::string stored = rel;
  // "sub/x.jpg" is stored as "sub\\x.jpg"; components() splits either separator when it is read
  // back.
  std::replace(stored.begin(), stored.end(), '/', '\\');
  return stored;
}

std::string photoPath(std::string_view stored) {
  const std::vector<std::string> parts = components(AllTrim(stored));
  if (parts.empty())
    return {};
  // Any "." or ".." component is refused before anything is resolved.
  for (const std::string &p : parts)
    if (p == "." || p == "..")
      return {};
  const std::string folder = photoFolder();
  const std::string file = resolveEach(folder, parts);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    return {};
  const std::string real = canonical(file);
  // The canonical path is returned, not the path as resolved.
  return inside(real, canonical(folder)).empty() ? std::string() : real;
}

} // namespace vdz
