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
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vdz::profile {

// The value of `key` in `section` of the file at `path`; "" when the file,
// the section or the key is missing, and also when the file cannot be read.
// The file name is matched without regard to letter case inside its folder.
// Values are read whole.
std::string read(const std::string &path, std::string_view section, std::string_view key);

// Why the file at `path` cannot be read as an INI file when something other
// than a file stands at its name: "<path> non è un file regolare" for a
// pipe, device, socket or folder there (a link followed to its target),
// which every read here refuses at once, without waiting on it; empty
// otherwise.
std::string problem(const std::string &path);

// A read that tells a missing key from a file that cannot be read: a value
// that decides something (the exclusive-operation token) must never pass
// for missing because the file was momentarily unreadable. A failed read is
// tried again for a short while before it counts as Unreadable.
struct Lookup {
  enum class Result { Found, Missing, Unreadable };
  Result result = Result::Missing;
  std::string value; // when Found
};
[[nodiscard]] Lookup lookup(const std::string &path, std::string_view section, std::string_view key);

// The keys of the file as one update sees them, read under the file's lock.
class Values {
public:
  explicit Values(std::string content) : content_(std::move(content)) {}
  // nullopt when the section or the key is absent.
  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  // FALSE when the names are refused (see write); nothing changes then.
  [[nodiscard]] bool set(std::string_view section, std::string_view key, std::string_view value);
  const std::string &content() const { return content_; }

private:
  std::string content_;
};

// Reads, changes and writes back the file under its lock, so that a value
// can be checked and replaced in one step by any number of processes and
// workstations (a compare-and-set). `change` is called once, with the file
// as it is now, and answers whether anything is to be written; it must not
// wait for other locks. FALSE when the lock was not obtained within the
// bounded wait, the file could not be read (a missing file reads as empty)
// or the change could not be written; the file is then as before.
[[nodiscard]] bool update(const std::string &path, const std::function<bool(Values &)> &change);

// The same for one value: `change` gets the current value (nullopt when
// absent) and answers the new one, or nullopt to leave the file as it is.
using ValueChange = std::function<std::optional<std::string>(const std::optional<std::string> &)>;
[[nodiscard]] bool update(const std::string &path, std::string_view section, std::string_view key,
                          const ValueChange &change);

// Writes `value` to `key` of `section`, creating the file, the section or the
// key as needed; an existing key is replaced in place and every other line of
// the file stays as it was. Line breaks in the value become blanks, so a value
// can never add lines of its own. A section or key name that is empty or
// could not be read back ("]" in a section, "=" in a key, line breaks) is
// refused.
//
// The file is changed under its lock and replaced through a temporary file
// in the same folder, so writers of different keys on several processes or
// workstations lose nothing and readers always see a whole file. Returns
// false when the file could not be written (missing folder, no permission,
// a read-only file, lock not obtained in time).
[[nodiscard]] bool write(const std::string &path, std::string_view section, std::string_view key,
                         std::string_view value);

// The same rules on UTF-8 text in memory.
// The value, or nullopt when the section or key is absent.
[[nodiscard]] std::optional<std::string> findValue(std::string_view content, std::string_view section,
                                                   std::string_view key);
// The content with the key set; nullopt when the names are refused.
[[nodiscard]] std::optional<std::string> setValue(std::string_view content, std::string_view section,
                                                  std::string_view key, std::string_view value);

} // namespace vdz::profile
