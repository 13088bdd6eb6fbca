#pragma once
// Small helpers of the FTP client and the acquisition window: let pending
// window events run, fill a "%1" placeholder, show a warning box. The core
// only calls hooks; the Qt side (QlHelpersUi.h) installs the real ones.
#include <functional>
#include <string>
#include <string_view>

namespace vdz {

// Lets the events pending now run, then returns at once; a no-op until the
// program installs an event pump. Callers call it only where their own state
// is consistent. The result is meaningless and ignored by every caller.
int QL_APPEXECWHILEEVENT();
// Installs the pump (an empty function restores the no-op).
void setEventPump(std::function<void()> pump);

// Every "%1" of `text`, left to right, replaced by `value`; what the
// replacement brings in is not replaced again.
std::string QL_STRINGMERGE1(std::string_view text, std::string_view value);

// Message box kinds; the system shows only the warning.
enum class QlBoxKind { Warning };

// A box's owner window as the program hands it out, or nullptr for the
// application (see outside/messages.h for the same convention).
using QlOwner = const void *;

// Shows a modal box and answers the number of the button that closed it.
using QlTextBoxHandler = std::function<int(QlBoxKind, const std::string &text, QlOwner owner)>;
void setTextBoxHandler(QlTextBoxHandler handler);

// Without an installed handler the text goes to standard error and the
// answer is 1 (OK).
int QL_TEXTBOX(QlBoxKind kind, const std::string &text, QlOwner owner);
int QL_WARNINGBOX(const std::string &text, QlOwner owner = nullptr);

} // namespace vdz
