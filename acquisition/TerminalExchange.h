#pragma once
// Reading one socket clock terminal: login, its new records into the run's
// acquisition file (each confirmed to the terminal only once it is in the
// file), the memory and clock checks, logout.
#include "acquisition/Terminals.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vdz {

// Where the records of a reading go.
class RecordSink {
public:
  virtual ~RecordSink() = default;
  // Appends the record and LF, in Windows-1252, and has it in the file before
  // returning. False when that failed; the file then ends as it did before.
  [[nodiscard]] virtual bool appendRecord(std::string_view record) = 0;
  // The system's error of the last failed append, 0 when it gave none.
  virtual int lastError() const { return 0; }
};

// The acquisition file as a sink: records are appended at its end.
class AcquisitionFile : public RecordSink {
public:
  AcquisitionFile() = default;
  ~AcquisitionFile() override;
  AcquisitionFile(const AcquisitionFile &) = delete;
  AcquisitionFile &operator=(const AcquisitionFile &) = delete;

  // Opens the file for appending, creating it when missing.
  [[nodiscard]] bool open(const std::string &path);
  // Creates the file empty and opens it for appending; false when a file of
  // that name exists already, which is never emptied.
  [[nodiscard]] bool create(const std::string &path);
  // Opens the regular file `name` of `folder` for appending, never through a
  // link, creating it when missing; a new name is synced into the folder.
  [[nodiscard]] bool openIn(const std::string &folder, const std::string &name);
  bool isOpen() const { return fd_ >= 0; }
  [[nodiscard]] bool appendRecord(std::string_view record) override;
  // Appends bytes as they are and has them in the file before returning;
  // on failure the file ends as it did before.
  [[nodiscard]] bool appendBytes(std::string_view bytes);
  // Closes the file; false when the system reports a failure.
  [[nodiscard]] bool close();
  int lastError() const override { return error_; }

private:
  int fd_ = -1;
  int error_ = 0;
};

// Records of the socket terminals that could not be read whole, kept raw in
// this file of the data folder, each after a line that says where and when
// it came from and how many bytes it has.
inline constexpr std::string_view kUnreadableRecords = "record_illeggibili.txt";

// What a reading leaves for the run's journal.
struct TerminalReading {
  std::string note;        // the latest note set, "" when none
  std::uint32_t count = 0; // records the terminal announced
  // Records that could not be read whole, saved raw in the data folder's
  // kUnreadableRecords and then confirmed.
  std::uint32_t unreadable = 0;
  // The reading failed: no connection, no login, no record count, a record
  // not kept, or a reply that broke it off. Records read before stay read.
  bool failed = false;
};

struct ExchangeOptions {
  // Of the connection and of each reply.
  std::chrono::milliseconds timeout{10000};
  // Lets window events run while waiting; empty: QL_APPEXECWHILEEVENT.
  std::function<void()> pump;
  // The caller's message line.
  std::function<void(const std::string &)> addInfo;
};

// Reads the socket terminal `term` into `file`. A record is confirmed to the
// terminal only once it is in `file`, or, when it did not come whole, once
// its raw bytes are in kUnreadableRecords: either way the records behind it
// are read. A reply from the login to the "RC" after the last record that
// does not come whole (closed, silent, cut short or garbled) fails the
// reading, which stops with the logout: the records not confirmed stay on
// the terminal, and the message, the note and rovu.log name the terminal
// and the command. A reply of the checks after that which does not come
// whole ends the reading with a line in rovu.log only: no record is left
// behind. `outcome` is the run's flag: set by every record written, cleared
// when no record count came or it was 0, when a record could not be written
// or saved, when the login reply over TCP was no whole frame, or at a break
// from the record count on. Left as it was otherwise.
[[nodiscard]] TerminalReading readSocketTerminal(const DEFTERM &term, RecordSink &file, bool &outcome,
                                                 const ExchangeOptions &options);

} // namespace vdz
