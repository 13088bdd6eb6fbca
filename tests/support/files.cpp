#include "support/files.h"

#include "platform/fsutil.h"
#include "platform/textcodec.h"

#include <sstream>

namespace vdz::testing {

std::string readAll(const std::string &path) {
  std::string out;
  if (!fsutil::readFile(path, out))
    out.clear();
  return out;
}

std::string logText(const std::string &path) { return textcodec::toUtf8(readAll(path)); }

std::vector<std::string> rovuLogLines(const std::string &dirmain) {
  std::vector<std::string> out;
  std::istringstream lines(textcodec::toUtf8(readAll(dirmain + "rovu.log")));
  for (std::string l; std::getline(lines, l);) {
    if (!l.empty() && l.back() == '\r')
      l.pop_back();
    out.push_back(l.substr(l.find("] ") + 2));
  }
  return out;
}

} // namespace vdz::testing
