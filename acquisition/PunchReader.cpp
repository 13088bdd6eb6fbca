#include "acquisition/PunchReader.h"

#include "platform/date.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "shell/services/QlHelpers.h"
#include "tables/Values.h"

#include <algorithm>
#include <cstring>

namespace vdz {
namespace {

// Editors that save "UTF-8 with BOM" put it before the first line.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr size_t kBlock = 64 * 1024;

// The digits that lead a text after its leading blanks.
std::string_view leadingDigits(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ')
    ++i;
  size_t j = i;
  while (j < text.size() && text[j] >= '0' && text[j] <= '9')
    ++j;
  return text.substr(i, j - i);
}

// The value of those digits, held at a ceiling so that a long run of digits
// cannot overflow; only "zero or not" and small codes matter.
long leadingValue(std::string_view text) {
  long value = 0;
  for (char c : leadingDigits(text)) {
    value = value * 10 + (c - '0');
    if (value > 99999999L)
      return 99999999L;
  }
  return value;
}

// The text right-aligned in `width`, or whole when it is longer: a cut
// value would stand for another one.
std::string fitOrWhole(std::string_view text, size_t width) {
  const std::string trimmed = AllTrim(text);
  return CharLen(trimmed) > width ? trimmed : PadL(trimmed, width);
}

RIGATIMB splitLine(const std::string &line) {
  RIGATIMB fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string::npos) {
      // A TAB at the very end closes the last field and opens no other.
      if (start < line.size() || fields.empty())
        fields.push_back(line.substr(start));
      break;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  if (fields.size() >= 4)
    fields[3] = SubStr(fields[3], 2);
  if (fields.size() >= 5)
    fields[4] = leadingValue(fields[4]) == 0 ? std::string() : fitOrWhole(fields[4], punchwidth::kComm);
  return fields;
}

bool twoDigits(std::string_view s, size_t at, int max) {
  const auto digit = [&](size_t i) { return s[i] >= '0' && s[i] <= '9'; };
  return digit(at) && digit(at + 1) && (s[at] - '0') * 10 + (s[at + 1] - '0') <= max;
}

// "dd/mm/yy" exactly, and a day that exists.
bool isPunchDate(std::string_view s) {
  return s.size() == 8 && s[2] == '/' && s[5] == '/' && twoDigits(s, 0, 99) && twoDigits(s, 3, 99) &&
         twoDigits(s, 6, 99) && !Date::fromText(s).empty();
}

// "hh:mm" or "hh:mm:ss" within one day.
bool isPunchTime(std::string_view s) {
  if ((s.size() != 5 && s.size() != 8) || s[2] != ':' || !twoDigits(s, 0, 23) || !twoDigits(s, 3, 59))
    return false;
  return s.size() == 5 || (s[5] == ':' && twoDigits(s, 6, 59));
}

bool hasControl(std::string_view utf8) {
  size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t c = textcodec::nextCodePoint(utf8, pos);
    if (c != '\t' && textcodec::isControl(c))
      return true;
  }
  return false;
}

LineFault faultOf(const PunchLine &line, bool cut) {
  const RIGATIMB &f = line.fields;
  if (cut)
    return LineFault::TooLong;
  if (f.size() < kPunchFields)
    return LineFault::MissingFields;
  if (hasControl(line.text))
    return LineFault::Control;
  if (!isPunchDate(f[1]))
    return LineFault::Date;
  if (!isPunchTime(f[2]))
    return LineFault::Time;
  if (CharLen(f[0]) > punchwidth::kCat)
    return LineFault::KindTooLong;
  if (CharLen(punchBadge(f[3])) > punchwidth::kBadge)
    return LineFault::BadgeTooLong;
  const PunchTarget target = punchTarget(f[4]);
  if (CharLen(target.comm) > punchwidth::kComm || CharLen(target.tmov) > punchwidth::kTmov)
    return LineFault::TargetTooLong;
  return LineFault::None;
}

// The five bytes Windows-1252 leaves undefined: no text of the code page
// holds them.
constexpr bool undefinedByte(unsigned char b) {
  return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

} // namespace

PunchReader::PunchReader(std::istream &in) : in_(in), block_(new char[kBlock]) {}

PunchReader::~PunchReader() = default;

bool PunchReader::failed() const { return in_.bad(); }

bool PunchReader::fill() {
  if (in_.bad() || in_.eof())
    return false;
  // A line may run over many blocks: the window repaints meanwhile.
  QL_APPEXECWHILEEVENT();
  in_.read(block_.get(), kBlock);
  pos_ = 0;
  len_ = static_cast<size_t>(in_.gcount());
  if (!started_) {
    started_ = true;
    if (std::string_view(block_.get(), len_).starts_with(kUtf8Bom))
      pos_ = kUtf8Bom.size();
  }
  return pos_ < len_;
}

bool PunchReader::nextRaw(std::string &raw, bool &cut) {
  raw.clear();
  cut = false;
  bool any = false; // a byte of this line was met (an empty line ends with none)
  while (!stopped_) {
    if (pos_ == len_ && !fill()) {
      stopped_ = true;
      break;
    }
    const char *data = block_.get();
    if (afterCr_) {
      afterCr_ = false;
      if (data[pos_] == '\n') {
        ++pos_;
        continue;
      }
    }
    // Up to the end of the line or of the block, whichever comes first.
    size_t end = pos_;
    while (end < len_) {
      const auto b = static_cast<unsigned char>(data[end]);
      if (b == '\r' || b == '\n')
        break;
      if (b == 0 || undefinedByte(b)) {
        (b == 0 ? sawNul_ : sawUndefined_) = true;
        if (stopAtBinary_) {
          stopped_ = true;
          return false;
        }
      }
      ++end;
    }
    if (end > pos_) {
      any = true;
      const size_t room = kLongestPunchLine - std::min(raw.size(), kLongestPunchLine);
      const size_t take = std::min(room, end - pos_);
      raw.append(data + pos_, take);
      cut = cut || take < end - pos_;
    }
    pos_ = end;
    if (end < len_) {
      afterCr_ = data[pos_] == '\r';
      ++pos_;
      ++number_;
      return true;
    }
  }
  // The last line of a file may lack its end.
  if (any) {
    ++number_;
    return true;
  }
  return false;
}

bool PunchReader::next(PunchLine &line) {
  bool cut = false;
  while (nextRaw(raw_, cut)) {
    QL_APPEXECWHILEEVENT();
    if (raw_.empty())
      continue;
    line.number = number_;
    line.text = textcodec::toUtf8(raw_);
    line.fields = splitLine(line.text);
    line.fault = faultOf(line, cut);
    return true;
  }
  return false;
}

PunchFileSurvey surveyPunchFile(std::istream &in) {
  PunchFileSurvey s;
  PunchReader reader(in);
  reader.stopAtBinary();
  PunchLine line;
  while (!s.storable && reader.next(line)) {
    ++s.lines;
    s.storable = line.fault == LineFault::None;
  }
  // Past the first storable line the rest is only looked through.
  std::string raw;
  bool cut = false;
  size_t blocks = 0;
  while (reader.nextRaw(raw, cut)) {
    if (!raw.empty())
      ++s.lines;
    if (++blocks % 4096 == 0)
      QL_APPEXECWHILEEVENT();
  }
  s.nul = reader.sawNul();
  s.undefined = reader.sawUndefined();
  s.failed = reader.failed();
  return s;
}

std::vector<PunchLine> readPunchLines(std::istream &in) {
  std::vector<PunchLine> lines;
  PunchReader reader(in);
  PunchLine line;
  while (reader.next(line))
    lines.push_back(std::move(line));
  return lines;
}

std::vector<RIGATIMB> IMPOFILE(std::istream &in) {
  std::vector<RIGATIMB> rows;
  for (PunchLine &line : readPunchLines(in))
    rows.push_back(std::move(line.fields));
  return rows;
}

std::string punchBadge(std::string_view code) {
  if (!code.starts_with("CF53") || code.size() > 16)
    return std::string(code);
  unsigned long long value = 0;
  for (char c : code) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return std::string(code);
    value = value * 16 + static_cast<unsigned>(digit);
  }
  const std::string decimal = std::to_string(value);
  if (decimal.size() > punchwidth::kBadge)
    return std::string(code);
  return PadL(decimal, punchwidth::kBadge, '0');
}

PunchTarget punchTarget(std::string_view field5) {
  PunchTarget t;
  const long value = leadingValue(field5);
  if (value == 0)
    return t;
  const std::string trimmed = AllTrim(field5);
  if (trimmed.starts_with("00"))
    t.tmov = value < 10000 ? tables::padCodu(value) : std::to_string(value);
  else
    t.comm = fitOrWhole(trimmed, punchwidth::kComm);
  return t;
}

} // namespace vdz
