// Fonts: the known font keys, selecting a font and its size, the character
// width files and measuring text.
#include "reports/pdf/Razev.h"

#include "platform/fsutil.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"

#include <cerrno>
#include <cmath>
#include <filesystem>

namespace vdz::reports {
namespace {

constexpr std::uintmax_t kMaxWidthFile = 32000;

double round2(double v) { return std::round(v * 100.0) / 100.0; }

std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The whole number after "=>"; anything that is not a digit ends it.
uint16_t widthOf(std::string_view s) {
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9')
      break;
    v = v * 10 + (c - '0');
    if (v > 65535)
      return 65535;
  }
  return static_cast<uint16_t>(v);
}

void applyItem(std::string_view key, uint16_t width, RAZEV::WidthTable &table) {
  if (key == "*") {
    table.fill(width);
  } else if (key.size() >= 5 && asciiUpper(key.substr(0, 4)) == "CHR(") {
    // The code stands between "CHR(" and the last character; codes outside
    // the table are skipped.
    const std::string_view digits = key.substr(4, key.size() - 5);
    if (digits.empty() || digits.size() > 3)
      return;
    int code = 0;
    for (char c : digits) {
      if (c < '0' || c > '9')
        return;
      code = code * 10 + (c - '0');
    }
    if (code <= 255)
      table[static_cast<size_t>(code)] = width;
  } else if (key.size() >= 2 && key[0] == '\'') {
    table[static_cast<unsigned char>(key[1])] = width;
  }
}

} // namespace

void RAZEV::ADDFONT_(const std::string &key, const std::string &postscript) {
  const std::string k = asciiUpper(key);
  for (FONTKEY &f : FONTKEYS)
    if (f.key == k) {
      f.postscript = postscript;
      return;
    }
  FONTKEYS.push_back({k, postscript});
}

int RAZEV::FINDFONT_(const std::string &key) {
  const std::string k = asciiUpper(key);
  for (size_t i = 0; i < FONTKEYS.size(); ++i)
    if (FONTKEYS[i].key == k)
      return static_cast<int>(i + 1);
  return 0;
}

int RAZEV::FONTINDEX_(const std::string &postscript, bool &isNew) {
  isNew = false;
  const std::string name = asciiUpper(postscript);
  for (size_t i = 0; i < USEDFONTS.size(); ++i)
    if (asciiUpper(USEDFONTS[i].postscript) == name)
      return static_cast<int>(i + 1);
  USEDFONT f;
  f.postscript = postscript;
  f.number = static_cast<int>(USEDFONTS.size() + 1);
  USEDFONTS.push_back(std::move(f));
  isNew = true;
  return static_cast<int>(USEDFONTS.size());
}

void RAZEV::SETFONT(const std::string &family, const std::string &style, double size) {
  if (!SETFONT_(family, style, size))
    ERROR("Tipo di carattere o stile non valido: " + family + " " + style);
}

bool RAZEV::SETFONT_(const std::string &familyArg, const std::string &styleArg, double size) {
  std::string family = Lower(familyArg);
  if (family.empty())
    family = FONTFAMILY;
  if (family == "arial")
    family = "helvetica";
  std::string style = Upper(styleArg);
  if (family == "symbol" || family == "zapfdingbats")
    style.clear();
  if (style == "IB")
    style = "BI";
  if (size == 0)
    size = FONTSIZEPT;
  if (family == FONTFAMILY && style == FONTSTYLE && size == FONTSIZEPT)
    return true;

  const int key = FINDFONT_(family + style);
  if (key == 0)
    return false;
  bool isNew = false;
  const int number = FONTINDEX_(FONTKEYS[static_cast<size_t>(key - 1)].postscript, isNew);
  if (isNew && !USEDFONTS[static_cast<size_t>(number - 1)].widths)
    LOADFONTTABLE_(number, family, style);

  FONTFAMILY = family;
  FONTSTYLE = style;
  FONTSIZEPT = size;
  FONTSIZE = round2(size / SCALE);
  if (NPAGE > 0)
    OUT_("BT /F" + std::to_string(number) + " " + FMTREAL(FONTSIZE, 2) + " Tf ET");
  return true;
}

