#include "shell/Token.h"

#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/FileIni.h"
#include "shell/Globals.h"
#include "shell/Log.h"

namespace vdz {
namespace {

// What the holder of a code is doing, as the refusal names it.
std::string_view activityOf(std::string_view code) {
  if (code == totlo::kIndexRebuild)
    return " ha avviato la manutenzione.";
  if (code == totlo::kNewYear)
    return " sta generando un nuovo anno di esercizio.";
  if (code == totlo::kBackup)
    return " sta effettuando la copia di sicurezza dei dati.";
  if (code == totlo::kAcquisition)
    return " sta effettuando l'acquisizione dati.";
  if (code == totlo::kRecalculation)
    return " sta ricalcolando le ore di presenza.";
  return ".";
}

std::string readToken() {
  return RWVALINI(false, true, {IniEntry(ini::kTotLo)}).front();
}

// Writes the token and reads it back: another workstation or a refused write
// must not leave this one believing it holds (or freed) the token.
bool writeToken(const std::string &value) {
  bool written = false;
  RWVALINI(true, true, {IniEntry(ini::kTotLo, value)}, &written);
  if (written && readToken() == AllTrim(value))
    return true;
  LOGG("e", "Scrittura non riuscita di Srv/TotLo in " + G().INIDATI);
  return false;
}

} // namespace

std::string TOTLOREFUSAL(std::string_view holder) {
  const std::string code = Left(holder, 1);
  return "L' operatore " + Upper(SubStr(holder, 2)) + std::string(activityOf(code)) + "\r" +
         "Tale operazione richiede l' utilizzo esclusivo degli archivi." + "\r" +
         "Riprendere il lavoro più tardi.";
}

bool TOTLO(std::string_view cCode) {
  if (G().INAVVIO)
    return false;

  const std::string token = readToken();
  const std::string h = Left(token, 1);
  const std::string op = SubStr(token, 2);
  const std::string &me = G().NOMEOPER;

  if (cCode == totlo::kRelease && !token.empty() && op == me)
    return writeToken("");
  if (h == totlo::kNewYear && op == me)
    return true;
  if (h.empty()) {
    if (Val(cCode) > 1 && !writeToken(std::string(cCode) + me)) {
      outside::Warning(nullptr, "Impossibile registrare l'operazione esclusiva in " + G().INIDATI +
                                    ".\rRiprendere il lavoro più tardi.");
      return false;
    }
    return true;
  }
  outside::Warning(nullptr, TOTLOREFUSAL(token));
  return false;
}

} // namespace vdz
