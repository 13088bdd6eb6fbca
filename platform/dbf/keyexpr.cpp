/*
 * Compiles an index key expression into a tree of nodes and evaluates it into a fixed-width key
 * from a raw record. A recursive-descent Parser accepts fields, quoted literals, '+'
 * concatenation, parentheses and the functions DTOS, STR and SUBSTR. As it builds each node, it
 * fixes the width that node writes. compile checks the root's width against kMaxKeyLength and
 * copies each field description into its node. eval then writes every node's bytes into place by
 * those widths, with no allocation except for a wide SubStr.
 */
#include "platform/dbf/keyexpr.h"

#include "platform/textcodec.h"
#include "platform/xbase.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vdz::dbf {

// length is the exact number of bytes the node writes; a Concat's is the sum of its children's.
struct KeyExpr::Node {
  enum Kind { Field, Dtos, Str, SubStr, Literal, Concat } kind = Field;
  const FieldInfo *field = nullptr; // Field, Dtos, Str
  FieldInfo fieldCopy;
  int strLen = 0, strDec = 0; // Str
  size_t start = 0, count = 0; // SubStr: 0-based start within the child's text
  std::string literal;        // Literal (Windows-1252)
  std::vector<std::shared_ptr<Node>> kids;
  size_t length = 0;
};

