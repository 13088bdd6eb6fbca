#include "support/message_recorder.h"

namespace vdz::outside {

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
