// Pictures: the PNG reader on its own, then JPEG and PNG placed in documents.
#include "pdf_support.h"

#include "reports/pdf/JpegInfo.h"
#include "reports/pdf/PngInfo.h"

using namespace pdftest;
using vdz::reports::PngInfo;
using vdz::reports::PngStatus;
using vdz::reports::parsePng;

TEST(PdfPngReader, HeaderFaultsAndDamagedFiles) {
  const std::string good = makePng({});
  struct Case {
    const char *what;
    std::string bytes;
    PngStatus status;
  };
  PngSpec depth16, rgba, greyAlpha, interlaced, compression, filter, noPalette;
  depth16.depth = 16;
  rgba.colorType = 6;
  greyAlpha.colorType = 4;
  interlaced.interlace = 1;
  compression.compression = 1;
  filter.filter = 1;
  noPalette.colorType = 3;
  std::string notIhdr = good;
  notIhdr.replace(12, 4, "IHDX");
  std::string longChunk = good;
  longChunk.replace(33, 4, std::string("\x7f\xff\xff\xff", 4)); // first IDAT claims 2 GB
  const Case cases[] = {
      {"empty", "", PngStatus::NotPng},
      {"gif", "GIF89a....", PngStatus::NotPng},
      {"signature only", good.substr(0, 8), PngStatus::Incorrect},
      {"cut in the header", good.substr(0, 20), PngStatus::Incorrect},
      {"IHDR not first", notIhdr, PngStatus::Incorrect},
      {"length past the end", longChunk, PngStatus::Incorrect},
      {"cut in the data", good.substr(0, 45), PngStatus::Incorrect},
      {"cut in a chunk header", good.substr(0, 36), PngStatus::Incorrect},
      {"16 bit", makePng(depth16), PngStatus::Depth16},
      {"rgba", makePng(rgba), PngStatus::Alpha},
      {"grey alpha", makePng(greyAlpha), PngStatus::Alpha},
      {"interlaced", makePng(interlaced), PngStatus::Interlace},
      {"compression", makePng(compression), PngStatus::Compression},
      {"filter", makePng(filter), PngStatus::Filter},
      {"indexed without palette", makePng(noPalette), PngStatus::MissingPalette},
      {"good", good, PngStatus::Ok},
      {"good without IEND", good.substr(0, good.size() - 12), PngStatus::Ok},
  };
  for (const auto &c : cases) {
    PngInfo info;
    EXPECT_EQ(parsePng(c.bytes, info), c.status) << c.what;
  }
}

TEST(PdfPngReader, ImageDataPaletteAndMasks) {
  PngSpec split;
  split.idatChunks = 3;
  split.emptyChunkFirst = true; // an empty chunk does not end the walk
  PngInfo one, three;
  ASSERT_EQ(parsePng(makePng({}), one), PngStatus::Ok);
  ASSERT_EQ(parsePng(makePng(split), three), PngStatus::Ok);
  EXPECT_EQ(three.data, one.data);
  EXPECT_FALSE(one.data.empty());
  EXPECT_EQ(one.decodeParms, "/DecodeParms << /Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns 2 >>");
  EXPECT_EQ(one.colorSpace, "DeviceRGB");

  struct Case {
    int colorType;
    std::string palette, trns;
    const char *mask;
  };
  const Case cases[] = {
      {0, "", std::string("\x01\x02", 2), "258 258 "},
      {2, "", std::string("\x00\x01\x00\x02\x00\x03", 6), "1 1 2 2 3 3"},
      {3, std::string(48, '\x10'), std::string("\x00\xff", 2), "0 0 "},
      {3, std::string(48, '\x10'), std::string("\xff\x80\x00", 3), "2 2 "},
      {3, std::string(48, '\x10'), std::string("\xff\x80", 2), ""},
      {2, "", std::string("\x00\x01", 2), ""}, // too short for its colour type
  };
  for (const auto &c : cases) {
    PngSpec s;
    s.colorType = c.colorType;
    s.palette = c.palette;
    s.trns = c.trns;
    PngInfo info;
    ASSERT_EQ(parsePng(makePng(s), info), PngStatus::Ok);
    EXPECT_EQ(info.mask, c.mask) << c.colorType;
    EXPECT_EQ(info.palette, c.palette);
  }
}

TEST(PdfJpegReader, SizeAndChannelsFromTheHeader) {
  for (int channels : {1, 3, 4}) {
    const std::string jpg = makeJpeg(30, 40, channels);
    vdz::reports::JpegInfo info;
    ASSERT_TRUE(vdz::reports::jpegInfoFromMemory(reinterpret_cast<const unsigned char *>(jpg.data()), jpg.size(), info));
    EXPECT_EQ(info.width, 30);
    EXPECT_EQ(info.height, 40);
    EXPECT_EQ(info.channels, channels);
    EXPECT_FALSE(vdz::reports::jpegInfoFromMemory(reinterpret_cast<const unsigned char *>(jpg.data()), 30, info));
  }
  vdz::reports::JpegInfo info;
  EXPECT_FALSE(vdz::reports::KPGETJPEGINFO("/nonexistent/foto.jpg", info));
}

class PdfImages : public PdfTest {};

static PngSpec spec(int depth, int colorType, int interlace = 0, int width = 2, int height = 2) {
  PngSpec s;
  s.depth = depth;
  s.colorType = colorType;
  s.interlace = interlace;
  s.width = width;
  s.height = height;
  return s;
}