void RAZEV::SETFONTSIZE(double size) { SETFONTSIZE_(size); }

void RAZEV::SETFONTSIZE_(double size) {
  if (size == FONTSIZEPT)
    return;
  const int key = FINDFONT_(FONTFAMILY + FONTSTYLE);
  if (key == 0 || FONTFAMILY.empty())
    return;
  bool isNew = false;
  const int number = FONTINDEX_(FONTKEYS[static_cast<size_t>(key - 1)].postscript, isNew);
  FONTSIZEPT = size;
  FONTSIZE = round2(size / SCALE);
  if (NPAGE > 0)
    OUT_("BT /F" + std::to_string(number) + " " + FMTREAL(FONTSIZE, 2) + " Tf ET");
}

void RAZEV::LOADFONTTABLE_(int fontNumber, const std::string &family, const std::string &style) {
  const std::string fam = Lower(family);
  std::string name = fam;
  if (fam == "times" || fam == "helvetica" || fam == "courier")
    name += Lower(style);
  const std::string path = FONTDIR + name + ".ftb";

  std::error_code ec;
  if (!std::filesystem::exists(path, ec))
    ERROR("File non trovato: " + path);
  USEDFONT &font = USEDFONTS[static_cast<size_t>(fontNumber - 1)];
  font.widths = std::make_unique<WidthTable>();
  font.widths->fill(0);

  std::string text;
  if (!fsutil::readFile(path, text, kMaxWidthFile))
    ERROR(errno == EFBIG ? "File troppo grande: " + path
                         : "Errore in lettura del file: " + fsutil::fileProblem(path, errno));

  std::string badItem;
  if (!PARSEWIDTHS(text, *font.widths, badItem))
    ERROR("Errore nella tabella delle larghezze dei caratteri: " + textcodec::toUtf8(badItem));
}

bool RAZEV::PARSEWIDTHS(std::string_view text, WidthTable &table, std::string &badItem) {
  std::string item;
  bool quoted = false;
  const auto finish = [&]() {
    if (item.empty())
      return true;
    const size_t arrow = item.find("=>");
    if (arrow == std::string::npos) {
      badItem = item;
      return false;
    }
    applyItem(std::string_view(item).substr(0, arrow), widthOf(std::string_view(item).substr(arrow + 2)),
              table);
    item.clear();
    return true;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '\'') {
        quoted = false;
        item += c;
      } else if (c == '\\') {
        if (i + 1 < text.size())
          item += text[++i];
      } else {
        item += c;
      }
      continue;
    }
    if (static_cast<unsigned char>(c) < 32 || c == ',') {
      if (!finish())
        return false;
    } else if (c == '\'') {
      quoted = true;
      item += c;
    } else if (c != ' ') {
      item += c;
    }
  }
  return finish();
}

double RAZEV::GETSTRINGWIDTH_(std::string_view cp1252, const WidthTable &table) {
  long sum = 0;
  for (char c : cp1252)
    sum += table[static_cast<unsigned char>(c)];
  return sum * FONTSIZE / 1000;
}

const RAZEV::WidthTable *RAZEV::currentWidths() {
  if (FONTFAMILY.empty())
    return nullptr;
  const int key = FINDFONT_(FONTFAMILY + FONTSTYLE);
  if (key == 0)
    return nullptr;
  bool isNew = false;
  const int number = FONTINDEX_(FONTKEYS[static_cast<size_t>(key - 1)].postscript, isNew);
  return USEDFONTS[static_cast<size_t>(number - 1)].widths.get();
}

double RAZEV::GETSTRINGWIDTH(const std::string &text) {
  const WidthTable *table = currentWidths();
  return table ? GETSTRINGWIDTH_(textcodec::fromUtf8(text), *table) : 0;
}

} // namespace vdz::reports
