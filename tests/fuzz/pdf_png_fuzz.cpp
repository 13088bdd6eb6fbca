// The PNG reader of the PDF writer on arbitrary bytes: never a read outside
// the input, and what it returns comes from the input.
#include "reports/pdf/PngInfo.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  vdz::reports::PngInfo info;
  if (vdz::reports::parsePng(bytes, info) == vdz::reports::PngStatus::Ok) {
    if (info.data.size() + info.palette.size() > size || info.width < 0 || info.height < 0)
      std::abort();
  }
  return 0;
}
