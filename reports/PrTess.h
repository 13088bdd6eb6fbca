#pragma once
// PRTESS, the badge sheet: employee badges on A4 sheets of pre-cut labels,
// 2 columns by 6 rows, one label per selected employee, with or without the
// employee's photo. No page frame: each label has its own header and
// footer lines.
#include "reports/ReportOutcome.h"
#include "reports/pdf/Razev.h"

#include <string>
#include <vector>

namespace vdz::reports {

// One employee of the badge dialog, fields as stored in the employee table.
struct RIGATESS {
  std::string nome;      // NOME, surname and first name
  std::string cod;       // COD, badge code
  std::string ditta;     // DITTA
  std::string matr;      // MATR, payroll number
  std::string foto;      // FOTO, relative to the photo folder ("\" or "/" between folders)
  bool selected = false; // moved into the dialog's selection
};

// The first label to use on the first sheet, and whether photos print.
struct OPZTESS {
  int column = 1; // 1 or 2
  int row = 1;    // 1 to 6
  bool photos = true;
};

// The first-label chooser's numbering: labels 1 to 12 row by row.
OPZTESS firstLabel(int label, bool photos);

class PRTESS : public RAZEV {
public:
  static constexpr double kLabelWidth = 72.2;
  static constexpr double kFirstColumn = 29;
  static constexpr double kColumnPitch = 79.2;
  static constexpr double kRowPitch = 46.4;
  static constexpr double kFirstRowTop = 10.3; // first page only
  static constexpr double kPageRowTop = 10;
  static constexpr double kLastRowTop = 251;

  // Portrait A4 in millimetres; width files from `fontDir`, photos from
  // `photoDir` (the data folder's "foto/").
  PRTESS(std::string fontDir, std::string photoDir);

  // Draws a label for every selected row and writes `file` whole (any old
  // copy is deleted first).
  ReportOutcome STPDF(const std::string &file, const std::vector<RIGATESS> &rows, const OPZTESS &options);

  // A new page starts at its first label row.
  void HEADER(bool arg) override;

private:
  void label(const RIGATESS &row, double x0, double y0, bool photos);

  std::string photoDir_;
  double rowTop_ = 0;
};

// Full path of a stored photo name inside `photoDir`, names resolved
// without regard to case; empty when the name is empty, would leave the
// folder (also through a link) or names no plain file.
std::string photoFile(const std::string &photoDir, const std::string &foto);

// The badge dialog's print command: DIRPROG + "PrTess.pdf" with photos from
// DIRMAIN + "foto/", opened in the viewer when this run wrote it.
ReportOutcome PRINTTESS(const std::vector<RIGATESS> &rows, const OPZTESS &options);

} // namespace vdz::reports
