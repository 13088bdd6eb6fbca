#pragma once
// Why a call of the system failed, in Italian: the common reasons in words
// of their own; any other after an Italian sentence that says it is the
// system's, with its number and the system's text.
#include <string>
#include <system_error>

namespace vdz {

std::string systemReason(int err);
// An error code of the generic or system category as systemReason; any
// other category after the same sentence.
std::string systemReason(const std::error_code &ec);

} // namespace vdz
