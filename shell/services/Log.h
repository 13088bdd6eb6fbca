#pragma once
// Log files of the data folder, one per kind of event:
// "e" rovu.log (errors, sessions), "l" presl.log (unused, trimmed like the
// others), "n" presn.log (badges that match no employee), "a" presa.log
// (logins and logouts).
#include <string>
#include <string_view>

namespace vdz {

// Appends "[dd/mm/yy-hh:mm:ss] " + NOMEOPER + " - " + cText + CR LF to the
// file of kind cKind in G().DIRMAIN, in Windows-1252. Control characters
// are written out as text ("\r", "\x1B"), so a text cannot forge lines. A
// log that is a link or no regular file is not written through: the line
// goes, with the reason, to "voerror.log" of G().DIRPROG. An unknown kind is
// dropped; logging never stops the caller.
void LOGG(std::string_view cKind, std::string_view cText);

// Appends `line` and CR LF, in one write, to the log file `name` of the open
// folder `dir` (AT_FDCWD: `name` is a full path), in Windows-1252 as every
// log is kept; a character the code page lacks becomes "?". The file is
// created with `mode` when missing and never written through a link. False,
// errno telling why, when the line was not written.
[[nodiscard]] bool appendLogLine(int dir, const std::string &name, std::string_view line, unsigned mode = 0644);

// A log line that its log in the data folder did not take: appended to
// "voerror.log" of `dirprog` as `head` + "Non scritto in " + `why` + ": " +
// `text`, control characters written out; standard error when that fails
// too.
void logInProgramFolder(const std::string &dirprog, std::string_view head, std::string_view why,
                        std::string_view text);

// Cuts each of presl, presa, rovu and presn (in that order) to its last 500
// lines, logging "Pulizia <name>.log" to rovu.log for every file cut. Missing
// files are skipped; a file that cannot be read or rewritten (a link among
// them) is left as it was, with a log line that names it.
void LOGCLE();

} // namespace vdz
