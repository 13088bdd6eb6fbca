#pragma once
// Work contracts without their windows: the save of the contract form, the
// list's delete and print, and the changes of the lateness ladder. The Qt
// windows (ContractsWindow.h, ContraForm.h, LadderDialog.h) read their
// controls into these records and show what comes back; vudadoze-tool
// drives the same functions without a window.
//
// Messages go through the outside library (Warning for a refused check,
// Error for a write that failed) and are also returned, so a caller without
// windows can print them.
#include "platform/outside/messages.h"
#include "tables/TableServer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vdz {

// The six controls of one weekday of the form, as typed.
struct ContractDayInput {
  std::string morningIn, morningOut;     // CMINd, CMOUTd
  std::string afternoonIn, afternoonOut; // CPINd, CPOUTd
  std::string pause;                     // CPAUSd, minutes
  std::string total;                     // COREGd, hh:mm
};

// What the form's save reads.
struct ContractInput {
  std::string mode = "S";  // "S" new contract, "M" the loaded one
  uint32_t record = 0;     // "M": the contract's record
  bool lockRefused = false; // "M": another operator held it when the form opened
  std::string code;        // CCODCO as typed (new contracts)
  std::string description; // CDESCO
  int type = 2;            // TOR, 1..5
  std::array<ContractDayInput, 7> days{}; // [d - 1], 1 = Sunday
  std::string weekly;      // CORESET, hh:mm
  bool earlyEntry = false; // CBINANT
  int entryRounding = 0;   // CBROUNDIN, minutes
  int totalRounding = 0;   // CBROUNDOR, minutes
  std::string deduction;   // CDECUG, minutes
  std::string overtime;    // CTSTRA, minutes
  bool wholeOvertime = false; // CBINTSTRA
};

struct ContractSave {
  bool written = false;
  std::string message;           // the refusal or failure shown; "" when written
  std::string code;              // CODCO as stored, once written
  uint32_t record = 0;           // the contract's record, once written
  bool lockTaken = false;        // a new contract's lock, taken by this save
  bool focusDescription = false; // the refusal is about the description
  bool automaticCode = false;    // the code was given by the save, not typed
};

// The save: checks in their fixed order, then one write of the whole record
// (all or nothing). A new contract is appended, gets its code and stays
// locked for this process (lockTaken): the caller gives the lock back with
// URec when it closes. The server is left on the contract.
[[nodiscard]] ContractSave CONTRAFORM_SALVA(outside::Owner owner, tables::CONTR &contr, const ContractInput &in);

// The weekly hours of ORESET as the form shows them: 38.5 -> "38:30",
// 7.25 -> "7:15", 0 -> "0:00".
std::string weeklyHoursText(double hours);

// The list's Elimina on the server's current contract: the question, the
// employee check, the record lock, then the contract and its lateness rows
// go together. TRUE when the contract was deleted; the server then stands on
// the first contract of its order. The lock this call took is given back.
[[nodiscard]] bool CONTRA_ELIMINA(outside::Owner owner, tables::CONTR &contr);

// Writes the contract print of `contr` from its current contract to the end
// of its order into `file`; TRUE only when the file was written whole.
using ContractPrinter = std::function<bool(const std::string &file, tables::CONTR &contr)>;

// The list's Stampa: PrContr.pdf in the program folder is deleted, written by
// `printer` and, when this run wrote it whole, printed once. The server is
// given back on the contract it stood on. TRUE when the file was printed.
[[nodiscard]] bool CONTRA_STAMPA(tables::CONTR &contr, const ContractPrinter &printer);
inline constexpr const char *kContractPrintFile = "PrContr.pdf";

// What the lateness dialog answered.
struct LadderChoice {
  bool lok = false;  // Salva or Elimina
  int napp = 0;      // 0 change the selected row, 1 new row, 2 delete the selected row
  std::string srit;  // delay as typed
  std::string spen;  // penalty as typed
};

// The ladder change after the dialog closed, on the form's RIT server scoped
// to the contract `code` and standing on the selected row (or past the end
// when the contract has none). TRUE when a row was written or deleted.
[[nodiscard]] bool ladderApply(outside::Owner owner, tables::RIT &rit, std::string_view code,
                               const LadderChoice &choice);

} // namespace vdz
