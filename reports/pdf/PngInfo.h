#pragma once
// What the PDF writer takes from a PNG file: the header, the palette, the
// transparency key and the compressed image data, which go into the document
// unchanged. Every read is bounded by the bytes given.
#include <cstdint>
#include <string>
#include <string_view>

namespace vdz::reports {

enum class PngStatus {
  Ok,
  NotPng,          // no PNG signature
  Incorrect,       // no IHDR first, or a chunk running past the end
  Depth16,
  Alpha,           // colour types with an alpha channel (and unknown ones)
  Compression,
  Filter,
  Interlace,
  MissingPalette,
};

struct PngInfo {
  int width = 0;
  int height = 0;
  int bitDepth = 0;
  int colorType = 0;
  std::string colorSpace;  // DeviceGray, DeviceRGB or Indexed
  std::string decodeParms; // the whole /DecodeParms entry
  std::string data;        // all IDAT data, joined in file order
  std::string palette;     // PLTE data
  std::string mask;        // colour-key mask values from tRNS, or empty
};

// Big-endian unsigned 32-bit number at `pos`; the caller checks the bounds.
uint32_t readBigEndian32(std::string_view bytes, size_t pos);

PngStatus parsePng(std::string_view bytes, PngInfo &info);

} // namespace vdz::reports
