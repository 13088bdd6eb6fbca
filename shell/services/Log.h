#pragma once
// Log files of the data folder, one per kind of event:
// "e" rovu.log (errors, sessions), "l" presl.log (unused, trimmed like the
// others), "n" presn.log (badges that match no employee), "a" presa.log
// (logins and logouts).
#include <string_view>

namespace vdz {

// Appends "[dd/mm/yy-hh:mm:ss] " + NOMEOPER + " - " + cText + CR LF to the
// file of kind cKind in G().DIRMAIN, in Windows-1252. Control characters
// become blanks, so a text cannot forge lines. An unknown kind, or a line that
// cannot be written, is dropped: logging never stops the caller.
void LOGG(std::string_view cKind, std::string_view cText);

// Cuts each of presl, presa, rovu and presn (in that order) to its last 500
// lines, logging "Pulizia <name>.log" to rovu.log for every file cut. Files
// that are missing or unreadable are skipped; a file that cannot be rewritten
// is left as it was.
void LOGCLE();

} // namespace vdz
