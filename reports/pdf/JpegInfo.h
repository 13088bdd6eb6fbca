#pragma once
// Size and colour layout of a JPEG file, read from its header alone.
#include <cstddef>
#include <string>

namespace vdz::reports {

struct JpegInfo {
  int width = 0;
  int height = 0;
  int channels = 0;
};

// Reads the header of the JPEG file; false when it is missing or is no
// readable JPEG. Nothing is decoded.
bool KPGETJPEGINFO(const std::string &file, JpegInfo &info);

// The same for JPEG bytes in memory.
bool jpegInfoFromMemory(const unsigned char *data, size_t size, JpegInfo &info);

} // namespace vdz::reports
