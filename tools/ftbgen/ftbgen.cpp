// Writes the character width files (".ftb") of the PDF writer from AFM
// metrics. The standard text fonts are measured through the glyph names of
// Windows code page 1252, the encoding in which the writer's documents show
// them; Symbol and ZapfDingbats keep the codes of their own built-in encoding.
//
//   ftbgen <folder of the AFM files> <output folder>
//
// The AFM files are those of Debian's fonts-urw-base35, whose metrics match
// the standard PDF fonts.
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Glyph names of Windows-1252 codes 32..255. Unused codes show a bullet in
// viewers, the no-break space a space and the soft hyphen a hyphen.
const char *const kWinAnsi[224] = {
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",
    "zero", "one", "two", "three", "four", "five", "six", "seven",
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",
    "at", "A", "B", "C", "D", "E", "F", "G",
    "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    "grave", "a", "b", "c", "d", "e", "f", "g",
    "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", "bullet",
    "Euro", "bullet", "quotesinglbase", "florin", "quotedblbase", "ellipsis", "dagger", "daggerdbl",
    "circumflex", "perthousand", "Scaron", "guilsinglleft", "OE", "bullet", "Zcaron", "bullet",
    "bullet", "quoteleft", "quoteright", "quotedblleft", "quotedblright", "bullet", "endash", "emdash",
    "tilde", "trademark", "scaron", "guilsinglright", "oe", "bullet", "zcaron", "Ydieresis",
    "space", "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar", "section",
    "dieresis", "copyright", "ordfeminine", "guillemotleft", "logicalnot", "hyphen", "registered", "macron",
    "degree", "plusminus", "twosuperior", "threesuperior", "acute", "mu", "paragraph", "periodcentered",
    "cedilla", "onesuperior", "ordmasculine", "guillemotright", "onequarter", "onehalf", "threequarters", "questiondown",
    "Agrave", "Aacute", "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla",
    "Egrave", "Eacute", "Ecircumflex", "Edieresis", "Igrave", "Iacute", "Icircumflex", "Idieresis",
    "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde", "Odieresis", "multiply",
    "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn", "germandbls",
    "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "ae", "ccedilla",
    "egrave", "eacute", "ecircumflex", "edieresis", "igrave", "iacute", "icircumflex", "idieresis",
    "eth", "ntilde", "ograve", "oacute", "ocircumflex", "otilde", "odieresis", "divide",
    "oslash", "ugrave", "uacute", "ucircumflex", "udieresis", "yacute", "thorn", "ydieresis",
};

struct Font {
  const char *file; // width file written
  const char *afm;  // metrics read
  bool builtinCodes;
};

const Font kFonts[] = {
    {"courier", "NimbusMonoPS-Regular", false},
    {"courierb", "NimbusMonoPS-Bold", false},
    {"courieri", "NimbusMonoPS-Italic", false},
    {"courierbi", "NimbusMonoPS-BoldItalic", false},
    {"helvetica", "NimbusSans-Regular", false},
    {"helveticab", "NimbusSans-Bold", false},
    {"helveticai", "NimbusSans-Italic", false},
    {"helveticabi", "NimbusSans-BoldItalic", false},
    {"times", "NimbusRoman-Regular", false},
    {"timesb", "NimbusRoman-Bold", false},
    {"timesi", "NimbusRoman-Italic", false},
    {"timesbi", "NimbusRoman-BoldItalic", false},
    {"symbol", "StandardSymbolsPS", true},
    {"zapfdingbats", "D050000L", true},
};

struct Metrics {
  std::map<std::string, int> byName;
  std::map<int, int> byCode;
};

// Reads the "C code ; WX width ; N name ; ..." lines of an AFM file.
bool readAfm(const std::string &path, Metrics &m) {
  std::ifstream in(path);
  if (!in)
    return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("C ", 0) != 0)
      continue;
    int code = -1, width = -1;
    std::string name;
    std::istringstream parts(line);
    std::string field;
    while (std::getline(parts, field, ';')) {
      std::istringstream f(field);
      std::string key;
      f >> key;
      if (key == "C")
        f >> code;
      else if (key == "WX")
        f >> width;
      else if (key == "N")
        f >> name;
    }
    if (width < 0 || name.empty())
      continue;
    m.byName.emplace(name, width);
    if (code >= 0 && code <= 255)
      m.byCode.emplace(code, width);
  }
  return !m.byName.empty();
}

// One item per line: printable ASCII as a quoted character, everything else
// (and the quote and backslash) by its code, so the files stay plain ASCII.
std::string item(int code, int width) {
  std::string key;
  if (code == '\'' || code == '\\')
    key = std::string("'\\") + char(code) + "'";
  else if (code > 32 && code < 127)
    key = std::string("'") + char(code) + "'";
  else
    key = "chr(" + std::to_string(code) + ")";
  return key + "=>" + std::to_string(width) + "\r\n";
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::cerr << "usage: ftbgen <afm folder> <output folder>\n";
    return 2;
  }
  std::string afmDir = argv[1], outDir = argv[2];
  if (!afmDir.empty() && afmDir.back() != '/')
    afmDir += '/';
  if (!outDir.empty() && outDir.back() != '/')
    outDir += '/';

  for (const Font &font : kFonts) {
    Metrics m;
    if (!readAfm(afmDir + font.afm + ".afm", m)) {
      std::cerr << "ftbgen: cannot read " << afmDir << font.afm << ".afm\n";
      return 1;
    }
    std::array<int, 256> widths{};
    widths.fill(-1);
    if (font.builtinCodes) {
      for (const auto &[code, w] : m.byCode)
        widths[code] = w;
    } else {
      for (int code = 32; code < 256; ++code) {
        const auto it = m.byName.find(kWinAnsi[code - 32]);
        if (it == m.byName.end()) {
          std::cerr << "ftbgen: " << font.afm << " has no glyph " << kWinAnsi[code - 32] << "\n";
          return 1;
        }
        widths[code] = it->second;
      }
    }
    std::string text;
    for (int code = 0; code < 256; ++code)
      if (widths[code] >= 0)
        text += item(code, widths[code]);
    const std::string path = outDir + font.file + ".ftb";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::cerr << "ftbgen: cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
