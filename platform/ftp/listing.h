#pragma once
// Remote folder listings: the lines an FTP server sends for LIST, in the Unix
// ("ls -l") or the DOS ("MM-DD-YY  HH:MMAM  <DIR>") form.
#include "platform/date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vdz::ftp {

struct Entry {
  std::string name;
  std::int64_t size = 0;
  Date date;        // empty when the line gave none that could be read
  std::string time; // "hh:mm", empty when the line gave none
  std::string attr; // "A" an ordinary file, "D" a folder
  // A symbolic link: its size is the link's own, not that of the file it
  // names, which the server sends when the link is fetched.
  bool link = false;
  bool isFolder() const { return attr == "D"; }
};

// One line of a listing; nothing for totals, "." and "..", lines that are
// neither form, and names that could leave the folder (see isSafeName).
// `today` places Unix dates written without a year.
std::optional<Entry> parseListLine(std::string_view line, const Date &today);
std::vector<Entry> parseListing(std::string_view text, const Date &today);

// A plain file name of the current folder: not empty, not "." or "..", no
// "/" or "\", no control characters. Anything else could name a file outside
// the folder once it becomes part of a local path.
bool isSafeName(std::string_view name);

// Case-blind match with "*" and "?"; "*.*" matches every name, as on Windows.
bool matchesMask(std::string_view name, std::string_view mask);

} // namespace vdz::ftp
