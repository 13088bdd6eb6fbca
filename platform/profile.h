#pragma once
// INI files with the semantics of the Windows private-profile functions, which
// installers and people editing by hand also use on these files:
// - "[name]" opens a section, "key=value" lines hold its keys, ";" lines are
//   comments, other lines are ignored;
// - section and key names match without regard to letter case;
// - values are trimmed and lose one pair of surrounding quotes;
// - the first section and the first key of a name win over later duplicates;
// - Windows-1252 on disk, CR LF written, LF alone accepted on read.
// Text in and out is UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace vdz::profile {

// The value of `key` in `section` of the file at `path`; "" when the file,
// the section or the key is missing. The file name is matched without regard
// to letter case inside its folder. Values are read whole.
std::string read(const std::string &path, std::string_view section, std::string_view key);

// Writes `value` to `key` of `section`, creating the file, the section or the
// key as needed; an existing key is replaced in place and every other line of
// the file stays as it was. Line breaks in the value become blanks, so a value
// can never add lines of its own. A section or key name that is empty or
// could not be read back ("]" in a section, "=" in a key, line breaks) is
// refused.
//
// The file is changed under an OS lock and replaced through a temporary file
// in the same folder, so writers of different keys on several processes or
// workstations lose nothing and readers always see a whole file. Returns
// false when the file could not be written (missing folder, no permission,
// lock not obtained in time).
bool write(const std::string &path, std::string_view section, std::string_view key,
           std::string_view value);

// The same rules on UTF-8 text in memory.
// The value, or nullopt when the section or key is absent.
std::optional<std::string> findValue(std::string_view content, std::string_view section,
                                     std::string_view key);
// The content with the key set; nullopt when the names are refused.
std::optional<std::string> setValue(std::string_view content, std::string_view section,
                                    std::string_view key, std::string_view value);

} // namespace vdz::profile
