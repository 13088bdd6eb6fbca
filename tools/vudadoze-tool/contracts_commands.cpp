/*
 * Runs the contract form's save from the command line: options and D=... day arguments fill a
 * ContractInput, the type is checked, and CONTR is opened. With --modify, the contract is sought
 * by code and its record is locked through BRec before CONTRAFORM_SALVA runs. After the save, any
 * lock taken here or by the save is released. On success the stored code is printed.
 */
#include "tools/vudadoze-tool/contracts_commands.h"

#include "platform/outside/locks.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "rules/Contracts.h"
#include "shell/services/Globals.h"
#include "tables/Values.h"

#include <iostream>

namespace vdz::tool {
namespace {

// Shows the text through the message sink and ends the command with status 1.
int refuse(const std::string &text) {
  outside::Error(nullptr, text);
  return 1;
}

// "D=IN1,OUT1,IN2,OUT2,BREAK,TOTAL" into its day; false when it is not one.
bool parseDay(const std::string &arg, ContractInput &in) {
  // The first character must be a weekday digit from 1 to 7 and the second must be '='.
  if (arg.size() < 2 || arg[0] < '1' || arg[0] > '7' || arg[1] != '=')
    return false;
  std::vector<std::string> items;
  std::string item;
  // Items are split on commas with empty ones kept, so "2=08:00,,13:00" gives "08:00", "" and
  // "13:00", and a trailing comma adds one more empty item.
  for (char c : arg.substr(2)) {
    if (c == ',') {
      items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  items.push_back(item);
  if (items.size() > 6)
    return false;
  // Missing trailing items become empty strings, the same as blank edits; more than six items are
  // rejected above.
  items.resize(6);
  // Day digit 1 fills days[0] and day digit 7 fills days[6].
  ContractDayInput &d = in.days[size_t(arg[0] - '1')];
  d = {items[0], items[1], items[2], items[3], items[4], items[5]};
  return true;
}

} // namespace

int contractSave(const std::vector<std::string> &args) {
  ContractInput in;
  std::string modify;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    // An option that needs a value counts as one only when another argument follows it; a trailing
    // "--desc" falls through to parseDay, which fails, so the result is 2.
    const bool hasValue = i + 1 < args.size();
    if (a == "--modify" && hasValue)
      modify = args[++i];
    else if (a == "--code" && hasValue)
      in.code = args[++i];
    else if (a == "--desc" && hasValue)
      in.description = args[++i];
    else if (a == "--type" && hasValue)
      in.type = int(Val(args[++i]));
    else if (a == "--weekly" && hasValue)
      in.weekly = args[++i];
    else if (a == "--inant")
      in.earlyEntry = true;
    else if (a == "--roundin" && hasValue)
      in.entryRounding = int(Val(args[++i]));
    else if (a == "--roundor" && hasValue)
      in.totalRounding = int(Val(args[++i]));
    else if (a == "--tgore" && hasValue)
      in.deduction = args[++i];
    else if (a == "--tstra" && hasValue)
      in.overtime = args[++i];
    else if (a == "--tutstra")
      in.wholeOvertime = true;
    else if (!parseDay(a, in))
      return 2;
  }
  // The type is checked before any table is opened; when --type is missing, the default type is
  // refused here.
  if (in.type < 1 || in.type > 5)
    return refuse("Tipo di contratto non valido: usare un numero da 1 a 5");

  tables::CONTR contr(tableFolders());
  if (!contr.isOpen())
    return refuse("Archivio CONTR non disponibile: " + contr.openError());
  bool lockTaken = false;
  if (!modify.empty()) {
    in.mode = "M";
    // The code is padded before the seek on the CodCon order, so a short code can still find its
    // stored, padded key.
    if (!contr.selectOrder("CodCon") || !contr.seek(tables::padCodco(modify)))
      return refuse("Contratto " + modify + " inesistente");
    in.record = contr.recNo();
    // A non-empty holder means another user has the record; lockTaken reports whether this call
    // took the lock.
    const std::string holder = outside::BRec(*contr.engine(), 0, 5, "CONTRAFORM:POSTINIT", &lockTaken);
    if (!holder.empty())
      return refuse("Il contratto è occupato dall'utente " + Upper(AllTrim(holder)) + ".");
  }
  const ContractSave saved = CONTRAFORM_SALVA(nullptr, contr, in);
  // A written save unlocks the record it reports, which for a new contract is only known after the
  // save; otherwise the record of the modify is unlocked.
  const uint32_t record = saved.written ? saved.record : in.record;
  if (lockTaken || saved.lockTaken)
    if (!outside::URec(*contr.engine(), record))
      std::cout << "Blocco del contratto non rilasciato\n";
  // The lock is released before a failed save returns 1, so a failure leaves no lock behind.
  if (!saved.written)
    return 1;
  std::cout << "CODCO=" << saved.code << std::endl;
  return 0;
}

} // namespace vdz::tool
