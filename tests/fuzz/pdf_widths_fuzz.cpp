// The character width file parser of the PDF writer on arbitrary text: every
// item lands inside the 256-entry table or is refused.
#include "reports/pdf/Razev.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 32000)
    return 0;
  vdz::reports::RAZEV::WidthTable table{};
  std::string bad;
  vdz::reports::RAZEV::PARSEWIDTHS(std::string_view(reinterpret_cast<const char *>(data), size), table, bad);
  return 0;
}
