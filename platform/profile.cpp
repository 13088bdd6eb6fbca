#include "platform/profile.h"

#include "platform/fsutil.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace vdz::profile {
namespace {

// How long a writer waits for another writer's lock before giving up.
constexpr auto kLockWait = std::chrono::seconds(15);
// How long a read that fails is tried again.
constexpr auto kReadRetry = std::chrono::seconds(2);

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

bool sameName(std::string_view a, std::string_view b) { return Upper(trim(a)) == Upper(trim(b)); }

struct Line {
  std::string_view text; // without its line end
  std::string_view end;  // "\r\n", "\n" or "" for a last line without one
};

std::vector<Line> splitLines(std::string_view content) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    const size_t nl = content.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back({content.substr(pos), {}});
      break;
    }
    size_t textEnd = nl;
    if (textEnd > pos && content[textEnd - 1] == '\r')
      --textEnd;
    lines.push_back({content.substr(pos, textEnd - pos), content.substr(textEnd, nl + 1 - textEnd)});
    pos = nl + 1;
  }
  return lines;
}

enum class Kind { Section, Key, Other };

struct Parsed {
  Kind kind = Kind::Other;
  std::string_view name;  // section or key name, trimmed
  std::string_view value; // key value, trimmed, quotes still on
};

Parsed parseLine(std::string_view text) {
  const std::string_view t = trim(text);
  if (t.empty() || t.front() == ';')
    return {};
  if (t.front() == '[') {
    const std::string_view inner = t.substr(1);
    return {Kind::Section, trim(inner.substr(0, inner.find(']'))), {}};
  }
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos || eq == 0)
    return {};
  return {Kind::Key, trim(t.substr(0, eq)), trim(t.substr(eq + 1))};
}

std::string_view unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The lines of the first section of that name: [first, last) are the index of
// its header line + 1 and of the next section's header (or the end).
struct SectionSpan {
  size_t header = 0, first = 0, last = 0;
};

std::optional<SectionSpan> findSection(const std::vector<Line> &lines, std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const Parsed p = parseLine(lines[i].text);
    if (p.kind != Kind::Section || !sameName(p.name, section))
      continue;
    size_t j = i + 1;
    while (j < lines.size() && parseLine(lines[j].text).kind != Kind::Section)
      ++j;
    return SectionSpan{i, i + 1, j};
  }
  return std::nullopt;
}

// --- files ---------------------------------------------------------------

using Fd = fsutil::UniqueFd;

bool readAll(int fd, std::string &out) {
  out.clear();
  char buf[65536];
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (n == 0)
      return true;
    out.append(buf, static_cast<size_t>(n));
    at += n;
  }
}

// Every change of an INI file holds one byte of a lock file beside it
// ("rovu.ini.lck") from before its read to after its write. The INI file
// itself cannot carry the lock: each write replaces it by a rename, so a
// writer waiting on it would end up holding a lock on a file that is no
// longer the one at its name, and on SMB a rename over a file that others
// keep open may be refused. The lock file is never written nor replaced.
// The byte lies one past any INI size, never over the data: on SMB mounts
// byte locks are mandatory, and a lock over the data makes other
// workstations' reads fail.
constexpr off_t kLockByte = 0x7FFFFFFF;

// An open-file-description lock, so that neither another thread of this
// process nor the closing of another descriptor of the same file can slip
// past it; old kernels get the classic per-process lock.
bool tryLock(int fd, bool &busy) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockByte;
  fl.l_len = 1;
  int rc = ::fcntl(fd, F_OFD_SETLK, &fl);
  if (rc == -1 && errno == EINVAL)
    rc = ::fcntl(fd, F_SETLK, &fl);
  busy = rc == -1 && (errno == EACCES || errno == EAGAIN || errno == EINTR);
  return rc == 0;
}

// NotAFile: a pipe, device, socket or folder stands at the name (a link
// followed); it fails the read like any other unreadable file, at once.
enum class ReadState { Read, Missing, Failed, NotAFile };