namespace {

using NodeP = std::shared_ptr<KeyExpr::Node>;

// Names in the text are uppercased, and findField compares them exactly, so only uppercase entries
// in the field list can match.
std::string upperAscii(std::string_view s) {
  std::string r(s);
  for (auto &c : r)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// Grammar: concat is term ('+' term)*; a term is a quoted literal, a parenthesised concat,
// NAME(arguments), or a field name.
class Parser {
public:
  Parser(std::string_view text, const std::vector<FieldInfo> &fields) : s_(text), fields_(fields) {}

  // Trailing text after a complete expression is an error. Only the first failure is reported,
  // prefixed with the whole expression.
  NodeP parse(std::string &error) {
    NodeP n = concat();
    skipBlanks();
    if (n && pos_ != s_.size())
      fail("testo inatteso");
    if (!error_.empty()) {
      error = "espressione chiave \"" + std::string(s_) + "\": " + error_;
      return nullptr;
    }
    return n;
  }

private:
  void fail(const std::string &e) {
    if (error_.empty())
      error_ = e;
  }
  void skipBlanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t'))
      ++pos_;
  }
  bool eat(char c) {
    skipBlanks();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Non-text fields are refused only inside a concatenation; a lone field is checked by compile.
  NodeP concat() {
    NodeP first = term();
    if (!first)
      return nullptr;
    std::vector<NodeP> parts{first};
    while (eat('+')) {
      NodeP t = term();
      if (!t)
        return nullptr;
      parts.push_back(t);
    }
    if (parts.size() == 1)
      return first;
    auto n = std::make_shared<KeyExpr::Node>();
    n->kind = KeyExpr::Node::Concat;
    for (auto &p : parts) {
      if (p->kind == KeyExpr::Node::Field && p->field->type != 'C') {
        fail("il campo " + p->field->name + " non è di testo");
        return nullptr;
      }
      n->length += p->length;
    }
    n->kids = std::move(parts);
    return n;
  }

  // At most six digits: "1234567" fails, with pos_ put back to where the number began. A leading
  // sign is allowed.
  bool number(long &out) {
    skipBlanks();
    size_t b = pos_;
    bool neg = false;
    if (pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+'))
      neg = s_[pos_++] == '-';
    long v = 0;
    size_t digits = 0;
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_])) && digits < 6) {
      v = v * 10 + (s_[pos_++] - '0');
      ++digits;
    }
    if (digits == 0 || (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_])))) {
      pos_ = b;
      fail("numero atteso");
      return false;
    }
    out = neg ? -v : v;
    return true;
  }

  const FieldInfo *findField(const std::string &name) {
    for (auto &f : fields_)
      if (f.name == name)
        return &f;
    return nullptr;
  }

  // A literal runs to the next quote of the same kind, with no escapes; its width is its byte
  // length after conversion from UTF-8.
  NodeP term() {
    skipBlanks();
    if (pos_ >= s_.size()) {
      fail("espressione incompleta");
      return nullptr;
    }
    char c = s_[pos_];
    if (c == '"' || c == '\'') {
      size_t end = s_.find(c, pos_ + 1);
      if (end == std::string_view::npos) {
        fail("virgolette non chiuse");
        return nullptr;
      }
      auto n = std::make_shared<KeyExpr::Node>();
      n->kind = KeyExpr::Node::Literal;
      n->literal = textcodec::fromUtf8(s_.substr(pos_ + 1, end - pos_ - 1));
      n->length = n->literal.size();
      pos_ = end + 1;
      return n;
    }
    if (c == '(') {
      ++pos_;
      NodeP n = concat();
      if (n && !eat(')'))
        fail("parentesi non chiusa");
      return error_.empty() ? n : nullptr;
    }
    if (!(std::isalpha(static_cast<unsigned char>(c)) || c == '_')) {
      fail("nome atteso");
      return nullptr;
    }
    size_t b = pos_;
    while (pos_ < s_.size() &&
           (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
      ++pos_;
    // A name followed by '(' is a function call; otherwise it must be a field.
    std::string name = upperAscii(s_.substr(b, pos_ - b));
    if (eat('('))
      return call(name);
    const FieldInfo *f = findField(name);
    if (!f) {
      fail("campo sconosciuto " + name);
      return nullptr;
    }
    auto n = std::make_shared<KeyExpr::Node>();
    n->kind = KeyExpr::Node::Field;
    n->field = f;
    n->length = static_cast<size_t>(f->width);
    return n;
  }

  // The field's type letter must equal the expected one, 'D' for DTOS and 'N' for STR.
  const FieldInfo *fieldArg(char type) {
    skipBlanks();
    size_t b = pos_;
    while (pos_ < s_.size() &&
           (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
      ++pos_;
    std::string name = upperAscii(s_.substr(b, pos_ - b));
    const FieldInfo *f = findField(name);
    if (!f) {
      fail("campo sconosciuto " + name);
      return nullptr;
    }
    if (f->type != type) {
      fail("il campo " + name + " non è del tipo atteso");
      return nullptr;
    }
    return f;
  }

  // Every branch can record an error and still go on; a failure anywhere makes the result null at
  // the end.
  NodeP call(const std::string &fn) {
    auto n = std::make_shared<KeyExpr::Node>();
    if (fn == "DTOS") {
      n->kind = KeyExpr::Node::Dtos;
      n->field = fieldArg('D');
      // DTOS copies the field's stored bytes unchanged, so it is always 8 wide.
      n->length = 8;
    } else if (fn == "STR") {
      n->kind = KeyExpr::Node::Str;
      n->field = fieldArg('N');
      if (n->field) {
        n->strLen = n->field->width;
        n->strDec = n->field->decimals;
      }
      long v = 0;
      // Without arguments, STR takes the field's width and decimals. A length of 1 to 20 alone
      // resets the decimals to 0, so Str(PRICE, 8) gives 8 characters with no decimals. A third
      // argument sets the decimals, 0 to 15.
      if (n->field && eat(',')) {
        if (!number(v) || v < 1 || v > 20)
          fail("lunghezza di Str non valida");
        n->strLen = static_cast<int>(v);
        n->strDec = 0;
        if (eat(',')) {
          if (!number(v) || v < 0 || v > 15)
            fail("decimali di Str non validi");
          n->strDec = static_cast<int>(v);
        }
      }
      n->length = static_cast<size_t>(n->strLen);
    } else if (fn == "SUBSTR") {
      n->kind = KeyExpr::Node::SubStr;
      NodeP inner = concat();
      if (!inner)
        return nullptr;
      long start = 0, count = -1;
      if (!eat(',') || !number(start)) {
        fail("SubStr richiede una posizione");
        return nullptr;
      }
      if (eat(',') && (!number(count) || count < 0))
        fail("lunghezza di SubStr non valida");
      size_t w = inner->length;
      // Positions are 1-based, and both 0 and 1 mean the first byte. With an inner width of 10,
      // SubStr(x, 4, 20) gives start 3 and count 7, and a start past the end gives an empty slice.
      size_t s0 = start <= 1 ? 0 : static_cast<size_t>(start - 1);
      if (start < 0)
        fail("posizione di SubStr non valida");
      if (s0 > w)
        s0 = w;
      size_t avail = w - s0;
      n->start = s0;
      n->count = count < 0 ? avail : std::min(avail, static_cast<size_t>(count));
      n->length = n->count;
      n->kids.push_back(inner);
    } else {
      fail("funzione non ammessa " + fn);
      return nullptr;
    }
    if (!eat(')'))
      fail("parentesi non chiusa");
    return error_.empty() ? n : nullptr;
  }

  std::string_view s_;
  const std::vector<FieldInfo> &fields_;
  size_t pos_ = 0;
  std::string error_;
};

// Number text right-aligned in `len` with `dec` decimals, as Str writes it
// into a key; asterisks when it cannot fit (a key never refuses).
void formatNumber(double v, int len, int dec, uint8_t *out) {
  char buf[64];
  double scale = std::pow(10.0, dec);
  double r = std::round(std::fabs(v) * scale) / scale;
  if (v < 0 && r != 0)
    r = -r;
  int n = std::snprintf(buf, sizeof buf, "%*.*f", len, dec, r);
  if (n < 0 || n > len)
    std::memset(out, '*', static_cast<size_t>(len));
  else
    std::memcpy(out, buf, static_cast<size_t>(len));
}

// Writes exactly n.length bytes at out. Field offsets are counted from the byte after the record's
// first one.
void eval(const KeyExpr::Node &n, const uint8_t *rec, uint8_t *out) {
  switch (n.kind) {
  case KeyExpr::Node::Field:
  case KeyExpr::Node::Dtos:
    std::memcpy(out, rec + 1 + n.field->offset, n.length);
    return;
  case KeyExpr::Node::Str: {
    std::string_view raw(reinterpret_cast<const char *>(rec + 1 + n.field->offset),
                         static_cast<size_t>(n.field->width));
    // The field's raw text is parsed as a number and written again in the STR width.
    formatNumber(vdz::Val(raw), n.strLen, n.strDec, out);
    return;
  }
  case KeyExpr::Node::Literal:
    std::memcpy(out, n.literal.data(), n.length);
    return;
  case KeyExpr::Node::Concat: {
    size_t at = 0;
    for (auto &k : n.kids) {
      eval(*k, rec, out + at);
      at += k->length;
    }
    return;
  }
  case KeyExpr::Node::SubStr: {
    const auto &k = *n.kids[0];
    // Children up to 256 bytes are evaluated on the stack; wider ones use the heap.
    uint8_t small[256];
    std::vector<uint8_t> big;
    uint8_t *tmp = small;
    if (k.length > sizeof small) {
      big.resize(k.length);
      tmp = big.data();
    }
    eval(k, rec, tmp);
    std::memcpy(out, tmp + n.start, n.count);
    return;
  }
  }
}

} // namespace

// Refuses a lone non-text field, and a width of 0 or above kMaxKeyLength; a SubStr that starts
// past the end, for example, has width 0.
std::optional<KeyExpr> KeyExpr::compile(std::string_view text, const std::vector<FieldInfo> &fields,
                                        std::string &error) {
  Parser p(text, fields);
  NodeP root = p.parse(error);
  if (!root)
    return std::nullopt;
  if (root->kind == Node::Field && root->field->type != 'C') {
    error = "espressione chiave \"" + std::string(text) + "\": il campo " + root->field->name +
            " va convertito in testo";
    return std::nullopt;
  }
  if (root->length == 0 || root->length > kMaxKeyLength) {
    error = "espressione chiave \"" + std::string(text) + "\": lunghezza della chiave non valida";
    return std::nullopt;
  }
  // Nodes point at the caller's field list; keep private copies so the
  // expression outlives it.
  std::function<void(Node &)> own = [&](Node &n) {
    if (n.field) {
      n.fieldCopy = *n.field;
      n.field = &n.fieldCopy;
    }
    for (auto &k : n.kids)
      own(*k);
  };
  own(*root);
  KeyExpr e;
  e.length_ = root->length;
  e.root_ = root;
  return e;
}

// out must have room for length() bytes.
void KeyExpr::evaluate(const uint8_t *record, uint8_t *out) const { eval(*root_, record, out); }

std::string KeyExpr::evaluate(const uint8_t *record) const {
  // The spaces are all overwritten, since eval writes the full key width.
  std::string s(length_, ' ');
  eval(*root_, record, reinterpret_cast<uint8_t *>(s.data()));
  return s;
}

} // namespace vdz::dbf
