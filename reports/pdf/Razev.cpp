// The document as a whole: construction, the output buffer, objects, pages,
// the closing trailer part, writing the file and the error routine.
#include "reports/pdf/Razev.h"

#include "platform/clock.h"
#include "platform/fsutil.h"
#include "platform/outside/messages.h"
#include "platform/reasons.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vdz::reports {
namespace {

double round2(double v) { return std::round(v * 100.0) / 100.0; }
double round3(double v) { return std::round(v * 1000.0) / 1000.0; }

// Removes a report file, but only a plain file or a link: the name of a
// device or a folder is never taken away.
void removeReportFile(const std::string &fileName) {
  struct stat st {};
  if (::lstat(fileName.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) &&
      !fsutil::removeFile(fileName))
    std::fprintf(stderr, "Impossibile eliminare %s: %s\n", fileName.c_str(), systemReason(errno).c_str());
}

// Writes all of `len` bytes; false on any failure.
bool writeAll(int fd, const char *data, size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(fd, data, len);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      if (n == 0)
        errno = ENOSPC; // nothing written and no reason given: the disk took no more
      return false;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

} // namespace

RAZEV::RAZEV(std::string_view orientation, std::string_view unit, std::string fontDir,
             std::string imageDir)
    : FONTDIR(std::move(fontDir)), IMAGEDIR(std::move(imageDir)) {
  ADDFONT_("courier", "Courier");
  ADDFONT_("courierB", "Courier-Bold");
  ADDFONT_("courierI", "Courier-Oblique");
  ADDFONT_("courierBI", "Courier-BoldOblique");
  ADDFONT_("helvetica", "Helvetica");
  ADDFONT_("helveticaB", "Helvetica-Bold");
  ADDFONT_("helveticaI", "Helvetica-Oblique");
  ADDFONT_("helveticaBI", "Helvetica-BoldOblique");
  ADDFONT_("times", "Times-Roman");
  ADDFONT_("timesB", "Times-Bold");
  ADDFONT_("timesI", "Times-Italic");
  ADDFONT_("timesBI", "Times-BoldItalic");
  ADDFONT_("symbol", "Symbol");
  ADDFONT_("zapfdingbats", "ZapfDingbats");
  ADDFONT_("ean", "ean____0");

  const std::string o = Lower(orientation);
  if (o == "p" || o == "portrait") {
    PAGEWPT = 595.3;
    PAGEHPT = 841.9;
  } else if (o == "l" || o == "landscape") {
    PAGEWPT = 841.9;
    PAGEHPT = 595.3;
  } else {
    ERROR("Orientamento della pagina non valido: " + std::string(orientation));
  }

  if (unit == "pt")
    SCALE = 1;
  else if (unit == "mm")
    SCALE = 72 / 25.4;
  else if (unit == "cm")
    SCALE = 72 / 2.54;
  else if (unit == "in")
    SCALE = 72;
  else
    ERROR("Unità di misura non valida: " + std::string(unit));

  PAGEW = round2(PAGEWPT / SCALE);
  PAGEH = round2(PAGEHPT / SCALE);
  LINEWIDTH = round3(0.567 / SCALE);
  const double margin = round2(28.35 / SCALE);
  SETMARGINS(margin, margin);
  CELLMARGIN = margin / 20;
  SETAUTOPAGEBREAK(true, margin);
  SETDISPLAYMODE("fullwidth", 100);
}

RAZEV::~RAZEV() = default;

bool RAZEV::MAKEPDF(const std::string &fileName, const std::function<void()> &draw) {
  // An old copy must never pass for this run's output.
  removeReportFile(fileName);
  try {
    draw();
    OUTPUT(fileName);
    return true;
  } catch (const RazevError &) {
    return false;
  }
}

// ---------------------------------------------------------------- output buffer

void RAZEV::BUFOUT_(std::string_view s) {
  if (s.empty())
    return;
  if (s.size() > static_cast<size_t>(kBlockSize))
    ERROR("Blocco di testo troppo grande per il documento");
  if (BLOCKPTR.empty() || BLOCKLEN.back() + s.size() > static_cast<size_t>(kBlockSize)) {
    if (BLOCKPTR.size() == static_cast<size_t>(kMaxBlocks))
      ERROR("Documento PDF troppo grande");
    BLOCKPTR.push_back(std::make_unique<char[]>(kBlockSize));
    BLOCKLEN.push_back(0);
  }
  std::memcpy(BLOCKPTR.back().get() + BLOCKLEN.back(), s.data(), s.size());
  BLOCKLEN.back() += static_cast<int>(s.size());
  TOTALLEN += static_cast<int>(s.size());
}

void RAZEV::OUT_(std::string_view s) {
  if (MEASURING)
    return;
  BUFOUT_(s);
  BUFOUT_("\n");
}

void RAZEV::NEWOBJ_() {
  if (NOBJ >= kMaxObjects)
    ERROR("Troppi oggetti nel documento PDF");
  ++NOBJ;
  OBJOFFSET[NOBJ] = TOTALLEN;
  OUT_(std::to_string(NOBJ) + " 0 obj");
}

// ---------------------------------------------------------------- document and pages

void RAZEV::OPEN() {
  BEGINDOC_();
  DOCOPEN = true;
}

void RAZEV::BEGINDOC_() { OUT_("%PDF-1.3"); }

void RAZEV::ADDPAGE() {
  const std::string family = FONTFAMILY, style = FONTSTYLE;
  const double sizePt = FONTSIZEPT, lineWidth = LINEWIDTH;
  const std::string drawColor = DRAWCOLOR, fillColor = FILLCOLOR, textColor = TEXTCOLOR;
  const bool textColorOwn = TEXTCOLOROWN;

  if (NPAGE > 0) {
    INFOOTER = true;
    FOOTER();
    INFOOTER = false;
    ENDPAGE_();
  }
  BEGINPAGE_();
  OUT_("2 J");
  OUT_(FMTREAL(lineWidth, 4) + " w");
  if (!family.empty())
    SETFONT(family, style, sizePt);
  if (drawColor != "0 G")
    OUT_(drawColor);
  if (fillColor != "0 g")
    OUT_(fillColor);
  TEXTCOLOR = textColor;
  TEXTCOLOROWN = textColorOwn;

  HEADER(false);

  // Whatever the header changed does not leak into the page's own drawing.
  if (LINEWIDTH != lineWidth) {
    LINEWIDTH = lineWidth;
    OUT_(FMTREAL(lineWidth, 4) + " w");
  }
  if (!family.empty())
    SETFONT(family, style, sizePt);
  if (DRAWCOLOR != drawColor) {
    DRAWCOLOR = drawColor;
    OUT_(drawColor);
  }
  if (FILLCOLOR != fillColor) {
    FILLCOLOR = fillColor;
    OUT_(fillColor);
  }
  TEXTCOLOR = textColor;
  TEXTCOLOROWN = textColorOwn;
}

void RAZEV::BEGINPAGE_() {
  ++NPAGE;
  CURX = LEFTMARGIN;
  CURY = TOPMARGIN;
  LASTCELLH = 0;
  FONTFAMILY.clear();

  NEWOBJ_();
  OUT_("<< /Type /Page");
  OUT_("/Parent 1 0 R");
  OUT_("/Contents " + std::to_string(NOBJ + 1) + " 0 R >>");
  OUT_("endobj");
  NEWOBJ_();
  OUT_("<< /Length " + std::to_string(NOBJ + 1) + " 0 R >>");
  OUT_("stream");
  STREAMSTART = TOTALLEN;
  OUT_(FMTREAL(SCALE, 6) + " 0 0 " + FMTREAL(SCALE, 6) + " 0 " + FMTREAL(PAGEHPT, 4) + " cm");
}

void RAZEV::ENDPAGE_() {
  const int length = TOTALLEN - STREAMSTART;
  OUT_("endstream");
  OUT_("endobj");
  NEWOBJ_();
  OUT_(std::to_string(length));
  OUT_("endobj");
}

void RAZEV::CLOSE() {
  if (NPAGE == 0)
    ERROR("Documento vuoto");
  INFOOTER = true;
  FOOTER();
  INFOOTER = false;
  ENDPAGE_();
  ENDDOC_();
  DOCOPEN = false;
}

void RAZEV::ENDDOC_() {
  // Fonts, as standard Type 1 fonts of the viewer: nothing is embedded.
  const int fontBase = NOBJ;
  for (const USEDFONT &f : USEDFONTS) {
    NEWOBJ_();
    OUT_("<< /Type /Font");
    OUT_("/Subtype /Type1");
    OUT_("/BaseFont /" + f.postscript);
    if (f.postscript != "Symbol" && f.postscript != "ZapfDingbats")
      OUT_("/Encoding /WinAnsiEncoding");
    OUT_(" >>");
    OUT_("endobj");
  }

  // Images; an indexed image is followed by its palette object.
  const int imageBase = NOBJ;
  for (const IMAGEREC &img : IMAGES) {
    NEWOBJ_();
    OUT_("<< /Type /XObject");
    OUT_("/Subtype /Image");
    OUT_("/Width " + std::to_string(img.width));
    OUT_("/Height " + std::to_string(img.height));
    if (img.colorSpace == "Indexed")
      OUT_("/ColorSpace [/Indexed /DeviceRGB " + std::to_string(img.palette.size() / 3 - 1) + " " +
           std::to_string(NOBJ + 1) + " 0 R]");
    else
      OUT_("/ColorSpace /" + img.colorSpace);
    OUT_("/BitsPerComponent " + std::to_string(img.bits));
    OUT_("/Filter /" + img.filter);
    if (!img.decodeParms.empty())
      OUT_(img.decodeParms);
    if (!img.mask.empty())
      OUT_("/Mask [" + img.mask + "]");
    OUT_("/Length " + std::to_string(img.data.size()) + " >>");
    OUT_("stream");
    OUT_(img.data);
    OUT_("endstream");
    OUT_("endobj");
    if (img.colorSpace == "Indexed") {
      NEWOBJ_();
      OUT_("<< /Length " + std::to_string(img.palette.size()) + " >>");
      OUT_("stream");
      OUT_(img.palette);
      OUT_("endstream");
      OUT_("endobj");
    }
  }

  // Page tree, object 1, with the resources every page inherits.
  OBJOFFSET[1] = TOTALLEN;
  OUT_("1 0 obj");
  OUT_("<< /Type /Pages");
  std::string kids = "/Kids [";
  for (int p = 1; p <= NPAGE; ++p)
    kids += std::to_string(3 * p - 1) + " 0 R ";
  OUT_(kids + "]");
  OUT_("/Count " + std::to_string(NPAGE));
  OUT_("/MediaBox [0 0 " + FMTREAL(PAGEWPT, 4) + " " + FMTREAL(PAGEHPT, 4) + "]");
  OUT_("/Resources << /ProcSet [/PDF /Text /ImageB /ImageC /ImageI]");
  OUT_("/Font <<");
  for (const USEDFONT &f : USEDFONTS)
    OUT_("/F" + std::to_string(f.number) + " " + std::to_string(fontBase + f.number) + " 0 R");
  OUT_(">>");
  OUT_("/XObject <<");
  int palettesBefore = 0;
  for (const IMAGEREC &img : IMAGES) {
    OUT_("/I" + std::to_string(img.number) + " " +
         std::to_string(imageBase + img.number + palettesBefore) + " 0 R");
    if (img.colorSpace == "Indexed")
      ++palettesBefore;
  }
  OUT_(">> >> >>");
  OUT_("endobj");

  // Information.
  NEWOBJ_();
  OUT_("<< /Producer (RAZEV 0.9)");
  const std::pair<const char *, const std::string *> infos[] = {
      {"/Title (", &TITLE},       {"/Subject (", &SUBJECT},   {"/Author (", &AUTHOR},
      {"/Keywords (", &KEYWORDS}, {"/Creator (", &CREATOR},
  };
  for (const auto &[name, value] : infos)
    if (!value->empty())
      OUT_(name + ESCAPE_(textcodec::fromUtf8(*value)) + ")");
  const Date today = clock::today();
  char date[32];
  std::snprintf(date, sizeof date, "%04d%02d%02d", today.year(), today.month(), today.day());
  OUT_(std::string("/CreationDate (D:") + date + "120000) >>");
  OUT_("endobj");

  // Catalogue.
  NEWOBJ_();
  OUT_("<< /Type /Catalog");
  if (DISPLAYMODE == "fullpage")
    OUT_("/OpenAction [2 0 R /Fit]");
  else if (DISPLAYMODE == "fullwidth")
    OUT_("/OpenAction [2 0 R /FitH null]");
  else if (DISPLAYMODE == "real")
    OUT_("/OpenAction [2 0 R /XYZ null null 1]");
  else
    OUT_("/OpenAction [2 0 R /XYZ null null " + FMTREAL(Val(DISPLAYMODE) / 100, 1) + "]");
  OUT_("/Pages 1 0 R >>");
  OUT_("endobj");

  // Cross-reference table and trailer.
  const int xref = TOTALLEN;
  OUT_("xref");
  OUT_("0 " + std::to_string(NOBJ + 1));
  OUT_("0000000000 65535 f ");
  for (int n = 1; n <= NOBJ; ++n) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010d 00000 n ", OBJOFFSET[n]);
    OUT_(entry);
  }
  OUT_("trailer");
  OUT_("<< /Size " + std::to_string(NOBJ + 1));
  OUT_("/Root " + std::to_string(NOBJ) + " 0 R");
  OUT_("/Info " + std::to_string(NOBJ - 1) + " 0 R >>");
  OUT_("startxref");
  OUT_(std::to_string(xref));
  OUT_("%%EOF");
}

