#pragma once
// Result of an engine operation: empty text for success, else what went wrong
// in words an operator or a log line can carry.
#include <string>
#include <utility>

namespace vdz::dbf {

class [[nodiscard]] Status {
public:
  Status() = default;
  static Status fail(std::string text) {
    Status s;
    s.error_ = std::move(text);
    if (s.error_.empty())
      s.error_ = "errore";
    return s;
  }
  bool ok() const { return error_.empty(); }
  explicit operator bool() const { return ok(); }
  const std::string &text() const { return error_; }

private:
  std::string error_;
};

} // namespace vdz::dbf
