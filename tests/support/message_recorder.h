#pragma once
// A message sink that keeps every message for assertions and answers the
// questions from a script.
#include "platform/outside/messages.h"

#include <deque>
#include <string>
#include <vector>

namespace vdz::outside {

// Keeps every message for assertions and answers questions from a script.
class MessageRecorder : public MessageSink {
public:
  enum class Kind { Warning, Error, Conferma };
  struct Entry {
    Kind kind;
    std::string text;
    Owner owner;
    std::string caption; // the box's own caption, "" for its kind's
    BoxIcon icon = BoxIcon::None;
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

// Installs a recorder for the lifetime of a scope.
class ScopedRecorder : public MessageRecorder {
public:
  ScopedRecorder() { setMessages(this); }
  ~ScopedRecorder() override { setMessages(nullptr); }
  ScopedRecorder(const ScopedRecorder &) = delete;
  ScopedRecorder &operator=(const ScopedRecorder &) = delete;
};

} // namespace vdz::outside
