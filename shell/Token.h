#pragma once
// The exclusive-operation token: one value in the shared rovu.ini ("Srv"/
// "TotLo") holding a code digit followed at once by the holder's operator
// name. Operations that need the archives alone take their code and release
// it with "0"; windows over the archives ask with "1" whether one is running.
#include <string>
#include <string_view>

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
// running; the token is now held by this operator). FALSE: refused, the
// warning naming the holder has been shown, or the token could not be
// written. While the program is starting (G().INAVVIO) the answer is FALSE
// at once, silently, and the token is not touched.
bool TOTLO(std::string_view cCode);

// The refusal text shown while `holder` (the stored value, trimmed) holds
// the token.
std::string TOTLOREFUSAL(std::string_view holder);

} // namespace vdz
