/*
 * Turns the lines of an FTP LIST reply into Entry values and matches names against masks.
 * parseListing cuts the text at each newline, and parseListLine sends each line to parseDos when
 * it starts with a digit, else to parseUnix. Both parsers split the line into tokens that remember
 * where they end, so that the name can be taken as the rest of the line, blanks included. Every
 * entry passes through finish, so a name that isSafeName refuses drops the whole line.
 */
#include "platform/ftp/listing.h"

#include <array>
#include <cctype>
#include <charconv>

namespace vdz::ftp {
namespace {

struct Token {
  std::string_view text;
  std::size_t end; // offset just past the token in the line
};

// Stops after `max` tokens, leaving the rest of the line unsplit for the name. A shorter line
// gives fewer tokens.
std::vector<Token> tokens(std::string_view line, std::size_t max) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (out.size() < max) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      ++i;
    if (i >= line.size())
      break;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t')
      ++i;
    out.push_back({line.substr(start, i - start), i});
  }
  return out;
}

// The name is the rest of the line after a token, less the one blank that
// separates it; names may hold blanks of their own.
std::string_view restAfter(std::string_view line, std::size_t end) {
  while (end < line.size() && (line[end] == ' ' || line[end] == '\t'))
    ++end;
  return line.substr(end);
}

bool allDigits(std::string_view s) {
  if (s.empty())
    return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return false;
  return true;
}

// Digits only, so a sign is refused. A value too large for long long (twenty digits, say) makes
// from_chars fail and gives nothing.
std::optional<long long> number(std::string_view s) {
  if (!allDigits(s))
    return std::nullopt;
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size())
    return std::nullopt;
  return v;
}

// Returns 1 to 12 for a three-letter English month name in any letter case. Any other text gives
// 0, which callers read as "not a month".
int monthNumber(std::string_view s) {
  static constexpr std::array<const char *, 12> names = {"jan", "feb", "mar", "apr", "may", "jun",
                                                         "jul", "aug", "sep", "oct", "nov", "dec"};
  if (s.size() != 3)
    return 0;
  for (std::size_t m = 0; m < names.size(); ++m) {
    bool same = true;
    for (std::size_t k = 0; k < 3; ++k)
      if (std::tolower(static_cast<unsigned char>(s[k])) != names[m][k])
        same = false;
    if (same)
      return static_cast<int>(m) + 1;
  }
  return 0;
}

// "hh:mm" from "h:mm" or "hh:mm", with an optional AM/PM suffix.
std::optional<std::string> clockText(std::string_view s) {
  int add = 0;
  bool twelve = false;
  if (s.size() > 2) {
    std::string_view suffix = s.substr(s.size() - 2);
    if (suffix == "AM" || suffix == "am" || suffix == "PM" || suffix == "pm") {
      twelve = true;
      add = (suffix[0] == 'P' || suffix[0] == 'p') ? 12 : 0;
      s.remove_suffix(2);
    }
  }
  auto colon = s.find(':');
  if (colon == std::string_view::npos)
    return std::nullopt;
  auto h = number(s.substr(0, colon));
  auto m = number(s.substr(colon + 1));
  // Needs exactly two minute digits. Hours above 23 fail even before the AM/PM check; for example,
  // "1:05PM" becomes 1 % 12 + 12 = "13:05" and "12:30AM" becomes "00:30".
  if (!h || !m || *h > 23 || *m > 59 || s.size() - colon != 3)
    return std::nullopt;
  int hour = static_cast<int>(*h);
  if (twelve) {
    if (hour < 1 || hour > 12)
      return std::nullopt;
    hour = hour % 12 + add;
  }
  std::string out(5, '0');
  out[0] = static_cast<char>('0' + hour / 10);
  out[1] = static_cast<char>('0' + hour % 10);
  out[2] = ':';
  out[3] = static_cast<char>('0' + *m / 10);
  out[4] = static_cast<char>('0' + *m % 10);
  return out;
}

std::optional<Entry> finish(Entry e) {
  if (!isSafeName(e.name))
    return std::nullopt;
  return e;
}

