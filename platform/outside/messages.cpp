#include "platform/outside/messages.h"

#include <cstdio>

namespace vdz::outside {
namespace {

class StderrSink : public MessageSink {
public:
  void Warning(Owner, std::string_view text) override { print("Avviso", text); }
  void Error(Owner, std::string_view text) override { print("Errore", text); }
  bool Conferma(Owner, std::string_view text) override {
    print("Domanda", text);
    return false;
  }

private:
  static void print(const char *kind, std::string_view text) {
    std::string t(text);
    for (char &c : t)
      if (c == '\r')
        c = '\n';
    std::fprintf(stderr, "%s: %s\n", kind, t.c_str());
  }
};

MessageSink *&current() {
  static MessageSink *sink = nullptr;
  return sink;
}

} // namespace

MessageSink &messages() {
  static StderrSink fallback;
  return current() ? *current() : fallback;
}

void setMessages(MessageSink *sink) { current() = sink; }

void MessageRecorder::Warning(Owner owner, std::string_view text) {
  entries_.push_back({Kind::Warning, std::string(text), owner});
}

void MessageRecorder::Error(Owner owner, std::string_view text) {
  entries_.push_back({Kind::Error, std::string(text), owner});
}

bool MessageRecorder::Conferma(Owner owner, std::string_view text) {
  entries_.push_back({Kind::Conferma, std::string(text), owner});
  if (answers_.empty())
    return defaultAnswer;
  const bool a = answers_.front();
  answers_.pop_front();
  return a;
}

std::vector<std::string> MessageRecorder::texts(Kind kind) const {
  std::vector<std::string> out;
  for (const auto &e : entries_)
    if (e.kind == kind)
      out.push_back(e.text);
  return out;
}

} // namespace vdz::outside
