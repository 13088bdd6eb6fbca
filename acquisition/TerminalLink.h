#pragma once
// The connection to one socket clock terminal: requests framed for it and
// its replies read back, over TCP (kind "T") or UDP (any other kind).
#include "acquisition/Terminals.h"
#include "platform/socket.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vdz {

// Host and port of a socket terminal, from its host field: the text before
// the first ":" and the numeric value of the leading digits after it (blanks
// around them ignored), or the whole field and 1001.
struct TermEndpoint {
  std::string host;
  std::uint64_t port = 0; // the value as written; above 65535 it is kept as 65536
  bool connectable() const { return port >= 1 && port <= 65535; }
};
TermEndpoint termEndpoint(std::string_view hostField);

// The numeric value of a count sent by a terminal: its leading digits after
// any blanks, 0 when there are none, at most 4294967295.
std::uint32_t termCount(std::string_view text);

// One reply, as text: Windows-1252 decoded, STX shown as a blank.
struct TermReply {
  // False when no whole reply came: the time-out ran out or the terminal
  // closed the connection. The text is empty then.
  bool arrived = false;
  std::string text;
  // Of a record: false when its frame came and was read to its end, but is
  // not one whole frame of this terminal (a line end or NUL inside it,
  // bytes before it, another terminator than the framing's, no checksum
  // from a terminal that sends them). `raw` then holds every byte that came
  // for it, as received; `text` what can be made of them.
  bool whole = true;
  std::string raw;

  // The 4th character, "" when the reply is shorter.
  std::string status() const;
  // Everything from the 5th character.
  std::string data() const;
  bool accepted() const { return status() == "A"; }
};

class TerminalLink {
public:
  // How the reply that took the link down failed to come whole.
  enum class Break {
    None,    // the link is up
    Lost,    // the connection closed or failed with nothing of the reply
    Silent,  // nothing of the reply came within the time-out
    Partial, // part of it came, then the connection closed or fell silent
    Garbled, // it was no well-formed frame (see garbled())
  };

  struct Options {
    // Of the connection, and of each reply as a whole.
    std::chrono::milliseconds timeout{10000};
    // Lets window events run while a reply is awaited, at least every 100 ms;
    // empty: QL_APPEXECWHILEEVENT.
    std::function<void()> pump;
    // A record without a checksum has no end that a line end inside it
    // could not fake: it is taken once the socket has brought nothing more
    // for so long.
    std::chrono::milliseconds settle{200};
  };

  TerminalLink(const DEFTERM &term, Options options);

  // False when the port is not usable, the host is unknown or nothing
  // accepted the connection.
  [[nodiscard]] bool connect();

  // Sends the command in a request frame and waits for its reply. Once a
  // reply did not arrive, or on a stream was not a well-formed frame, the
  // link is down: nothing more is sent and every request answers an empty
  // reply.
  [[nodiscard]] TermReply request(std::string_view command);
  // Sends "RG" and reads its reply, a record, to the end of its frame: in
  // frame mode "1" the terminator after a matching checksum, otherwise (or
  // from a terminal that sends no checksum) the last bytes before the
  // terminal falls silent. A record that came but not whole leaves the link
  // up: nothing of it is left to be taken for the next reply.
  [[nodiscard]] TermReply requestRecord();

  // Sends the logout, which has no reply, even when the link is down, then
  // closes the connection.
  void logout();

  bool down() const { return down_; }
  Break broken() const { return break_; }
  // A reply on the stream was not a well-formed frame (not opened by STX, a
  // control byte inside it, another terminator than the framing's, bytes
  // after it, or no checksum from a terminal that sends them): what follows
  // on the stream can no longer be matched to the requests.
  bool garbled() const { return garbled_; }
  // Lets window events run, as during a wait.
  void pump() const;

private:
  [[nodiscard]] bool send(std::string_view command);
  TermReply receive();
  TermReply receiveRecord();
  // Waits for bytes, at most 100 ms and never past `deadline`, then lets
  // window events run. What came is appended to the pending bytes of a
  // stream, or is the whole `datagram`. Timeout: nothing came in time.
  net::IoResult awaitBytes(std::chrono::steady_clock::time_point deadline, std::string &datagram);
  // Waits until the stream has been silent for the settle time, at most
  // until `deadline`, appending what still comes to the pending bytes.
  // Timeout: it fell silent; Ok: more came.
  net::IoResult awaitSilence(std::chrono::steady_clock::time_point deadline);
  void dropLeadingTerminators();
  TermReply record(std::string raw);
  // Where the pending bytes hold a frame-mode "1" reply closed by its
  // checksum, length and ETX: the position of that ETX, npos when none.
  size_t checksummedEnd() const;
  TermReply reply(std::string raw, char terminator);
  // Whether a reply cut from the stream is a whole frame of this terminal,
  // with nothing but line ends received after it.
  bool wellFramed(const std::string &raw, char terminator);
  // Takes the link down, keeping why it first went.
  void goDown(Break why);
  // Takes the link down after a reply that did not come whole: `timedOut`
  // tells silence from a connection that ended.
  void brokeOff(bool timedOut);

  const DEFTERM &term_;
  Options options_;
  net::Transport transport_;
  net::ClientSocket socket_;
  // Bytes of a stream that came after the last reply's end.
  std::string pending_;
  bool down_ = false;
  Break break_ = Break::None;
  bool garbled_ = false;
  // The terminal ends its frame-mode "1" replies with their checksum and
  // length: a reply without them has been cut.
  bool checksummed_ = false;
};

// How the reply to `command` broke off, naming the terminal and the command,
// and the record "of" a count for a record's commands (record 0: none):
// "Connessione persa con il terminale Nord a RG (record 3 di 3)".
std::string brokenReplyText(TerminalLink::Break why, const std::string &terminal, const std::string &command,
                            std::uint32_t record = 0, std::uint32_t of = 0);
// The same, short enough for the import journal's note, whose row already
// names the terminal: the command and record first, then the cause, as in
// "RG (record 3 di 3): connessione persa".
std::string brokenReplyNote(TerminalLink::Break why, const std::string &command, std::uint32_t record = 0,
                            std::uint32_t of = 0);

} // namespace vdz
