/*
 * Records each Warning, Error and Conferma as an Entry, in the order they arrive, stamped with the
 * caption and icon of the box style in force. Conferma answers from the queued script first and
 * then from defaultAnswer.
 */
#include "support/message_recorder.h"

namespace vdz::outside {
namespace {

MessageRecorder::Entry entry(MessageRecorder::Kind kind, std::string_view text, Owner owner) {
  MessageRecorder::Entry e{kind, std::string(text), owner, {}, BoxIcon::None};
  // With no scoped box style in force, the entry keeps an empty caption and BoxIcon::None.
  if (const ScopedBoxStyle *style = boxStyle()) {
    e.caption = style->title;
    e.icon = style->icon;
  }
  return e;
}

} // namespace

void MessageRecorder::Warning(Owner owner, std::string_view text) {
  entries_.push_back(entry(Kind::Warning, text, owner));
}

void MessageRecorder::Error(Owner owner, std::string_view text) {
  entries_.push_back(entry(Kind::Error, text, owner));
}

bool MessageRecorder::Conferma(Owner owner, std::string_view text) {
  entries_.push_back(entry(Kind::Conferma, text, owner));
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
