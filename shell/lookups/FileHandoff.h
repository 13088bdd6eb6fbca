#pragma once
// Handing files over at the program's edges: a finished PDF to the desktop's
// viewer or to the printer, a file into the export folder the operator
// chose, the user's name, and the ordering of a table of rows.
#include "platform/fsutil.h"
#include "shell/services/Log.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vdz {

// Opens a file in the application the desktop registers for it.
class PdfLauncher {
public:
  virtual ~PdfLauncher() = default;
  // TRUE when the desktop took the request.
  virtual bool open(const std::string &path) = 0;
};

struct PrintResult {
  bool ok = false;
  std::string error; // why not, in Italian
};

// Prints a file; returns when the job is in the printer's queue or failed.
class PrintBackend {
public:
  virtual ~PrintBackend() = default;
  virtual PrintResult print(const std::string &path, int copies) = 0;
};

// The launcher in use (the program installs the desktop one; until then
// showing a file only writes a log line). The caller keeps ownership;
// nullptr removes it.
void setPdfLauncher(PdfLauncher *launcher);
// The print back-end in use; nullptr restores the default one, the user's
// default CUPS printer with a wait of at most kPrintQueueTimeout.
void setPrintBackend(PrintBackend *backend);
inline constexpr std::chrono::seconds kPrintQueueTimeout{30};

// Shows one file (blanks around the name removed) and returns at once.
void PROPFILE(std::string_view file);
// Prints each file `copies` times, one after the other; returns when each
// is queued or has failed. 0 copies prints nothing. Failures, like a file
// that is not there, go to the error log; nothing else is shown.
void PROPFILE(const std::vector<std::string> &files, int copies);

// Checks the export folder typed by the operator and, after asking, creates
// it; with `copy`, copies `source` into it as `name` (replacing a file of
// that name). TRUE when the folder is usable and the copy, if asked for,
// succeeded; every failure is told in an Error box (a failed copy with its
// reason), a refused question ends silently with FALSE. With `staged`, the
// copy is only written whole under a temporary name there, for the caller
// to put in place with placeExportCopy or to drop.
bool EXPFILE(bool copy, std::string_view folder, const std::string &source, std::string_view name,
             fsutil::StagedFile *staged = nullptr);
// Puts a copy staged by EXPFILE in place as `name`; a failure is told as
// EXPFILE tells a failed copy.
bool placeExportCopy(fsutil::StagedFile &staged, std::string_view name);

// Name of the user running the program; empty when it cannot be read.
std::string UNAME();

namespace detail {
template <typename T> std::string arrayText(const std::vector<std::vector<T>> &rows) {
  std::ostringstream s;
  s << "{";
  for (size_t r = 0; r < rows.size(); ++r) {
    s << (r ? ", {" : "{");
    for (size_t c = 0; c < rows[r].size(); ++c)
      s << (c ? ", " : "") << rows[r][c];
    s << "}";
  }
  s << "}";
  return s.str();
}
} // namespace detail

// Sorts rows in place on the key columns `firstColumn`..`lastColumn`
// (1-based): on the first, then among equal values on the next. A table
// that cannot be sorted that way (a row without the key columns, one row
// only) is logged and returned as it was; an empty one is returned silently.
template <typename T>
std::vector<std::vector<T>> &ORDARR(std::vector<std::vector<T>> &rows, size_t firstColumn, size_t lastColumn) {
  if (rows.empty())
    return rows;
  lastColumn = std::max(lastColumn, firstColumn);
  const bool narrow = firstColumn < 1 || std::any_of(rows.begin(), rows.end(), [&](const std::vector<T> &row) {
                        return row.size() < lastColumn;
                      });
  if (narrow) {
    LOGG("e", "Matrice " + detail::arrayText(rows) + " con 1 colonna");
    return rows;
  }
  if (rows.size() == 1) {
    LOGG("e", "Matrice " + detail::arrayText(rows) + " 1 riga");
    return rows;
  }
  std::stable_sort(rows.begin(), rows.end(), [&](const std::vector<T> &a, const std::vector<T> &b) {
    for (size_t c = firstColumn - 1; c < lastColumn; ++c) {
      if (a[c] < b[c])
        return true;
      if (b[c] < a[c])
        return false;
    }
    return false;
  });
  return rows;
}

} // namespace vdz