ReadState readOnce(const std::string &path, std::string &out) {
  out.clear();
  // A link is followed, as the profile functions always have; a pipe
  // planted at the name must not hold the read.
  Fd fd = fsutil::openFollowing(path);
  if (fd.get() < 0)
    return errno == ENOENT                     ? ReadState::Missing
           : errno == EINVAL || errno == ENXIO ? ReadState::NotAFile // ENXIO: a socket
                                               : ReadState::Failed;
  return readAll(fd.get(), out) ? ReadState::Read : ReadState::Failed;
}

// A read that fails is tried again until `deadline`: on a network share a
// file can be unreadable for a moment (another workstation's lock, a stale
// handle after a rename) without anything being wrong with it.
ReadState readRetrying(const std::string &path, std::string &out,
                       std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const ReadState state = readOnce(path, out);
    // What is no file stays so: not worth waiting for.
    if (state == ReadState::NotAFile)
      return ReadState::Failed;
    if (state != ReadState::Failed || std::chrono::steady_clock::now() > deadline)
      return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A symbolic link is written through to its target, so the link survives.
std::string writeTarget(const std::string &path) {
  const std::string resolved = fsutil::resolvePath(path);
  struct stat st {};
  if (::lstat(resolved.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char *real = ::realpath(resolved.c_str(), nullptr)) {
      std::string target(real);
      std::free(real);
      return target;
    }
  }
  return resolved;
}

} // namespace

std::optional<std::string> findValue(std::string_view content, std::string_view section,
                                     std::string_view key) {
  if (trim(section).empty() || trim(key).empty())
    return std::nullopt;
  const std::vector<Line> lines = splitLines(content);
  const auto span = findSection(lines, section);
  if (!span)
    return std::nullopt;
  for (size_t i = span->first; i < span->last; ++i) {
    const Parsed p = parseLine(lines[i].text);
    if (p.kind == Kind::Key && sameName(p.name, key))
      return std::string(unquote(p.value));
  }
  return std::nullopt;
}

std::optional<std::string> setValue(std::string_view content, std::string_view section,
                                    std::string_view key, std::string_view value) {
  section = trim(section);
  key = trim(key);
  if (section.empty() || key.empty() || hasLineBreak(section) || hasLineBreak(key) ||
      section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos ||
      key.front() == '[' || key.front() == ';')
    return std::nullopt;

  std::string cleanValue(value);
  for (char &c : cleanValue)
    if (c == '\r' || c == '\n')
      c = ' ';

  std::vector<Line> lines = splitLines(content);
  std::string out;
  out.reserve(content.size() + key.size() + cleanValue.size() + section.size() + 16);
  auto emit = [&out](const Line &l) {
    out.append(l.text);
    out.append(l.end);
  };
  // A line that gets another one after it needs a line end of its own.
  auto emitBefore = [&out](const Line &l) {
    out.append(l.text);
    out.append(l.end.empty() ? std::string_view("\r\n") : l.end);
  };

  const auto span = findSection(lines, section);
  if (!span) {
    for (const Line &l : lines)
      emitBefore(l);
    if (!lines.empty() && !trim(lines.back().text).empty())
      out.append("\r\n");
    out.append("[").append(section).append("]\r\n");
    out.append(key).append("=").append(cleanValue).append("\r\n");
    return out;
  }

  for (size_t i = span->first; i < span->last; ++i) {
    const Parsed p = parseLine(lines[i].text);
    if (p.kind != Kind::Key || !sameName(p.name, key))
      continue;
    for (size_t j = 0; j < lines.size(); ++j) {
      if (j != i) {
        emit(lines[j]);
        continue;
      }
      // Keep the key as the file spells it and whatever indents it.
      const std::string_view text = lines[j].text;
      out.append(text.substr(0, text.find_first_not_of(" \t")));
      out.append(p.name).append("=").append(cleanValue);
      out.append(lines[j].end);
    }
    return out;
  }

  // A new key goes after the section's last non-blank line, so blank lines
  // that separate it from the next section stay where they are.
  size_t after = span->header;
  for (size_t i = span->first; i < span->last; ++i)
    if (!trim(lines[i].text).empty())
      after = i;
  for (size_t j = 0; j < lines.size(); ++j) {
    if (j == after) {
      emitBefore(lines[j]);
      out.append(key).append("=").append(cleanValue).append("\r\n");
    } else {
      emit(lines[j]);
    }
  }
  return out;
}