void RAZEV::OUTPUT(const std::string &fileName) {
  if (DOCOPEN)
    CLOSE();
  // Never through a link or into anything but a plain file.
  const int fd = fsutil::openFile(fileName, O_WRONLY | O_CREAT | O_TRUNC, 0666).release();
  if (fd < 0)
    ERROR("Impossibile creare il file: " + fsutil::fileProblem(fileName, errno));
  bool ok = true;
  int err = 0;
  for (size_t b = 0; b < BLOCKPTR.size() && ok; ++b)
    if (BLOCKPTR[b] && BLOCKLEN[b] > 0)
      ok = writeAll(fd, BLOCKPTR[b].get(), static_cast<size_t>(BLOCKLEN[b]));
  if (!ok)
    err = errno;
  // A failed close can be the first sign of a full disk.
  if (::close(fd) != 0) {
    if (ok)
      err = errno;
    ok = false;
  }
  if (!ok) {
    // A partial report must not be opened or printed later.
    if (!fsutil::removeFile(fileName))
      std::fprintf(stderr, "Impossibile eliminare %s: %s\n", fileName.c_str(), systemReason(errno).c_str());
    ERROR("Errore nella scrittura del file" + (err != 0 ? ": " + fsutil::writeErrorText(err) : std::string()));
  }
}

