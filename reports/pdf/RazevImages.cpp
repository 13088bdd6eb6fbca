// Pictures: JPEG files go into the document unchanged, PNG files as their
// compressed image data; the viewer decodes both.
#include "reports/pdf/JpegInfo.h"
#include "reports/pdf/PngInfo.h"
#include "reports/pdf/Razev.h"

#include "platform/fsutil.h"
#include "platform/xbase.h"

#include <cerrno>
#include <cmath>
#include <iterator>

namespace vdz::reports {
namespace {

constexpr size_t kMaxJpeg = 65000;

} // namespace

void RAZEV::IMAGE(const std::string &file, double x, double y, double w, double h, const std::string &type) {
  const std::string path = file.find('/') == std::string::npos ? IMAGEDIR + file : file;
  int number = FINDIMAGE_(path);
  if (number == 0) {
    std::string kind = type;
    if (kind.empty()) {
      const size_t slash = path.rfind('/');
      const size_t dot = path.rfind('.');
      if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        ERROR("Il file immagine non ha estensione e nessun tipo è stato specificato: " + path);
      kind = path.substr(dot + 1);
    }
    IMAGEREC rec;
    rec.key = Upper(path);
    IMAGES.push_back(std::move(rec));
    number = static_cast<int>(IMAGES.size());
    const std::string lower = Lower(kind);
    if (lower == "jpg" || lower == "jpeg")
      PARSEJPG_(path, number);
    else if (lower == "png")
      PARSEPNG_(path, number);
    else
      ERROR("Il file immagine è di un tipo non supportato: " + kind);
    IMAGES[static_cast<size_t>(number - 1)].number = number;
  }
  const IMAGEREC &img = IMAGES[static_cast<size_t>(number - 1)];
  if (h == 0 && img.width > 0)
    h = std::round(w * img.height / img.width * 100.0) / 100.0;
  OUT_("q " + FMTREAL(w, 5) + " 0 0 " + FMTREAL(h, 5) + " " + FMTREAL(x, 5) + " -" + FMTREAL(y + h, 5) +
       " cm /I" + std::to_string(img.number) + " Do Q");
}

int RAZEV::FINDIMAGE_(const std::string &file) {
  const std::string key = Upper(file);
  for (size_t i = 0; i < IMAGES.size(); ++i)
    if (IMAGES[i].key == key)
      return static_cast<int>(i + 1);
  return 0;
}

void RAZEV::PARSEJPG_(const std::string &file, int imageNumber) {
  JpegInfo info;
  if (!KPGETJPEGINFO(file, info))
    ERROR("File immagine errato o mancante: " + file);
  // Read as a plain file only: a photo's name never leads through a link.
  std::string data;
  if (!fsutil::readFile(file, data, kMaxJpeg))
    ERROR(errno == EFBIG ? "File Jpeg troppo grande: " + file : "Errore in apertura del file: " + fsutil::fileProblem(file, errno));

  IMAGEREC &img = IMAGES[static_cast<size_t>(imageNumber - 1)];
  img.width = info.width;
  img.height = info.height;
  img.colorSpace = info.channels == 3 ? "DeviceRGB" : info.channels == 4 ? "DeviceCMYK" : "DeviceGray";
  img.bits = 8;
  img.filter = "DCTDecode";
  img.data = std::move(data);
}

void RAZEV::PARSEPNG_(const std::string &file, int imageNumber) {
  std::string bytes;
  if (!fsutil::readFile(file, bytes))
    ERROR("Impossibile aprire il file immagine: " + fsutil::fileProblem(file, errno));

  PngInfo png;
  const char *fault = nullptr;
  switch (parsePng(bytes, png)) {
  case PngStatus::Ok: break;
  case PngStatus::NotPng: fault = "Il file non è un'immagine PNG: "; break;
  case PngStatus::Incorrect: fault = "File PNG non valido: "; break;
  case PngStatus::Depth16: fault = "Profondità di colore a 16 bit non supportata: "; break;
  case PngStatus::Alpha: fault = "Canale di trasparenza non supportato: "; break;
  case PngStatus::Compression: fault = "Metodo di compressione sconosciuto: "; break;
  case PngStatus::Filter: fault = "Metodo di filtro sconosciuto: "; break;
  case PngStatus::Interlace: fault = "Immagini interlacciate non supportate: "; break;
  case PngStatus::MissingPalette: fault = "Tavolozza dei colori mancante: "; break;
  }
  if (fault)
    ERROR(fault + file);

  IMAGEREC &img = IMAGES[static_cast<size_t>(imageNumber - 1)];
  img.width = png.width;
  img.height = png.height;
  img.colorSpace = png.colorSpace;
  img.bits = png.bitDepth;
  img.filter = "FlateDecode";
  img.data = std::move(png.data);
  img.decodeParms = std::move(png.decodeParms);
  img.palette = std::move(png.palette);
  img.mask = std::move(png.mask);
}

} // namespace vdz::reports
