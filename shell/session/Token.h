#pragma once
// The exclusive-operation token: one value in the shared rovu.ini ("Srv"/
// "TotLo") holding a code digit followed at once by the holder's operator
// name. Operations that need the archives alone take their code and release
// it with "0"; windows over the archives ask with "1" whether one is running.
//
// The token is taken by a compare-and-set under the INI file's lock, so of
// any number of processes asking at once exactly one gets it. Beside it
// ("Srv"/"TotLoOwn") the holding process is recorded (the lock library's
// owner tag): a token whose process is gone is stale, and the next request
// clears it with a log line. A token with no such record (written by an
// earlier version) belongs to its operator and is never stale.
#include <string>
#include <string_view>
#include <vector>

namespace vdz {

// Codes of the token.
namespace totlo {
inline constexpr std::string_view kRelease = "0";
inline constexpr std::string_view kCheck = "1";
inline constexpr std::string_view kIndexRebuild = "2";
inline constexpr std::string_view kNewYear = "3";
inline constexpr std::string_view kBackup = "4";
inline constexpr std::string_view kAcquisition = "5";
inline constexpr std::string_view kRecalculation = "6";
} // namespace totlo

// TRUE: the caller may go on (release done or not needed; nothing exclusive
// running; the token is now held by this process). FALSE: refused, the
// warning naming the holder has been shown, or the token could not be read
// or written (a warning says so; a release that fails is logged). While the
// program is starting (G().INAVVIO) the answer is FALSE at once, silently,
// and the token is not touched.
[[nodiscard]] bool TOTLO(std::string_view cCode);

// The start-up clean-up: clears the token when one of `operators` holds it
// and its process is not known to run (gone, or not recorded). FALSE when it
// should have been cleared and could not be (logged).
[[nodiscard]] bool CLEARTOKENOF(const std::vector<std::string> &operators);

// The refusal text shown while `holder` (the stored value, trimmed) holds
// the token.
std::string TOTLOREFUSAL(std::string_view holder);

} // namespace vdz
