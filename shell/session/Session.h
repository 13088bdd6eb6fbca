#pragma once
// The session register: one row of GUSES (guses.qmx in the data folder) per
// running copy of the program, {operator, workstation}. Registering at start
// clears what a workstation left behind after an unclean end and keeps an
// operator from working on two live workstations at once; every menu command
// checks that this workstation's row is still there.
//
// Names are compared whole, without surrounding blanks: a row of PC10 is not
// a row of PC1.
#include "platform/outside/locks.h"
#include "shell/services/FileIni.h"

#include <string>
#include <string_view>

namespace vdz {

namespace ini {
// Local rovu.ini: this workstation's network name, for machines whose host
// names clash in their first 15 characters (and for tests).
inline constexpr IniKey kNetName{kSrv, "NetName"};
} // namespace ini

// This workstation's network name, the name other workstations ping: local
// rovu.ini "Srv"/"NetName" when set, else the short host name; trimmed, at
// most 15 characters (the width of GUSES.NETN).
std::string WorkstationName();

// What the lock library is given at start, from the program globals.
outside::StdSettings STDSETTINGS();

namespace session {

inline constexpr std::string_view kClosedElsewhere =
    "La sessione di lavoro è stata chiusa da un altro PC !";

// lStart TRUE registers this session: TRUE when the session may go on, FALSE
// when the start-up must end (the same operator works on a workstation that
// answers a ping, or the row could not be written). Rows this workstation
// left behind and rows of the same operator on silent workstations are
// removed with their operators' locks; when this succeeds, a token held by
// this operator or by the operator of a removed row is cleared, unless a
// process that still runs holds it.
// `anotherCopyHere`: another copy of the program runs on this workstation
// (a second copy allowed by "Srv"/"Mst" = "0"), so the rows of this
// workstation are live, not left behind.
//
// lStart FALSE removes the row of this operator on this workstation; always TRUE.
bool GEGUSE(bool lStart, bool anotherCopyHere = false);

// TRUE while this workstation's row exists. Otherwise shows the error
// kClosedElsewhere and answers FALSE: the caller then ends the program at
// once, without any of the logout steps (another workstation has already
// released this operator's locks).
bool OKGUSE();

} // namespace session
} // namespace vdz