void RAZEV::DESTROY() { CLEANUP_(); }

void RAZEV::CLEANUP_() {
  BLOCKPTR.clear();
  BLOCKLEN.clear();
  TOTALLEN = 0;
  for (USEDFONT &f : USEDFONTS)
    f.widths.reset();
}

void RAZEV::ERROR(const std::string &message) {
  {
    const outside::ScopedBoxStyle style(kRazevErrorCaption, outside::BoxIcon::None);
    outside::Error(nullptr, kRazevErrorPrefix + message);
  }
  throw RazevError(message);
}

// ---------------------------------------------------------------- settings

void RAZEV::SETDISPLAYMODE(const std::string &mode, int zoom) {
  if (mode == "fullpage" || mode == "fullwidth" || mode == "real" || mode == "default")
    DISPLAYMODE = mode;
  else if (mode == "zoom")
    DISPLAYMODE = std::to_string(zoom);
  else
    ERROR("Modalità di visualizzazione non valida: " + mode);
}

void RAZEV::SETPAGESIZE(bool alternative) {
  const bool portrait = PAGEWPT < PAGEHPT;
  const double shortSide = alternative ? 594 : 595.3;
  const double longSide = alternative ? 864 : 841.9;
  PAGEWPT = portrait ? shortSide : longSide;
  PAGEHPT = portrait ? longSide : shortSide;
}

void RAZEV::SETTITLE(const std::string &text) { TITLE = text; }
void RAZEV::SETSUBJECT(const std::string &text) { SUBJECT = text; }
void RAZEV::SETAUTHOR(const std::string &text) { AUTHOR = text; }
void RAZEV::SETKEYWORDS(const std::string &text) { KEYWORDS = text; }
void RAZEV::SETCREATOR(const std::string &text) { CREATOR = text; }

// ---------------------------------------------------------------- text helpers

std::string RAZEV::FMTREAL(double number, int decimals) {
  // Halves round away from zero, as the runtime's own number formatting does.
  const double p = std::pow(10.0, decimals);
  double rounded = std::round(number * p) / p;
  if (rounded == 0)
    rounded = 0; // no "-0"
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", decimals + 6, decimals, rounded);
  std::string s(buf);
  s.erase(0, s.find_first_not_of(' '));
  for (char &c : s)
    if (c == ',')
      c = '.';
  if (s.find('.') != std::string::npos) {
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.')
      s.pop_back();
  }
  return s;
}

std::string RAZEV::ESCAPE_(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '(' || c == ')')
      out += '\\';
    out += c;
  }
  return out;
}

} // namespace vdz::reports
