#pragma once
// The contract detail: an in-memory copy of one work contract (its row of
// CONTR and its lateness ladder in RIT) that the hour computation, the
// attendance form, the monthly grid and the monthly report work on, and the
// two translations between a contract's code and its description.
#include "tables/TableServer.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vdz {

// One weekday of a contract (fields FESTd ... TOTGd of CONTR for day d).
struct GIORNOCONTR {
  bool dayOff = false;                 // FESTd
  std::string morningIn = "     ";     // MINd, hh:mm as stored, five blanks = no band
  std::string morningOut = "     ";    // MOUTd, as morningIn
  std::string afternoonIn = "     ";   // PINd, as morningIn
  std::string afternoonOut = "     ";  // POUTd, as morningIn; a shift's final exit
  double breakMinutes = 0;             // PAUSd
  std::string dailyTotal = "00:00";    // TOTGd, hh:mm; "00:00" when the field is blank

  bool operator==(const GIORNOCONTR &) const = default;
};

// One step of the lateness ladder (a row of RIT): an entry at least `rit`
// minutes late is moved `pen` minutes later.
struct RITPEN {
  int rit = 0; // RIT, minutes late
  int pen = 0; // PEN, penalty minutes

  bool operator==(const RITPEN &) const = default;
};

// The entry of a day of week in a contract's week, 1 = Sunday ... 7 =
// Saturday (Date::dayOfWeek). Out of range gives an empty day rather than
// reading past the week.
const GIORNOCONTR &contractDay(const std::array<GIORNOCONTR, 7> &week, int dayOfWeek);

// The whole contract, built anew by every DETTCO call.
struct DETTCONTR {
  uint8_t scheduleType = 0;           // TOR, index into TIPICONTR (0 = no contract)
  std::array<GIORNOCONTR, 7> week{};  // one entry per day of week; use day(dow)
  std::vector<RITPEN> ladder;         // RIT rows, ascending minutes late; empty without a lateness server
  double weeklyHours = 0;             // ORESET (type 5: maximum monthly hours)
  bool earlyEntry = false;            // INANT
  uint8_t entryExitRounding = 0;      // ROUNDIN, minutes
  uint8_t dailyTotalRounding = 0;     // ROUNDOR, minutes
  uint8_t dailyDeduction = 0;         // TGORE, minutes
  uint8_t overtimeThreshold = 0;      // TSTRA, minutes
  bool wholeOvertime = false;         // TUTSTRA

  // The entry of a day of week (see contractDay).
  const GIORNOCONTR &day(int dayOfWeek) const { return contractDay(week, dayOfWeek); }
  GIORNOCONTR &day(int dayOfWeek);
};

// Name of a schedule type 1..5 ("Flessibile" ... "A Chiamata"); an empty text
// for any other number.
std::string_view TIPICONTR(int scheduleType);
inline constexpr int kScheduleTypes = 5;

// The detail of the contract with code `codco` (as stored, or a number that
// is right-aligned to the stored form). An unknown or blank code gives the
// empty detail: type 0, every number 0, flags false, seven empty days.
//
// `contr`: the caller's contract server; it is left on order CODCON at the
// contract (or past the end). Without one, DETTCO opens its own, read only,
// and closes it again.
// `rit`: the caller's lateness server, already on order CODCON; it is left
// scoped to the contract. Without one, the ladder stays empty.
DETTCONTR DETTCO(std::string_view codco, tables::CONTR *contr = nullptr, tables::RIT *rit = nullptr);

// DESCO of a contract code, 25 characters as stored; blanks when not found.
std::string CODCO2DES(std::string_view codco);
// CODCO of a contract description, 2 characters as stored; blanks when not found.
std::string DESCO2COD(std::string_view desco);

} // namespace vdz
