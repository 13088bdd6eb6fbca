#pragma once
// Modal messages of the outside library: Warning, Error and Conferma. Logic
// calls these and never shows a window itself; the program installs a sink
// that shows Qt message boxes, tests install a recorder.
// "\r" in a text is a line break.
#include <string>
#include <string_view>

namespace vdz::outside {

// The window a box belongs to; nullptr means the application.
using Owner = const void *;

class MessageSink {
public:
  virtual ~MessageSink() = default;
  virtual void Warning(Owner owner, std::string_view text) = 0;
  virtual void Error(Owner owner, std::string_view text) = 0;
  // TRUE only when the user answers Yes.
  virtual bool Conferma(Owner owner, std::string_view text) = 0;
};

// The sink in use. Until one is installed, messages go to standard error
// and questions are answered No.
MessageSink &messages();
// Installs a sink (nullptr restores the default); the caller keeps ownership.
void setMessages(MessageSink *sink);

// The icon of a box that carries its own caption.
enum class BoxIcon { None, Information, Warning, Critical, Question };

// Caption and icon of the boxes shown while it lives, for the few messages
// that carry their own instead of their kind's; the innermost one holds.
class ScopedBoxStyle {
public:
  ScopedBoxStyle(std::string title, BoxIcon icon);
  ~ScopedBoxStyle();
  ScopedBoxStyle(const ScopedBoxStyle &) = delete;
  ScopedBoxStyle &operator=(const ScopedBoxStyle &) = delete;

  const std::string title;
  const BoxIcon icon;

private:
  const ScopedBoxStyle *previous_;
};

// The style in force; nullptr when the boxes take their kind's own.
const ScopedBoxStyle *boxStyle();

inline void Warning(Owner owner, std::string_view text) { messages().Warning(owner, text); }
inline void Error(Owner owner, std::string_view text) { messages().Error(owner, text); }
inline bool Conferma(Owner owner, std::string_view text) { return messages().Conferma(owner, text); }

} // namespace vdz::outside
