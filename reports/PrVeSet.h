#pragma once
// PRVESET, the weekly check report: one landscape A4 page (or more) with a
// block per employee holding the recorded and the corrected hours of the
// seven days and their weekly totals.
#include "platform/date.h"
#include "reports/ReportFrame.h"

#include <array>
#include <string>
#include <vector>

namespace vdz::reports {

// One employee row of the weekly check.
struct RIGASETT {
  std::string text;                  // the employee (and department) as listed
  std::array<std::string, 7> ore{};  // recorded hours, Monday .. Sunday
  std::array<std::string, 7> orer{}; // corrected hours, Monday .. Sunday
};

// The week and the text that follows it in the title.
struct OPZSETT {
  Date start;           // Monday
  Date end;             // Sunday
  std::string subtitle; // "" or "   reparto ...   responsabile ..."
};

class PRVESET : public REPORTFRAME {
public:
  // The width files are read from `fontDir`.
  explicit PRVESET(std::string fontDir);

  // Writes the whole document to `file`, after deleting any old copy. TRUE
  // only when the file was written whole; a writer failure has shown its
  // box and left no file.
  [[nodiscard]] bool STPDF(const std::string &file, const std::vector<RIGASETT> &rows, const OPZSETT &options);

protected:
  std::vector<std::string> TITLES() override;
  void COLUMNHEADINGS() override;

private:
  void block(const RIGASETT &row);

  OPZSETT options_;
};

// The weekday headings of the report, "Lunedì 7" ... "Domenica 13".
std::array<std::string, 7> weekHeadings(const Date &monday);

} // namespace vdz::reports
