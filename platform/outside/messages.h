#pragma once
// Modal messages of the outside library: Warning, Error and Conferma. Logic
// calls these and never shows a window itself; the program installs a sink
// that shows Qt message boxes, tests install a MessageRecorder.
// "\r" in a text is a line break.
#include <deque>
#include <string>
#include <string_view>
#include <vector>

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

inline void Warning(Owner owner, std::string_view text) { messages().Warning(owner, text); }
inline void Error(Owner owner, std::string_view text) { messages().Error(owner, text); }
inline bool Conferma(Owner owner, std::string_view text) { return messages().Conferma(owner, text); }

// Keeps every message for assertions and answers questions from a script.
class MessageRecorder : public MessageSink {
public:
  enum class Kind { Warning, Error, Conferma };
  struct Entry {
    Kind kind;
    std::string text;
    Owner owner;
  };

  void Warning(Owner owner, std::string_view text) override;
  void Error(Owner owner, std::string_view text) override;
  bool Conferma(Owner owner, std::string_view text) override;

  // Answers for the next questions, in order; when they run out,
  // `defaultAnswer` is given.
  void answer(bool yes) { answers_.push_back(yes); }
  bool defaultAnswer = false;

  const std::vector<Entry> &entries() const { return entries_; }
  std::vector<std::string> texts(Kind kind) const;
  void clear() { entries_.clear(); }

private:
  std::vector<Entry> entries_;
  std::deque<bool> answers_;
};

// Installs a recorder for the lifetime of a scope (tests).
class ScopedRecorder : public MessageRecorder {
public:
  ScopedRecorder() { setMessages(this); }
  ~ScopedRecorder() override { setMessages(nullptr); }
  ScopedRecorder(const ScopedRecorder &) = delete;
  ScopedRecorder &operator=(const ScopedRecorder &) = delete;
};

} // namespace vdz::outside
