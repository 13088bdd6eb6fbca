/*
 * Process-wide hooks for an event pump and a message box, each held in a function-local static so
 * that it exists on first use. The setters replace a hook, and the callers fall back to a no-op or
 * to standard error when no hook is set. QL_STRINGMERGE1 is a plain "%1" substitution.
 */
#include "shell/services/QlHelpers.h"

#include <cstdio>

namespace vdz {
namespace {

std::function<void()> &pump() {
  static std::function<void()> p;
  return p;
}

QlTextBoxHandler &boxHandler() {
  static QlTextBoxHandler h;
  return h;
}

} // namespace

int QL_APPEXECWHILEEVENT() {
  // Copied so that a handler that replaces the pump cannot pull it away
  // from under its own call.
  auto p = pump();
  if (p)
    p();
  return 0;
}

void setEventPump(std::function<void()> p) { pump() = std::move(p); }

std::string QL_STRINGMERGE1(std::string_view text, std::string_view value) {
  std::string out;
  out.reserve(text.size() + value.size());
  std::size_t pos = 0;
  for (;;) {
    std::size_t at = text.find("%1", pos);
    if (at == std::string_view::npos)
      break;
    out.append(text.substr(pos, at - pos));
    out.append(value);
    // Scanning resumes in `text` after the replaced "%1", never in the output, so text "a%1b" with
    // value "%1" gives "a%1b".
    pos = at + 2;
  }
  out.append(text.substr(pos));
  return out;
}

void setTextBoxHandler(QlTextBoxHandler handler) { boxHandler() = std::move(handler); }

int QL_TEXTBOX(QlBoxKind kind, const std::string &text, QlOwner owner) {
  // Copied for the same reason as the pump above.
  auto h = boxHandler();
  if (h)
    return h(kind, text, owner);
  std::fprintf(stderr, "Warning: %s\n", text.c_str());
  return 1;
}

int QL_WARNINGBOX(const std::string &text, QlOwner owner) { return QL_TEXTBOX(QlBoxKind::Warning, text, owner); }

} // namespace vdz
