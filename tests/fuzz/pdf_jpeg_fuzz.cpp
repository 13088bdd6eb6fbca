// The JPEG header reader of the PDF writer on arbitrary bytes.
#include "reports/pdf/JpegInfo.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vdz::reports::JpegInfo info;
  if (vdz::reports::jpegInfoFromMemory(data, size, info) && (info.width <= 0 || info.height <= 0))
    std::abort();
  return 0;
}
