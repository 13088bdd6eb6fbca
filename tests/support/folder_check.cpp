/*
 * Checks every indexed table of a data folder against its bag. For each declared order, KeyReader
 * works out a raw row's expected key by parsing the key expression: field names, quoted text,
 * integers, '+' joining text, and DTOS, STR and SUBSTR. checkTable compares those keys with the
 * bag, checkDataFolder gathers the problems prefixed by table name, and describe turns them into
 * log text.
 */
#include "support/folder_check.h"

#include "platform/fsutil.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace vdz::testsupport {

namespace {

std::string upper(std::string_view s) {
  std::string u(s);
  for (char &c : u)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

struct Value {
  std::string text;
  char type = 'C'; // a field's type, or 'I' for a number written in the expression
  int width = 0, decimals = 0; // a field's
};

// A recursive-descent reading of one key expression against one row.
class KeyReader {
public:
  KeyReader(std::string_view text, const tables::TableDecl &table, const RawRow &row)
      : s_(text), table_(table), row_(row) {}

  std::string key() {
    Value v = sum();
    skipBlanks();
    if (at_ != s_.size())
      fail("testo in più dopo la posizione " + std::to_string(at_));
    return v.text;
  }

private:
  [[noreturn]] void fail(const std::string &why) const {
    throw std::runtime_error("'" + std::string(s_) + "': " + why);
  }

  void skipBlanks() {
    while (at_ < s_.size() && s_[at_] == ' ')
      ++at_;
  }

  bool take(char c) {
    skipBlanks();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  Value sum() {
    Value v = term();
    while (take('+')) {
      const Value r = term();
      // '+' only joins text: an integer literal or a field whose type is not C on either side
      // fails.
      if (v.type != 'C' || r.type != 'C')
        fail("'+' tra valori che non sono testi");
      v.text += r.text;
    }
    return v;
  }

  Value term() {
    skipBlanks();
    if (at_ >= s_.size())
      fail("espressione troncata");
    const char c = s_[at_];
    if (c == '"' || c == '\'') {
      // A quote ends at the next quote of the same kind, with no escapes, so "it's" reads as one
      // text.
      const size_t end = s_.find(c, at_ + 1);
      if (end == std::string_view::npos)
        fail("virgolette non chiuse");
      Value v{std::string(s_.substr(at_ + 1, end - at_ - 1))};
      at_ = end + 1;
      return v;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      const size_t start = at_;
      while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_])))
        ++at_;
      return {std::string(s_.substr(start, at_ - start)), 'I'};
    }
    if (!std::isalpha(static_cast<unsigned char>(c)))
      fail("carattere inatteso '" + std::string(1, c) + "'");
    const size_t start = at_;
    while (at_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[at_])) || s_[at_] == '_'))
      ++at_;
    const std::string name = upper(s_.substr(start, at_ - start));
    // A name followed by '(' (blanks allowed before it) is a call; otherwise it names a field.
    if (!take('('))
      return field(name);
    std::vector<Value> args{sum()};
    while (take(','))
      args.push_back(sum());
    if (!take(')'))
      fail("parentesi non chiusa dopo " + name);
    return call(name, args);
  }

  Value field(const std::string &name) const {
    const tables::FieldDecl *f = table_.field(name);
    const auto raw = row_.field.find(name);
    if (!f || raw == row_.field.end())
      fail("campo " + name + " sconosciuto");
    // The raw bytes are returned unchanged, trailing blanks included, with the declared type,
    // width and decimals that STR needs.
    return {raw->second, f->type, f->width, f->decimals};
  }

  static int number(const Value &v) { return std::atoi(v.text.c_str()); }

  Value call(const std::string &name, const std::vector<Value> &a) const {
    if (name == "DTOS" && a.size() == 1 && a[0].type == 'D')
      return {a[0].text}; // a date field holds YYYYMMDD, or blanks
    if (name == "STR" && !a.empty() && a.size() <= 3 && a[0].type == 'N') {
      // A field's own width and decimals unless the call gives a length.
      const int len = a.size() > 1 ? number(a[1]) : a[0].width;
      // E.g. an N field of width 8 with 2 decimals holding 12.5 formats with %8.2f to "   12.50";
      // STR(X,3) of 1234 does not fit and gives "***".
      const int dec = a.size() > 2 ? number(a[2]) : a.size() > 1 ? 0 : a[0].decimals;
      char buf[64];
      std::snprintf(buf, sizeof buf, "%*.*f", len, dec, std::strtod(a[0].text.c_str(), nullptr));
      std::string t = buf;
      return {t.size() > size_t(len) ? std::string(size_t(len), '*') : t};
    }
    if (name == "SUBSTR" && (a.size() == 2 || a.size() == 3) && a[0].type == 'C') {
      // SUBSTR counts from 1 and treats a start below 1 as 1; a start past the end or a negative
      // length gives empty text, e.g. SUBSTR("ABCDE",2,3) is "BCD".
      const size_t from = size_t(std::max(1, number(a[1])) - 1);
      const std::string &t = a[0].text;
      if (from >= t.size())
        return {};
      return {a.size() == 3 ? t.substr(from, size_t(std::max(0, number(a[2])))) : t.substr(from)};
    }
    // Any other name, argument count or argument type stops the reading.
    fail("funzione " + name + " non prevista con questi argomenti");
  }

  std::string_view s_;
  size_t at_ = 0;
  const tables::TableDecl &table_;
  const RawRow &row_;
};

} // namespace

