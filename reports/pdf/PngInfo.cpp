#include "reports/pdf/PngInfo.h"

namespace vdz::reports {
namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
// Signature, IHDR length and type, and the 13 bytes of the header.
constexpr size_t kHeaderEnd = 8 + 8 + 13;

unsigned byteAt(std::string_view b, size_t pos) { return static_cast<unsigned char>(b[pos]); }

unsigned readBigEndian16(std::string_view b, size_t pos) { return byteAt(b, pos) << 8 | byteAt(b, pos + 1); }

// The colour-key mask of a tRNS chunk; a chunk too short for its colour type
// gives none.
std::string maskOf(std::string_view trns, int colorType) {
  const auto twice = [](unsigned v) {
    const std::string s = std::to_string(v);
    return s + " " + s;
  };
  switch (colorType) {
  case 0:
    if (trns.size() >= 2)
      return twice(readBigEndian16(trns, 0)) + " ";
    break;
  case 2:
    if (trns.size() >= 6)
      return twice(readBigEndian16(trns, 0)) + " " + twice(readBigEndian16(trns, 2)) + " " +
             twice(readBigEndian16(trns, 4));
    break;
  case 3:
    for (size_t p = 0; p < trns.size(); ++p)
      if (byteAt(trns, p) == 0)
        return twice(static_cast<unsigned>(p)) + " ";
    break;
  }
  return {};
}

} // namespace

uint32_t readBigEndian32(std::string_view b, size_t pos) {
  return uint32_t(byteAt(b, pos)) << 24 | uint32_t(byteAt(b, pos + 1)) << 16 |
         uint32_t(byteAt(b, pos + 2)) << 8 | uint32_t(byteAt(b, pos + 3));
}

PngStatus parsePng(std::string_view bytes, PngInfo &info) {
  info = PngInfo{};
  if (bytes.size() < kSignature.size() || bytes.substr(0, kSignature.size()) != kSignature)
    return PngStatus::NotPng;
  if (bytes.size() < kHeaderEnd || bytes.substr(12, 4) != "IHDR")
    return PngStatus::Incorrect;
  const uint32_t width = readBigEndian32(bytes, 16);
  const uint32_t height = readBigEndian32(bytes, 20);
  if (width > 0x7fffffffu || height > 0x7fffffffu)
    return PngStatus::Incorrect;
  info.width = static_cast<int>(width);
  info.height = static_cast<int>(height);
  info.bitDepth = static_cast<int>(byteAt(bytes, 24));
  if (info.bitDepth > 8)
    return PngStatus::Depth16;
  info.colorType = static_cast<int>(byteAt(bytes, 25));
  switch (info.colorType) {
  case 0: info.colorSpace = "DeviceGray"; break;
  case 2: info.colorSpace = "DeviceRGB"; break;
  case 3: info.colorSpace = "Indexed"; break;
  default: return PngStatus::Alpha;
  }
  if (byteAt(bytes, 26) != 0)
    return PngStatus::Compression;
  if (byteAt(bytes, 27) != 0)
    return PngStatus::Filter;
  if (byteAt(bytes, 28) != 0)
    return PngStatus::Interlace;
  info.decodeParms = "/DecodeParms << /Predictor 15 /Colors " +
                     std::to_string(info.colorType == 2 ? 3 : 1) + " /BitsPerComponent " +
                     std::to_string(info.bitDepth) + " /Columns " + std::to_string(info.width) + " >>";

  // The chunks after the header: the walk ends at IEND or where the file
  // ends cleanly between chunks; a chunk cut short is a damaged file.
  size_t pos = kHeaderEnd + 4;
  if (pos > bytes.size())
    return PngStatus::Incorrect;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 8)
      return PngStatus::Incorrect;
    const uint32_t length = readBigEndian32(bytes, pos);
    const std::string_view type = bytes.substr(pos + 4, 4);
    pos += 8;
    if (type == "IEND")
      break;
    if (length > bytes.size() - pos || bytes.size() - pos - length < 4)
      return PngStatus::Incorrect;
    const std::string_view chunk = bytes.substr(pos, length);
    if (type == "PLTE")
      info.palette.assign(chunk);
    else if (type == "tRNS")
      info.mask = maskOf(chunk, info.colorType);
    else if (type == "IDAT")
      info.data.append(chunk);
    pos += length + 4; // the CRC is not checked
  }
  if (info.colorType == 3 && info.palette.empty())
    return PngStatus::MissingPalette;
  return PngStatus::Ok;
}

} // namespace vdz::reports
