#include "shell/services/Log.h"

#include "platform/clock.h"
#include "platform/fsutil.h"
#include "platform/textcodec.h"
#include "shell/services/Globals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
    textcodec::appendUtf8(out, textcodec::isControl(c) ? U' ' : c);
  }
  return out;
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

} // namespace

void LOGG(std::string_view cKind, std::string_view cText) {
  const std::string_view name = fileOfKind(cKind);
  if (name.empty())
    return;
  const clock::DateTime now = clock::now();
  auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  const std::string stamp = two(now.hour) + ":" + two(now.minute) + ":" + two(now.second);
  const std::string line = "[" + now.date.text() + "-" + stamp + "] " +
                           blankControls(G().NOMEOPER) + " - " + blankControls(cText);
  const std::string bytes = textcodec::fromUtf8(line) + "\r\n";

  const int fd = ::open(logPath(name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    return;
  // One write per line keeps lines of different workstations whole.
  fsutil::writeAll(fd, bytes);
  ::close(fd);
}

void LOGCLE() {
  for (const std::string_view name : {"presl", "presa", "rovu", "presn"}) {
    const std::string path = logPath(name);
    std::string content;
    if (!fsutil::readFile(path, content))
      continue;
    const std::vector<std::string_view> lines = splitLines(content);
    if (lines.size() <= kKeepLines)
      continue;
    std::string kept;
    for (size_t i = lines.size() - kKeepLines; i < lines.size(); ++i)
      kept.append(lines[i]).append("\r\n");
    // A failure half-way must never leave a log cut short.
    if (fsutil::replaceFile(path, kept))
      LOGG("e", "Pulizia " + std::string(name) + ".log");
  }
}

} // namespace vdz
