#pragma once
// Index key expressions, limited to what the tables of this system use:
// field names, "+" between texts, DTOS(date), Str(number[,len[,dec]]),
// SubStr/substr(text, start[, len]) and quoted literals. Names match
// without regard to case. A compiled expression turns a raw record image
// (Windows-1252 bytes) into key bytes of a fixed length.
#include "platform/dbf/status.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vdz::dbf {

// The longest key an expression may give.
constexpr size_t kMaxKeyLength = 240;

struct FieldInfo {
  std::string name; // upper case
  char type = 'C';  // C, N, D, L (others are read as text)
  int width = 0;
  int decimals = 0;
  int offset = 0; // in the record, after the deletion flag byte
};

class KeyExpr {
public:
  // Compiles `text` against the table's fields; an error names what is wrong.
  static std::optional<KeyExpr> compile(std::string_view text, const std::vector<FieldInfo> &fields,
                                        std::string &error);

  size_t length() const { return length_; }
  // Writes length() bytes of key for the record image `record` (which starts
  // with the deletion flag byte).
  void evaluate(const uint8_t *record, uint8_t *out) const;
  std::string evaluate(const uint8_t *record) const;

  struct Node;

private:
  std::shared_ptr<const Node> root_;
  size_t length_ = 0;
};

} // namespace vdz::dbf