std::string read(const std::string &path, std::string_view section, std::string_view key) {
  if (path.empty())
    return {};
  std::string raw;
  if (readOnce(fsutil::resolvePath(path), raw) != ReadState::Read)
    return {};
  return findValue(textcodec::toUtf8(raw), section, key).value_or(std::string());
}

std::string problem(const std::string &path) {
  return path.empty() ? std::string() : fsutil::notAFileFollowing(fsutil::resolvePath(path));
}

Lookup lookup(const std::string &path, std::string_view section, std::string_view key) {
  if (path.empty())
    return {Lookup::Result::Unreadable, {}};
  std::string raw;
  const ReadState state =
      readRetrying(fsutil::resolvePath(path), raw, std::chrono::steady_clock::now() + kReadRetry);
  if (state == ReadState::Failed)
    return {Lookup::Result::Unreadable, {}};
  if (auto v = findValue(textcodec::toUtf8(raw), section, key))
    return {Lookup::Result::Found, std::move(*v)};
  return {};
}

std::optional<std::string> Values::get(std::string_view section, std::string_view key) const {
  return findValue(content_, section, key);
}

bool Values::set(std::string_view section, std::string_view key, std::string_view value) {
  auto updated = setValue(content_, section, key, value);
  if (!updated)
    return false;
  content_ = std::move(*updated);
  return true;
}

bool update(const std::string &path, const std::function<bool(Values &)> &change) {
  if (path.empty())
    return false;
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  // Nor is a lock file made beside a link's target that is no file (a
  // device, a pipe): the change is refused before anything is created.
  if (!problem(path).empty()) {
    errno = EINVAL;
    return false;
  }
  // The lock file is this program's own: never one planted as a link.
  Fd lock(fsutil::openFile(fsutil::resolvePath(writeTarget(path) + ".lck"), O_RDWR | O_CREAT, 0666).release());
  if (lock.get() < 0)
    return false;
  bool busy = false;
  while (!tryLock(lock.get(), busy)) {
    if (!busy || std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  // Resolved only now: a writer that held the lock may have created the file
  // under another letter case.
  const std::string target = writeTarget(path);
  std::string raw;
  const ReadState state =
      readRetrying(target, raw, std::min(deadline, std::chrono::steady_clock::now() + kReadRetry));
  if (state == ReadState::Failed)
    return false;
  Values values(textcodec::toUtf8(raw));
  if (!change(values))
    return true;
  const std::string bytes = textcodec::fromUtf8(values.content());
  if (bytes == raw)
    return true;
  // The rename would replace a file its owner made read-only.
  if (state == ReadState::Read && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    return false;
  return fsutil::replaceFile(target, bytes);
}

bool update(const std::string &path, std::string_view section, std::string_view key,
            const ValueChange &change) {
  if (!setValue({}, section, key, {}))
    return false;
  bool refused = false;
  const bool done = update(path, [&](Values &v) {
    const std::optional<std::string> next = change(v.get(section, key));
    if (!next)
      return false;
    refused = !v.set(section, key, *next);
    return !refused;
  });
  return done && !refused;
}

bool write(const std::string &path, std::string_view section, std::string_view key,
           std::string_view value) {
  return update(path, section, key, [&](const std::optional<std::string> &) { return std::string(value); });
}

} // namespace vdz::profile
