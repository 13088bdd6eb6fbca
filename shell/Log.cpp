#include "shell/Log.h"

#include "platform/clock.h"
#include "platform/fsutil.h"
#include "platform/textcodec.h"
#include "shell/Globals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace vdz {
namespace {

constexpr size_t kKeepLines = 500;

std::string_view fileOfKind(std::string_view kind) {
  if (kind == "e")
    return "rovu";
  if (kind == "l")
    return "presl";
  if (kind == "n")
    return "presn";
  if (kind == "a")
    return "presa";
  return {};
}

std::string logPath(std::string_view name) {
  return fsutil::resolve(G().DIRMAIN, std::string(name) + ".log");
}

std::string blankControls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t c = textcodec::nextCodePoint(utf8, pos);
    textcodec::appendUtf8(out, (c < 0x20 || (c >= 0x7F && c <= 0x9F)) ? U' ' : c);
  }
  return out;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool readFile(const std::string &path, std::string &out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  out.clear();
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

// Lines without their line ends; a last line without one still counts.
std::vector<std::string_view> splitLines(std::string_view content) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    const bool last = nl == std::string_view::npos;
    if (last)
      nl = content.size();
    size_t end = nl;
    if (end > pos && content[end - 1] == '\r')
      --end;
    lines.push_back(content.substr(pos, end - pos));
    pos = last ? nl : nl + 1;
  }
  return lines;
}

// The trimmed file goes to a temporary name and replaces the log in one
// rename, so a failure half-way never leaves a log cut short.
bool rewrite(const std::string &path, std::string_view data) {
  std::string tmp = path + ".XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat st {};
  const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, data);
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

} // namespace

void LOGG(std::string_view cKind, std::string_view cText) {
  const std::string_view name = fileOfKind(cKind);
  if (name.empty())
    return;
  const clock::DateTime now = clock::now();
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", now.hour % 100, now.minute % 100,
                now.second % 100);
  const std::string line = "[" + now.date.text() + "-" + stamp + "] " +
                           blankControls(G().NOMEOPER) + " - " + blankControls(cText);
  const std::string bytes = textcodec::fromUtf8(line) + "\r\n";

  const int fd = ::open(logPath(name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    return;
  // One write per line keeps lines of different workstations whole.
  writeAll(fd, bytes);
  ::close(fd);
}

void LOGCLE() {
  for (const std::string_view name : {"presl", "presa", "rovu", "presn"}) {
    const std::string path = logPath(name);
    std::string content;
    if (!readFile(path, content))
      continue;
    const std::vector<std::string_view> lines = splitLines(content);
    if (lines.size() <= kKeepLines)
      continue;
    std::string kept;
    for (size_t i = lines.size() - kKeepLines; i < lines.size(); ++i)
      kept.append(lines[i]).append("\r\n");
    if (rewrite(path, kept))
      LOGG("e", "Pulizia " + std::string(name) + ".log");
  }
}

} // namespace vdz
