#pragma once
// Justification and supplement codes (CAAS), special exits (APART) and
// holidays (FESTE): the checks and writes behind their windows.
#include "platform/outside/messages.h"
#include "tables/TableServer.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vdz {

// ---- Justification and supplement codes --------------------------------

// The names of the types, by TIPOG (1..3), and of the day classes, by GAPP (1..5).
inline constexpr const char *kTipiGiust[] = {"Occasionale", "Orario da contratto", "Supplemento"};
inline constexpr const char *kGiorniApp[] = {"Tutti", "Feriali", "Sabato", "Domenica", "Festività"};
inline constexpr int kSupplemento = 3;

// A typed code in its stored form: right-aligned in four characters.
std::string casCode(std::string_view typed);
// A typed description in its stored form: trimmed, each word capitalised.
std::string casDescription(std::string_view typed);

// The threshold button pressed on the form.
enum class Threshold { None, Base, PartTime, After };

// What the form holds when Salva is clicked.
struct CasEntries {
  std::string mode = "S"; // "S" new row, "M" the table's current row
  std::string code{};       // CCOD
  std::string exportCode{}; // CCODESP
  std::string description{};
  int type = 1;     // position in kTipiGiust
  int dayClass = 0; // position in kGiorniApp; 0 none chosen
  Threshold threshold = Threshold::Base;
  std::string after{}; // COREST
  std::string from{};  // CDALLE
  std::string to{};    // CALLE
  std::string percent{};
};

struct CasSave {
  enum class Result { Saved, Refused, Declined };
  Result result = Result::Refused;
  bool focusDescription = false; // the description was missing
  bool numbered = false;         // the code was given here
  uint32_t recno = 0;            // the row written
};

// The form's save: the checks in their order (each failure told with its
// own text), then the row written as one change. A new row with no code
// takes the largest numeric code + 1, under the table's lock. In mode "M"
// the caller holds the row's lock.
[[nodiscard]] CasSave CASFORM_SALVA(outside::Owner owner, tables::TableServer &caas, const CasEntries &e);

// The next free code: the largest numeric code stored + 1; 0 when none fits
// in four digits.
int nextCasCode(tables::TableServer &caas);

// Deletes the list's current row after its question, under its record lock.
[[nodiscard]] bool CASSEN_ELIMINA(outside::Owner owner, tables::TableServer &caas);

// ---- Special exits ------------------------------------------------------

// The dialog's Salva closes it only with a code above 0 and a description.
bool accformAccepts(std::string_view code, std::string_view description);
// A typed code in its stored form: "0"-padded to four characters.
std::string apartCode(std::string_view typed);

// Writes what the dialog returned (code and description as typed). Both
// duplicate tests run first, on whole values; a failure is told with
// `Warning` and writes nothing. In mode "M" the caller holds the row's lock
// and the code is not changed. TRUE when the row was written.
[[nodiscard]] bool ACPART_SAVE(outside::Owner owner, tables::TableServer &apart, std::string_view mode,
                               std::string_view code, std::string_view description);

[[nodiscard]] bool ACPART_ELIMINA(outside::Owner owner, tables::TableServer &apart);

// ---- Holidays -------------------------------------------------------------

inline constexpr int kFestaWidth = 25; // what the name edit takes

struct FesteSave {
  enum class Focus { Name, Date };
  bool saved = false;
  Focus focus = Focus::Name;
};

// A day and month "dd/mm", two digits each, that is a date of `year`.
bool validHolidayDate(std::string_view text, int year);

// The window's Salva: name, date (in the working year `year`) and name
// already stored, each refused with `Error`; else the holiday is written.
// A refused duplicate leaves the table on the stored holiday.
[[nodiscard]] FesteSave FESTIVITA_SALVA(outside::Owner owner, tables::TableServer &feste, std::string_view name,
                                        std::string_view date, int year);

// Deletes the current holiday after its question, under its record lock,
// and steps back to the holiday before it.
[[nodiscard]] bool FESTIVITA_ELIMINA(outside::Owner owner, tables::TableServer &feste);

} // namespace vdz
