/*
 * Keeps the shared GUSES table in step with running copies of the program. At start it walks every
 * row, clears rows this workstation left behind, refuses a second live session of the same
 * operator and logs silent workstations of other operators, then appends its own row; at the end
 * it deletes that row again. Liveness is judged by one ICMP echo through TCPIP. OKGUSE is the
 * cheap check made later, matching the workstation name alone. Lock release and token clean-up go
 * through the lock library and Token.
 */
#include "shell/session/Session.h"

#include "platform/clock.h"
#include "platform/icmp/icmp.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "shell/services/QlHelpers.h"
#include "shell/session/TCPIP.h"
#include "shell/session/Token.h"
#include "tables/TableServer.h"

#include <algorithm>
#include <vector>

namespace vdz {
namespace {

constexpr size_t kNameWidth = 15; // GUSES.OP and GUSES.NETN

std::string me() { return AllTrim(G().NOMEOPER); }

// Alive only when the probe's response starts with "Reply from"; every failure text the probe sets
// starts otherwise.
bool answered(TCPIP &probe, const std::string &host) {
  probe.PING(host);
  return probe.RESPONSE().starts_with("Reply from");
}

// The register runs before the start-up binds the lock library, yet removing
// a stale row must release its operator's locks.
void ensureLockLibrary() {
  // Initialised at most once here; when the start-up has already bound the library, nothing
  // changes.
  if (!outside::stdReady())
    outside::InitStd(STDSETTINGS());
}

void releaseLocksOf(const std::string &op) {
  if (!outside::ACLock(op, "GEGUSE"))
    LOGG("e", "Impossibile rilasciare i blocchi di " + op);
}

// `released` starts with this operator, so the same-operator branch, whose op equals me(), need
// not add it again; only operators of rows actually deleted here join it.
bool registerSession(bool anotherCopyHere) {
  TCPIP probe;
  const std::string w = WorkstationName();
  ensureLockLibrary();
  tables::GUSES guses(tableFolders(), tables::TableServer::Mode::Shared);
  bool result = true;
  std::vector<std::string> released{me()};

  // A break on a live duplicate skips the remaining rows and, through `result`, the append below.
  for (guses.goTop(); !guses.eof(); guses.skip(1)) {
    const std::string op = AllTrim(guses.get("OP"));
    const std::string netn = AllTrim(guses.get("NETN"));
    if (netn == w) {
      // Two copies on one workstation each have a live row here.
      if (anotherCopyHere)
        continue;
      LOGG("e", "Mancata chiusura " + Upper(op) + " dal PC " + w);
      outside::Warning(nullptr, "L' ultima sessione di lavoro non è sta chiusa correttamente\r"
                                "dall'utente " +
                                    Upper(op) + " !");
      // The operator's locks are released below whether or not the delete succeeded.
      if (guses.deleteRecord())
        released.push_back(op);
      releaseLocksOf(op);
    } else if (op == me()) {
      // A silent workstation of the same operator loses its row and locks; one that answers ends
      // the start-up.
      if (answered(probe, netn)) {
        LOGG("e", "Acccesso contemporaneo " + Upper(me()) + " dal PC " + w + ", sessione aperta PC " +
                      Upper(netn));
        result = false;
        break;
      }
      (void)guses.deleteRecord();
      releaseLocksOf(op);
      LOGG("e", "Acccesso contemporaneo " + Upper(me()) + " dal PC " + w + ", sessione chiusa PC " +
                    Upper(netn));
    } else if (!answered(probe, netn)) {
      LOGG("e", "Acccesso registrato " + Upper(op) + " dal PC " + w + " disconnesso. |" + Upper(me()));
    }
  }

  if (result) {
    // The && chain stops at the first failing step, so a failed append leaves no later put or
    // commit attempted.
    const bool written = guses.append() && guses.put("OP", me()) && guses.put("NETN", w) &&
                         guses.put("DATA", clock::today()) && guses.put("ORA", clock::timeText()) &&
                         guses.commit();
    if (written) {
      // A token left by this operator, or by an operator whose session was
      // found dead, would otherwise stay until someone empties it by hand. A
      // failure is logged there, and the session goes on.
      (void)CLEARTOKENOF(released);
    } else {
      // A row without its names would count as nobody's session.
      if (guses.isOpen() && !guses.eof())
        (void)guses.deleteRecord();
      LOGG("e", "Archivio GUseS, Impossibile inserire " + G().NOMEOPER);
      result = false;
    }
  }
  // A close failure turns even a written row into a refused start.
  if (const dbf::Status s = guses.close(); !s) {
    LOGG("e", "Archivio GUseS, " + s.text());
    result = false;
  }
  QL_APPEXECWHILEEVENT();
  return result;
}

// Matches operator and workstation together, so another operator's row on this PC is left alone;
// every failure is only logged.
bool unregisterSession() {
  const std::string w = WorkstationName();
  const std::string op = me();
  tables::GUSES guses(tableFolders(), tables::TableServer::Mode::Shared);
  const bool found = guses.locate([&](const dbf::Table &t) {
    return AllTrim(t.getString("OP")) == op && AllTrim(t.getString("NETN")) == w;
  });
  if (found) {
    if (!guses.deleteRecord())
      LOGG("e", "Archivio GUseS, Impossibile rimuovere " + G().NOMEOPER + " dal PC " +
                    AllTrim(guses.get("NETN")));
  } else {
    LOGG("e", "Operatore " + G().NOMEOPER + " dal PC " + w + " non trovato in Archivio GUseS");
  }
  if (const dbf::Status s = guses.close(); !s)
    LOGG("e", "Archivio GUseS, " + s.text());
  QL_APPEXECWHILEEVENT();
  return true;
}

} // namespace

// Example: a host name "PC-UFFICIO-AMMINISTRAZIONE" becomes "PC-UFFICIO-AMMI", its first 15
// characters; an INI value is trimmed before the cut, so leading blanks do not use up the width.
std::string WorkstationName() {
  std::string name;
  if (!G().INILOC.empty())
    name = AllTrim(FILEINI(G().INILOC).GETSTRING(ini::kNetName));
  if (name.empty())
    name = icmp::shortHostName();
  return AllTrim(Left(name, kNameWidth));
}

outside::StdSettings STDSETTINGS() {
  const Globals &g = G();
  outside::StdSettings s;
  s.sharedInstallation = true;
  s.iniLoc = g.INILOC;
  s.iniDati = g.INIDATI;
  s.nomeOper = g.NOMEOPER;
  s.dirMain = g.DIRMAIN;
  s.dirProg = g.DIRPROG;
  s.dirArc = g.DIRARC;
  // Computed anew on each call, so a changed INI name is picked up.
  s.workstation = WorkstationName();
  s.log = [](std::string_view text) { LOGG("e", text); };
  return s;
}

namespace session {

bool GEGUSE(bool lStart, bool anotherCopyHere) {
  return lStart ? registerSession(anotherCopyHere) : unregisterSession();
}

bool OKGUSE() {
  const std::string w = WorkstationName();
  tables::GUSES guses(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  QL_APPEXECWHILEEVENT();
  // Only NETN is compared: any operator's row on this workstation counts.
  const bool found =
      guses.locate([&](const dbf::Table &t) { return AllTrim(t.getString("NETN")) == w; });
  if (!found)
    outside::Error(nullptr, kClosedElsewhere);
  return found;
}

} // namespace session
} // namespace vdz
