#include "acquisition/Supplements.h"

namespace vdz {

FSUPPRESULT FSUPP(tables::CAAS &, tables::FESTE &, const std::array<GIORNOCONTR, 7> &, std::int64_t,
                  const std::vector<COPPIATIMB> &, int, bool) {
  return {};
}

std::int64_t ORANOT(std::string_view, std::string_view, std::string_view, std::string_view) { return 0; }

} // namespace vdz