TEST_F(PdfImages, JpegPlacedTwiceIsStoredOnce) {
  const std::string photo = makeJpeg(300, 400, 3);
  writeFile(dir / "ritratto.nuovo.jpg", photo);
  Writer w("P", "mm", fontDir(), dir.string() + "/");
  w.OPEN();
  w.ADDPAGE();
  w.IMAGE("ritratto.nuovo.jpg", 10, 20, 29); // from the image folder, proportional
  w.ADDPAGE();
  w.IMAGE((dir / "ritratto.nuovo.jpg").string(), 15, 25, 20, 30, "JPG");
  const std::string pdf = output(w);
  EXPECT_EQ(pageLines(pdf, 1).back(), "q 29 0 0 38.67 10 -58.67 cm /I1 Do Q");
  EXPECT_EQ(pageLines(pdf, 2).back(), "q 20 0 0 30 15 -55 cm /I1 Do Q");
  const std::string object = "8 0 obj\n<< /Type /XObject\n/Subtype /Image\n/Width 300\n/Height 400\n"
                             "/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n/Filter /DCTDecode\n/Length " +
                             std::to_string(photo.size()) + " >>\nstream\n" + photo + "\nendstream\nendobj\n";
  EXPECT_NE(pdf.find(object), std::string::npos);
  EXPECT_NE(pdf.find("/XObject <<\n/I1 8 0 R\n>> >> >>"), std::string::npos);
  EXPECT_EQ(pdf.find("/I2"), std::string::npos);
}

TEST_F(PdfImages, PalettedPngGetsItsPaletteObjectAndMask) {
  PngSpec s;
  s.colorType = 3;
  s.palette = std::string(48, '\x40');
  s.trns = std::string("\x00", 1);
  writeFile(dir / "logo.png", makePng(s));
  writeFile(dir / "grey.png", makePng(spec(8, 0, 0, 3, 1)));
  Writer w;
  w.OPEN();
  w.ADDPAGE();
  w.IMAGE((dir / "logo.png").string(), 10, 10, 20, 20);
  w.IMAGE((dir / "grey.png").string(), 40, 10, 30);
  const std::string pdf = output(w);
  EXPECT_NE(pdf.find("5 0 obj\n<< /Type /XObject\n/Subtype /Image\n/Width 2\n/Height 2\n"
                     "/ColorSpace [/Indexed /DeviceRGB 15 6 0 R]\n/BitsPerComponent 8\n/Filter /FlateDecode\n"
                     "/DecodeParms << /Predictor 15 /Colors 1 /BitsPerComponent 8 /Columns 2 >>\n/Mask [0 0 ]\n"),
            std::string::npos);
  EXPECT_NE(pdf.find("6 0 obj\n<< /Length 48 >>\nstream\n" + s.palette + "\nendstream\nendobj\n"), std::string::npos);
  EXPECT_NE(pdf.find("7 0 obj\n<< /Type /XObject\n/Subtype /Image\n/Width 3\n/Height 1\n/ColorSpace /DeviceGray\n"),
            std::string::npos);
  EXPECT_NE(pdf.find("/XObject <<\n/I1 5 0 R\n/I2 7 0 R\n>>"), std::string::npos);
  EXPECT_EQ(pageLines(pdf).back(), "q 30 0 0 10 40 -20 cm /I2 Do Q");
}

TEST_F(PdfImages, EveryImageFaultHasItsMessage) {
  const std::string d = dir.string() + "/";
  writeFile(dir / "grande.jpg", makeJpeg(8, 8, 3) + std::string(65001, '\0'));
  writeFile(dir / "rotto.jpg", "not a jpeg");
  writeFile(dir / "finto.png", "GIF89a");
  writeFile(dir / "alto.png", makePng(spec(16, 2)));
  writeFile(dir / "rgba.png", makePng(spec(8, 6)));
  writeFile(dir / "inter.png", makePng(spec(8, 2, 1)));
  writeFile(dir / "corto.png", makePng({}).substr(0, 40));
  writeFile(dir / "pal.png", makePng(spec(8, 3)));
  writeFile(dir / "foto", "x");
  struct Case {
    std::string file, type, message;
  };
  const Case cases[] = {
      {d + "foto", "", "Il file immagine non ha estensione e nessun tipo è stato specificato: " + d + "foto"},
      {d + "foto.gif", "", "Il file immagine è di un tipo non supportato: gif"},
      {d + "foto", "gif", "Il file immagine è di un tipo non supportato: gif"},
      {d + "manca.jpg", "", "File immagine errato o mancante: " + d + "manca.jpg"},
      {d + "rotto.jpg", "", "File immagine errato o mancante: " + d + "rotto.jpg"},
      {d + "grande.jpg", "", "File Jpeg troppo grande: " + d + "grande.jpg"},
      {d + "manca.png", "", "Impossibile aprire il file immagine: " + d + "manca.png: file o cartella inesistente"},
      {d + "finto.png", "", "Il file non è un'immagine PNG: " + d + "finto.png"},
      {d + "alto.png", "", "Profondità di colore a 16 bit non supportata: " + d + "alto.png"},
      {d + "rgba.png", "", "Canale di trasparenza non supportato: " + d + "rgba.png"},
      {d + "inter.png", "", "Immagini interlacciate non supportate: " + d + "inter.png"},
      {d + "corto.png", "", "File PNG non valido: " + d + "corto.png"},
      {d + "pal.png", "", "Tavolozza dei colori mancante: " + d + "pal.png"},
  };
  for (const auto &c : cases) {
    Writer w;
    w.OPEN();
    w.ADDPAGE();
    EXPECT_RAZEV_ERROR(w.IMAGE(c.file, 0, 0, 10, 10, c.type), c.message);
  }
}
