/*
 * Lays out employee badges on label sheets. PRINTTESS builds a PRTESS that reads fonts from
 * DIRPROG and photos from the data folder. STPDF places one label per selected row, two per row,
 * starting from the chosen first label on page one, and starts a new page once the row top passes
 * kLastRowTop; HEADER then resets the row top. photoFile returns a path only when every part of
 * the stored name passes isSafeName and the canonical result is a regular file inside the photo
 * folder.
 */
#include "reports/PrTess.h"

#include "platform/fsutil.h"
#include "platform/xbase.h"
#include "shell/lookups/FileHandoff.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vdz::reports {
namespace {

std::string labelFooter() { return "Rilevazione Vudadoze ZEV Murro Sas" + std::string(10, ' ') + std::string(kMakerWeb); }

// Inside `folder` (both canonical), the folder itself excluded.
bool inside(const std::filesystem::path &folder, const std::filesystem::path &p) {
  // Steps through the folder's components alongside p's: p must match each one and still have a
  // component left, so the folder itself counts as outside.
  auto f = folder.begin();
  auto q = p.begin();
  for (; f != folder.end(); ++f, ++q)
    if (q == p.end() || *f != *q)
      return false;
  return q != p.end();
}

} // namespace

OPZTESS firstLabel(int label, bool photos) {
  OPZTESS o;
  // Labels are numbered row by row. Label 4 gives row (4+1)/2 = 2 and column 4-2 = 2; label 7
  // gives row 4 and column 1.
  o.row = (label + 1) / 2;
  o.column = label - (o.row - 1) * 2;
  o.photos = photos;
  return o;
}

std::string photoFile(const std::string &photoDir, const std::string &foto) {
  const std::string name = RTrim(foto);
  if (name.empty() || photoDir.empty())
    return {};
  std::string path = fsutil::asFolder(photoDir);
  size_t start = 0;
  // Splits the name on either backslash or slash. Each part is checked before it is joined, and a
  // slash is added only between parts.
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos)
      end = name.size();
    const std::string part = name.substr(start, end - start);
    if (!fsutil::isSafeName(part))
      return {};
    path = fsutil::resolve(path, part);
    if (end < name.size())
      path += "/";
    start = end + 1;
  }
  std::error_code ec;
  // Both paths are made canonical so that links and ".." are resolved before the containment test.
  // Canonical fails on a missing path, so a missing file also gives empty.
  const auto folder = std::filesystem::canonical(photoDir, ec);
  if (ec)
    return {};
  const auto real = std::filesystem::canonical(path, ec);
  if (ec || !inside(folder, real) || !std::filesystem::is_regular_file(real, ec))
    return {};
  return path;
}

PRTESS::PRTESS(std::string fontDir, std::string photoDir)
    : RAZEV("P", "mm", std::move(fontDir)), photoDir_(std::move(photoDir)) {}

// Each later page starts rows at kPageRowTop; STPDF overrides this for the first page with
// kFirstRowTop right after its ADDPAGE.
void PRTESS::HEADER(bool) { rowTop_ = kPageRowTop; }

void PRTESS::label(const RIGATESS &row, double x0, double y0, bool photos) {
  const double w = kLabelWidth;
  SETFONT("Times", "", 8);
  SETXY(x0, y0);
  FITCELLLINES(w, 4, AllTrim(G().NOMEINST), 1, 0, 1, "C");
  LINE(x0, y0 + 4, x0 + w, y0 + 4);

  const std::string photo = photos ? photoFile(photoDir_, row.foto) : std::string();
  const std::string matr = AllTrim(row.matr);
  // With a photo the texts stand in the narrower column beside it. Name,
  // payroll number and company each keep a band of their own: a long name or
  // company is set smaller or on more lines within it, never over the next.
  const double tx = photo.empty() ? x0 : x0 + 29;
  // Beside a photo the text column is 72.2 - 29 = 43.2 mm wide.
  const double tw = photo.empty() ? w : w - 29;
  if (!photo.empty())
    IMAGE(photo, x0, y0 + 4.5, 29, 35);
  SETFONT("Arial", "", photo.empty() ? 16 : 12);
  SETXY(tx, y0 + 7);
  FITCELL(tw, 13, AllTrim(row.nome), 0, 0, "C");
  if (!matr.empty()) {
    SETFONT("Arial", "", 10);
    SETXY(tx, y0 + 20);
    FITCELLLINES(tw, 4, "L.U.L. " + matr, 1, 0, 0, "C");
  }
  SETFONT("Arial", "", photo.empty() ? 12 : 10);
  SETXY(tx, y0 + 24);
  FITCELL(tw, 11, AllTrim(row.ditta), 0, 0, "C");
  SETFONT("CourierB", "", 10);
  SETXY(tx, y0 + 35);
  CELL(tw, 4, "#" + AllTrim(row.cod), 0, 1, "C");

  LINE(x0, y0 + 40, x0 + w, y0 + 40);
  SETFONT("Times", "", 8);
  SETXY(x0, y0 + 40.5);
  FITCELLLINES(w, 4, labelFooter(), 1, 0, 1, "C");
}

ReportOutcome PRTESS::STPDF(const std::string &file, const std::vector<RIGATESS> &rows, const OPZTESS &options) {
  return makeReport(*this, file, [&] {
    OPEN();
    ADDPAGE();
    rowTop_ = kFirstRowTop;
    int column = 0;
    // Outside the sheet's 2 x 6 labels the chooser cannot point.
    const int firstColumn = std::clamp(options.column, 1, 2);
    const int firstRow = std::clamp(options.row, 1, 6);
    // Labels before the first one stay blank: for label 4, rows start one pitch (46.4 mm) lower
    // and the first label goes in column 2.
    if (PAGENO() == 1 && (firstColumn > 1 || firstRow > 1)) {
      rowTop_ += (firstRow - 1) * kRowPitch;
      column = firstColumn - 1;
    }
    for (const RIGATESS &row : rows) {
      if (!row.selected)
        continue;
      // Checked before drawing, so a label that would fall below kLastRowTop goes to the new page
      // at the row top HEADER sets.
      if (rowTop_ > kLastRowTop)
        ADDPAGE();
      // Column 1 starts at 29 mm and column 2 at 29 + 79.2 = 108.2 mm.
      label(row, kFirstColumn + column * kColumnPitch, rowTop_, options.photos);
      if (++column == 2) {
        column = 0;
        rowTop_ += kRowPitch;
      }
    }
  });
}

ReportOutcome PRINTTESS(const std::vector<RIGATESS> &rows, const OPZTESS &options) {
  const std::string file = G().DIRPROG + "PrTess.pdf";
  PRTESS report(G().DIRPROG, G().DIRMAIN + "foto/");
  ReportOutcome done = report.STPDF(file, rows, options);
  report.DESTROY();
  // The viewer opens only on success; a failure is logged with its reason.
  if (done)
    PROPFILE(file);
  else
    LOGG("e", "Stampa delle tessere non riuscita: " + done.reason);
  return done;
}

} // namespace vdz::reports