std::optional<Entry> parseUnix(std::string_view line, const Date &today) {
  auto t = tokens(line, 9);
  // perms links owner [group] size month day time-or-year name
  std::size_t mon = 0;
  // The search starts at token 3 because the group column may be absent. A month needs digits on
  // both sides (size and day), and `i + 2 < t.size()` makes sure a time-or-year token follows. For
  // example, in "-rw-r--r-- 1 u g 1234 Mar 5 10:15 a b" the month is token 5 and the name is "a
  // b".
  for (std::size_t i = 3; i + 2 < t.size(); ++i)
    if (monthNumber(t[i].text) && allDigits(t[i - 1].text) && allDigits(t[i + 1].text)) {
      mon = i;
      break;
    }
  if (mon == 0)
    return std::nullopt;
  // Only files, folders and links are listed. Devices and other kinds are dropped; the line is
  // known not to be empty here.
  char kind = line[0];
  if (kind != '-' && kind != 'd' && kind != 'l')
    return std::nullopt;
  Entry e;
  std::string_view name = restAfter(line, t[mon + 2].end);
  if (kind == 'l') {
    // A link line shows "name -> target"; only the name is kept.
    auto arrow = name.find(" -> ");
    if (arrow != std::string_view::npos)
      name = name.substr(0, arrow);
  }
  e.name = std::string(name);
  e.attr = kind == 'd' ? "D" : "A";
  e.link = kind == 'l';
  e.size = number(t[mon - 1].text).value_or(0);
  int month = monthNumber(t[mon].text);
  int day = static_cast<int>(number(t[mon + 1].text).value_or(0));
  std::string_view yearOrTime = t[mon + 2].text;
  if (auto clock = clockText(yearOrTime)) {
    // Servers leave the year out for the last six months: a date that would
    // lie ahead of today belongs to last year.
    e.time = *clock;
    // Without a today, a yearless date is placed in 1970 and never moved back.
    int year = today.empty() ? 1970 : today.year();
    Date d = Date::fromYmd(year, month, day);
    if (!today.empty() && d > today + 1)
      d = Date::fromYmd(year - 1, month, day);
    e.date = d;
  } else if (auto year = number(yearOrTime)) {
    e.date = Date::fromYmd(static_cast<int>(*year), month, day);
  }
  return finish(std::move(e));
}

std::optional<Entry> parseDos(std::string_view line) {
  auto t = tokens(line, 3);
  if (t.size() < 3)
    return std::nullopt;
  std::string_view d = t[0].text;
  // The date is "MM-DD-YY" (8 characters) or "MM-DD-YYYY" (10 characters).
  if (d.size() != 8 && d.size() != 10)
    return std::nullopt;
  if (d[2] != '-' || d[5] != '-')
    return std::nullopt;
  auto month = number(d.substr(0, 2));
  auto day = number(d.substr(3, 2));
  auto year = number(d.substr(6));
  auto clock = clockText(t[1].text);
  if (!month || !day || !year || !clock)
    return std::nullopt;
  Entry e;
  int y = static_cast<int>(*year);
  if (d.size() == 8)
    y += y < Date::kEpoch % 100 ? 2000 : 1900;
  e.date = Date::fromYmd(y, static_cast<int>(*month), static_cast<int>(*day));
  e.time = *clock;
  // The third token is either "<DIR>" or a byte count. Anything else rejects the line.
  if (t[2].text == "<DIR>") {
    e.attr = "D";
  } else if (auto size = number(t[2].text)) {
    e.attr = "A";
    e.size = *size;
  } else {
    return std::nullopt;
  }
  e.name = std::string(restAfter(line, t[2].end));
  return finish(std::move(e));
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool wildMatch(std::string_view s, std::string_view m) {
  // `star` is the last "*" seen, and `mark` is where in `s` it began to match. On a mismatch, the
  // star takes one more character and matching resumes after it; for example, "a*c" against "abxc"
  // retries at "x" and then matches at "c".
  std::size_t si = 0, mi = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (mi < m.size() && (m[mi] == '?' || lower(m[mi]) == lower(s[si]))) {
      ++si;
      ++mi;
    } else if (mi < m.size() && m[mi] == '*') {
      star = mi++;
      mark = si;
    } else if (star != std::string_view::npos) {
      mi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  // Trailing stars match the empty rest, so "ab*" matches "ab".
  while (mi < m.size() && m[mi] == '*')
    ++mi;
  return mi == m.size();
}

} // namespace

bool isSafeName(std::string_view name) {
  if (name.empty() || name == "." || name == "..")
    return false;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    // 0x7f (DEL) counts as a control character along with everything below a blank.
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f)
      return false;
  }
  return true;
}

std::optional<Entry> parseListLine(std::string_view line, const Date &today) {
  // Strips CR/LF so that CRLF replies parse and `line[0]` below is safe.
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
    line.remove_suffix(1);
  if (line.empty())
    return std::nullopt;
  if (std::isdigit(static_cast<unsigned char>(line[0])))
    return parseDos(line);
  return parseUnix(line, today);
}

std::vector<Entry> parseListing(std::string_view text, const Date &today) {
  std::vector<Entry> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A last line without a newline is still parsed. Empty lines give no entry.
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos)
      nl = text.size();
    if (auto e = parseListLine(text.substr(pos, nl - pos), today))
      out.push_back(std::move(*e));
    pos = nl + 1;
  }
  return out;
}

bool matchesMask(std::string_view name, std::string_view mask) {
  // These masks match every name, including names without a dot, which wildMatch would refuse for
  // "*.*".
  if (mask.empty() || mask == "*" || mask == "*.*")
    return true;
  return wildMatch(name, mask);
}

} // namespace vdz::ftp