std::string rawKey(std::string_view expression, const tables::TableDecl &table, const RawRow &row,
                   std::string &error) {
  // The parser's throw becomes the error text and an empty key, so one bad expression does not
  // stop the check.
  try {
    return KeyReader(expression, table, row).key();
  } catch (const std::runtime_error &e) {
    error = e.what();
    return {};
  }
}

FolderCheck checkDataFolder(const std::string &dirmain) {
  FolderCheck out;
  const std::string main = fsutil::asFolder(dirmain);
  for (const tables::TableDecl &decl : tables::allTables()) {
    if (!decl.hasIndex())
      continue;
    auto problem = [&](const std::string &p) { out.problems.push_back(decl.name + ": " + p); };
    // Tables of the Main folder sit in dirmain itself, all others in its dati/ subfolder.
    const std::string folder = decl.folder == tables::Folder::Main ? main : main + "dati/";
    const std::string table = fsutil::resolve(folder, decl.fileName);
    const std::string bag = fsutil::resolve(folder, decl.bagName() + ".cdx");
    // With a file missing, one problem names it (the table when both are) and the table is
    // skipped.
    if (!std::filesystem::exists(table) || !std::filesystem::exists(bag)) {
      problem("manca " + (std::filesystem::exists(table) ? bag : table));
      continue;
    }
    // The key functions are copied into checkTable, so the error lives in a shared string that
    // every copy writes to; only the last error survives.
    auto keyError = std::make_shared<std::string>();
    std::vector<OrderCheck> orders;
    for (const tables::OrderDecl &o : decl.orders)
      orders.push_back({upper(o.tag), !o.ascending, [&decl, keyError, expr = o.key](const RawRow &row) {
                          return rawKey(expr, decl, row, *keyError);
                        }});
    TableCheck c = checkTable(table, bag, orders);
    // checkTable skips orders the bag lacks, so they are reported here, matched by the upper-cased
    // tag.
    for (const OrderCheck &o : orders)
      if (std::find(c.tags.begin(), c.tags.end(), o.tag) == c.tags.end())
        problem("l'indice non ha l'ordine " + o.tag);
    if (!keyError->empty())
      problem("chiave non calcolabile: " + *keyError);
    for (const std::string &p : c.problems)
      problem(p);
    out.orders += orders.size();
    out.raw.emplace(decl.name, std::move(c.raw));
  }
  return out;
}

namespace {

// Control bytes (a key read from zeroed bytes holds many) as \xNN, so the
// text stays readable in a log.
std::string printable(const std::string &s) {
  std::string out;
  for (const char c : s) {
    // Comparing as unsigned char keeps bytes of 0x80 and above as they are; only bytes below 0x20
    // are escaped.
    if (static_cast<unsigned char>(c) >= 0x20) {
      out += c;
      continue;
    }
    char b[8];
    std::snprintf(b, sizeof b, "\\x%02x", static_cast<unsigned char>(c));
    out += b;
  }
  return out;
}

} // namespace

std::string describe(const FolderCheck &check, size_t perTable) {
  std::string text;
  std::map<std::string, size_t> shown;
  for (const std::string &p : check.problems) {
    // The table is the text before the first colon; a problem with no colon counts under its whole
    // text.
    const std::string table = p.substr(0, p.find(':'));
    // Every problem is counted, but only the first perTable of each table are printed; perTable 0
    // prints none.
    if (++shown[table] <= perTable)
      text += printable(p) + "\n";
  }
  for (const auto &[table, n] : shown)
    if (n > perTable)
      text += table + ": ... e altri " + std::to_string(n - perTable) + " problemi\n";
  // How many fall on each order ("TABLE: ORDER: ..."), for a quick picture.
  std::map<std::string, size_t> byOrder;
  for (const std::string &p : check.problems) {
    const size_t first = p.find(": "), second = first == std::string::npos ? first : p.find(": ", first + 2);
    // Counted only when the part between the first and second ": " has no blank, as in "T: TAG:
    // ...", so a sentence after the table name is left out.
    if (second != std::string::npos && p.find(' ', first + 2) > second)
      ++byOrder[p.substr(0, second)];
  }
  for (const auto &[order, n] : byOrder)
    text += order + ": " + std::to_string(n) + " problemi\n";
  return text;
}

} // namespace vdz::testsupport
