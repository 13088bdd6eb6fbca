#include "updater/UpdateFiles.h"

#include <cctype>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace vdz::update {

bool isPackageName(std::string_view name) {
  if (name.size() != 13 || name.substr(0, 3) != "upp" || name.substr(9) != ".uuu")
    return false;
  for (std::size_t i = 3; i < 9; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

long packageNumber(std::string_view name) { return name.size() >= 9 ? licNumber(name.substr(3, 6)) : 0; }

long licNumber(std::string_view text) {
  long v = 0;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ')
    ++i;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && v < 100000000; ++i)
    v = v * 10 + (text[i] - '0');
  return v;
}

bool putInPlace(const std::string &temp, const std::string &target, unsigned newMode) {
  struct stat st {};
  const unsigned mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : newMode;
  std::error_code ec;
  if (::chmod(temp.c_str(), mode) != 0) {
    fs::remove(temp, ec);
    return false;
  }
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored; // the rename's failure is what the caller hears
    fs::remove(temp, ignored);
    return false;
  }
  return true;
}

bool copyInPlace(const std::string &from, const std::string &target, unsigned newMode) {
  const std::string temp = target + ".tmp-upd";
  std::error_code ec;
  fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::error_code ignored; // a partial copy goes; the failure is reported
    fs::remove(temp, ignored);
    return false;
  }
  return putInPlace(temp, target, newMode);
}

} // namespace vdz::update
