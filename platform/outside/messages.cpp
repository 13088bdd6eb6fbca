/*
 * Holds the process-wide message sink and the stack of box styles. messages() answers the
 * installed sink, or a fallback that prints to standard error and answers No; each ScopedBoxStyle
 * links itself over the previous one and restores it on destruction, so styles must end in reverse
 * order.
 */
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
  // Each "\r" becomes a newline, since texts use it as their line break.
  static void print(const char *kind, std::string_view text) {
    std::string t(text);
    for (char &c : t)
      if (c == '\r')
        c = '\n';
    std::fprintf(stderr, "%s: %s\n", kind, t.c_str());
  }
};

const ScopedBoxStyle *gStyle = nullptr;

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

ScopedBoxStyle::ScopedBoxStyle(std::string t, BoxIcon i) : title(std::move(t)), icon(i), previous_(gStyle) {
  gStyle = this;
}

ScopedBoxStyle::~ScopedBoxStyle() { gStyle = previous_; }

const ScopedBoxStyle *boxStyle() { return gStyle; }

} // namespace vdz::outside
