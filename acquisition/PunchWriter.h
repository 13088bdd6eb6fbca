#pragma once
// Storing the lines a PunchReader hands out: new punches of known badges are
// appended to MOPERS, the others counted and listed in the run's result.
// Memory stays bounded however many lines come: the punches written are
// checked against the table a batch at a time, and the lists keep their
// first entries and count the rest.
#include "acquisition/PunchImport.h"
#include "tables/TableServer.h"

#include <memory>
#include <string>
#include <string_view>

namespace vdz {

class PROGWIN;

class PunchWriter {
public:
  // The result receives the counts, lists, reasons and the pending date.
  PunchWriter(PunchImportResult &result, PROGWIN &progress);
  ~PunchWriter();
  PunchWriter(const PunchWriter &) = delete;
  PunchWriter &operator=(const PunchWriter &) = delete;

  // One line of the file, in file order.
  void add(const PunchLine &line);

  // Saves and closes the punch table and completes the counts: they are of
  // what the table holds afterwards, so a save lost at the end is not
  // counted as stored. Called once, after the last line.
  void finish();

private:
  struct State;
  std::unique_ptr<State> s_;
};

// The table's fields are fixed widths: a longer text is cut, as the journal
// and the punch rows have always been written.
[[nodiscard]] dbf::Status putCut(tables::TableServer &t, std::string_view field, std::string_view value);

} // namespace vdz
