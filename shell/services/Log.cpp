/*
 * Appends timestamped lines to the data folder's logs, one file per kind letter, and trims each
 * log to its newest lines. LOGG maps the kind to a file, puts stamp() in front and writes one
 * line. When that append fails, the line goes to voerror.log in the program folder, and failing
 * that to stderr. LOGCLE reads each of the four logs, splits them with splitLines and rewrites
 * them through replaceFile, keeping the newest kKeepLines.
 */
#include "shell/services/Log.h"

#include "platform/clock.h"
#include "platform/fsutil.h"
#include "platform/textcodec.h"
#include "shell/services/Globals.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <vector>

namespace vdz {
namespace {

constexpr size_t kKeepLines = 500;

// An unknown kind gives "", and LOGG then writes nothing.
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
    // Stopping at content.size() after the last line avoids a trailing empty entry: "a\r\nb" gives
    // "a" and "b".
    pos = last ? nl : nl + 1;
  }
  return lines;
}

std::string stamp() {
  const clock::DateTime now = clock::now();
  auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  // The operator name is escaped so that a control character in it cannot break the line.
  return "[" + now.date.text() + "-" + two(now.hour) + ":" + two(now.minute) + ":" + two(now.second) + "] " +
         textcodec::escapeControls(G().NOMEOPER) + " - ";
}

} // namespace

bool appendLogLine(int dir, const std::string &name, std::string_view line, unsigned mode) {
  // The text is converted from UTF-8 and ended with CRLF before the single append.
  return fsutil::appendFileAt(dir, name, textcodec::fromUtf8(line) + "\r\n", mode);
}

void logInProgramFolder(const std::string &dirprog, std::string_view head, std::string_view why,
                        std::string_view text) {
  const std::string path = fsutil::resolve(dirprog, "voerror.log");
  // The reason and the text are escaped so that the fallback entry stays on one line.
  const std::string line = std::string(head) + "Non scritto in " + textcodec::escapeControls(why) + ": " +
                           textcodec::escapeControls(text);
  if (!appendLogLine(AT_FDCWD, path, line))
    std::fprintf(stderr, "%s\n", line.c_str()); // the last place left to tell
}

void LOGG(std::string_view cKind, std::string_view cText) {
  const std::string_view name = fileOfKind(cKind);
  if (name.empty())
    return;
  const std::string path = logPath(name);
  const std::string head = stamp();
  // One write per line keeps lines of different workstations whole.
  if (!appendLogLine(AT_FDCWD, path, head + textcodec::escapeControls(cText), 0666))
    logInProgramFolder(G().DIRPROG, head, fsutil::fileProblem(path, errno), cText);
}

void LOGCLE() {
  for (const std::string_view name : {"presl", "presa", "rovu", "presn"}) {
    const std::string path = logPath(name);
    std::string content;
    if (!fsutil::readFile(path, content)) {
      // A missing log is no news; one that is not a plain file is.
      if (errno != ENOENT)
        LOGG("e", "Pulizia non eseguita: " + fsutil::fileProblem(path, errno));
      continue;
    }
    const std::vector<std::string_view> lines = splitLines(content);
    if (lines.size() <= kKeepLines)
      continue;
    std::string kept;
    for (size_t i = lines.size() - kKeepLines; i < lines.size(); ++i)
      kept.append(lines[i]).append("\r\n");
    // A failure half-way must never leave a log cut short.
    if (fsutil::replaceFile(path, kept))
      LOGG("e", "Pulizia " + std::string(name) + ".log");
    else
      LOGG("e", "Pulizia non eseguita: " + fsutil::fileProblem(path, errno));
  }
}

} // namespace vdz
