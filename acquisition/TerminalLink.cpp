#include "acquisition/TerminalLink.h"

#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "shell/services/QlHelpers.h"

#include <algorithm>
#include <utility>

namespace vdz {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kDefaultPort = 1001;
// Window events run at least this often while a reply is awaited.
constexpr std::chrono::milliseconds kPumpEvery{100};
constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';
constexpr char kNoTerminator = '\xFF';

bool isTerminator(char c) { return c == '\r' || c == '\n' || c == kEtx || c == '\0'; }

// The value of the leading digits after blanks, stopping at `cap`.
std::uint64_t leadingNumber(std::string_view text, std::uint64_t cap) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ')
    ++i;
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min(cap, value * 10 + static_cast<std::uint64_t>(text[i] - '0'));
  return value;
}

// STX, the address twice, at most 97 characters, two checksum digits and
// two length digits: no reply closed by its checksum is longer.
constexpr size_t kMaxSummedReply = 3 + 97 + 4;

// The checksum and length that close a frame-mode "1" reply. The length's
// two digits bound such a reply, so the check costs the same however many
// bytes a garbled reply holds.
bool endsWithChecksum(std::string_view raw) {
  if (raw.size() <= 3 + 4 || raw.size() > kMaxSummedReply)
    return false;
  const std::string body = textcodec::toUtf8(raw.substr(3));
  const std::string unframed = textcodec::toUtf8(raw.substr(3, raw.size() - 3 - 4));
  return CHKSM(unframed, "1") == body + kEtx;
}

} // namespace

TermEndpoint termEndpoint(std::string_view hostField) {
  const size_t colon = hostField.find(':');
  if (colon == std::string_view::npos)
    return {std::string(hostField), kDefaultPort};
  return {std::string(hostField.substr(0, colon)), leadingNumber(hostField.substr(colon + 1), 65536)};
}

std::uint32_t termCount(std::string_view text) {
  return static_cast<std::uint32_t>(leadingNumber(text, 0xFFFFFFFFull));
}

std::string TermReply::status() const { return SubStr(text, 4, 1); }
std::string TermReply::data() const { return SubStr(text, 5); }

TerminalLink::TerminalLink(const DEFTERM &term, Options options)
    : term_(term), options_(std::move(options)),
      transport_(term.kind() == "T" ? net::Transport::Stream : net::Transport::Datagram),
      socket_(transport_, options_.timeout) {}

void TerminalLink::pump() const {
  if (options_.pump)
    options_.pump();
  else
    QL_APPEXECWHILEEVENT(); // its number means nothing
}

bool TerminalLink::connect() {
  const TermEndpoint at = termEndpoint(term_.host());
  if (!at.connectable())
    return false;
  return socket_.connect(at.host, static_cast<std::uint16_t>(at.port));
}

bool TerminalLink::send(std::string_view command) {
  const std::string frame = std::string(1, kStx) + term_.address() + term_.address() +
                            CHKSM(command, term_.frameMode());
  return socket_.send(textcodec::fromUtf8(frame)) == net::IoResult::Ok;
}

TermReply TerminalLink::request(std::string_view command) {
  if (down_)
    return {};
  if (!send(command)) {
    goDown(Break::Lost);
    return {};
  }
  return receive();
}

TermReply TerminalLink::requestRecord() {
  if (down_)
    return {};
  if (!send("RG")) {
    goDown(Break::Lost);
    return {};
  }
  return receiveRecord();
}

void TerminalLink::goDown(Break why) {
  if (!down_)
    break_ = why;
  down_ = true;
}

void TerminalLink::brokeOff(bool timedOut) {
  if (garbled_)
    goDown(Break::Garbled);
  else if (std::any_of(pending_.begin(), pending_.end(), [](char c) { return !isTerminator(c); }))
    goDown(Break::Partial);
  else
    goDown(timedOut ? Break::Silent : Break::Lost);
}

void TerminalLink::logout() {
  if (!socket_.connected())
    return;
  (void)send("LO"); // no reply follows: a terminal that misses it ends the session by itself, nothing is left to tell
  socket_.close();
}

// Line ends left over from the last reply come before this one; dropped
// only while nothing else has come, so what was looked through stays put.
void TerminalLink::dropLeadingTerminators() {
  const auto first = std::find_if_not(pending_.begin(), pending_.end(), isTerminator);
  pending_.erase(pending_.begin(), first);
}

TermReply TerminalLink::receive() {
  const auto deadline = Clock::now() + options_.timeout;
  // Pending bytes already looked through for the reply's end.
  size_t looked = 0;
  bool timedOut = false;
  for (;;) {
    if (transport_ == net::Transport::Stream) {
      if (looked == 0)
        dropLeadingTerminators();
      const auto end =
          std::find_if(pending_.begin() + static_cast<std::ptrdiff_t>(looked), pending_.end(), isTerminator);
      looked = pending_.size();
      if (end != pending_.end()) {
        const char terminator = *end;
        std::string raw(pending_.begin(), end);
        pending_.erase(pending_.begin(), end + 1);
        if (!wellFramed(raw, terminator))
          break;
        return reply(std::move(raw), terminator);
      }
    }
    if (Clock::now() >= deadline) {
      timedOut = true;
      break;
    }
    std::string datagram;
    const net::IoResult got = awaitBytes(deadline, datagram);
    if (got == net::IoResult::Timeout || (got == net::IoResult::Ok && transport_ == net::Transport::Stream))
      continue;
    if (got != net::IoResult::Ok)
      break;
    // A datagram is one reply, up to its first terminator.
    const auto end = std::find_if(datagram.begin(), datagram.end(), isTerminator);
    const char terminator = end == datagram.end() ? kNoTerminator : *end;
    datagram.erase(end, datagram.end());
    return reply(std::move(datagram), terminator);
  }
  brokeOff(timedOut);
  return {};
}

net::IoResult TerminalLink::awaitBytes(std::chrono::steady_clock::time_point deadline, std::string &datagram) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  net::Received got = socket_.receive(std::clamp(left, std::chrono::milliseconds(0), kPumpEvery));
  pump();
  if (got.result == net::IoResult::Ok) {
    if (transport_ == net::Transport::Stream)
      pending_ += got.bytes;
    else
      datagram = std::move(got.bytes);
  }
  return got.result;
}

net::IoResult TerminalLink::awaitSilence(std::chrono::steady_clock::time_point deadline) {
  const auto quietUntil = std::min(Clock::now() + options_.settle, deadline);
  for (;;) {
    // Once the time is up, one last look at the socket: bytes that came
    // while window events ran are no silence.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(quietUntil - Clock::now());
    const std::chrono::milliseconds wait = std::clamp(left, std::chrono::milliseconds(0), kPumpEvery);
    net::Received got = socket_.receive(wait);
    if (got.result == net::IoResult::Ok)
      pending_ += got.bytes;
    if (got.result != net::IoResult::Timeout || wait.count() == 0) {
      pump();
      return got.result;
    }
    pump();
  }
}

size_t TerminalLink::checksummedEnd() const {
  if (term_.frameMode() != "1")
    return std::string::npos;
  // Only a short frame can end with its checksum: the rest of a long one
  // needs no looking at.
  const size_t within = std::min(pending_.size(), kMaxSummedReply + 1);
  for (size_t at = pending_.find(kEtx); at < within; at = pending_.find(kEtx, at + 1))
    if (endsWithChecksum(std::string_view(pending_).substr(0, at)))
      return at;
  return std::string::npos;
}

TermReply TerminalLink::receiveRecord() {
  const auto deadline = Clock::now() + options_.timeout;
  // Pending bytes already looked through for a frame end, and whether one
  // was there.
  size_t looked = 0;
  bool ended = false;
  bool timedOut = false;
  for (;;) {
    if (looked == 0)
      dropLeadingTerminators();
    if (const size_t end = checksummedEnd(); end != std::string::npos) {
      std::string raw = pending_.substr(0, end + 1);
      pending_.erase(0, end + 1);
      return record(std::move(raw));
    }
    ended = ended ||
            std::any_of(pending_.begin() + static_cast<std::ptrdiff_t>(looked), pending_.end(), isTerminator);
    looked = pending_.size();
    if (Clock::now() >= deadline) {
      if (ended)
        return record(std::exchange(pending_, {}));
      timedOut = true;
      break;
    }
    // Some frame end has come: whatever follows it before the terminal
    // falls silent belongs to this reply too. The silence is the socket's,
    // so time spent here on what came never passes for it.
    if (ended) {
      const net::IoResult got = awaitSilence(deadline);
      if (got == net::IoResult::Timeout)
        return record(std::exchange(pending_, {}));
      if (got != net::IoResult::Ok)
        break;
      continue;
    }
    std::string datagram;
    const net::IoResult got = awaitBytes(deadline, datagram);
    if (got == net::IoResult::Timeout)
      continue;
    if (got != net::IoResult::Ok)
      break;
    if (transport_ == net::Transport::Datagram)
      return record(std::move(datagram));
  }
  brokeOff(timedOut);
  return {};
}

TermReply TerminalLink::record(std::string raw) {
  // Line ends after the frame's own terminator are no part of it.
  std::string body = raw;
  size_t keep = body.size();
  while (keep > 0 && isTerminator(body[keep - 1]))
    --keep;
  const char terminator = keep < body.size() ? body[keep] : kNoTerminator;
  body.resize(keep);
  const bool modeOne = term_.frameMode() == "1";
  const bool sums = modeOne && endsWithChecksum(body);
  const bool whole = body.starts_with(kStx) && terminator == (modeOne ? kEtx : '\r') &&
                     std::none_of(body.begin(), body.end(), isTerminator) && (sums || !checksummed_);
  if (whole) {
    checksummed_ = checksummed_ || sums;
    return reply(std::move(body), terminator);
  }
  std::replace_if(body.begin(), body.end(), [](char c) { return c == kStx || isTerminator(c); }, ' ');
  return {true, textcodec::toUtf8(body), false, std::move(raw)};
}

bool TerminalLink::wellFramed(const std::string &raw, char terminator) {
  // Whatever has already come is looked at: a record cut by a control byte
  // leaves its rest behind it.
  for (;;) {
    net::Received more = socket_.receive(std::chrono::milliseconds(0));
    if (more.result != net::IoResult::Ok || more.bytes.empty())
      break;
    pending_ += more.bytes;
  }
  const bool modeOne = term_.frameMode() == "1";
  const bool sums = modeOne && endsWithChecksum(raw);
  const bool whole = raw.starts_with(kStx) && terminator == (modeOne ? kEtx : '\r') &&
                     std::all_of(pending_.begin(), pending_.end(), isTerminator) && (sums || !checksummed_);
  if (!whole) {
    garbled_ = true;
    return false;
  }
  checksummed_ = checksummed_ || sums;
  return true;
}

TermReply TerminalLink::reply(std::string raw, char terminator) {
  // In frame mode "1" a terminal may close its reply with the checksum and
  // length of its status and data, which are not data.
  if (term_.frameMode() == "1" && terminator == kEtx && endsWithChecksum(raw))
    raw.resize(raw.size() - 4);
  std::replace(raw.begin(), raw.end(), kStx, ' ');
  return {true, textcodec::toUtf8(raw), true, {}};
}

namespace {

// The cause of a break as the sentence says it, and as the short note does.
struct BreakWords {
  const char *sentence;
  const char *note;
};

BreakWords breakWords(TerminalLink::Break why) {
  switch (why) {
  case TerminalLink::Break::Silent: return {"Nessuna risposta dal terminale ", "nessuna risposta"};
  case TerminalLink::Break::Partial: return {"Risposta incompleta dal terminale ", "risposta incompleta"};
  case TerminalLink::Break::Garbled: return {"Risposta non valida dal terminale ", "risposta non valida"};
  case TerminalLink::Break::None:
  case TerminalLink::Break::Lost: break;
  }
  return {"Connessione persa con il terminale ", "connessione persa"};
}

std::string recordOf(std::uint32_t record, std::uint32_t of) {
  return record > 0 ? " (record " + std::to_string(record) + " di " + std::to_string(of) + ")" : std::string();
}

} // namespace

std::string brokenReplyText(TerminalLink::Break why, const std::string &terminal, const std::string &command,
                            std::uint32_t record, std::uint32_t of) {
  return breakWords(why).sentence + terminal + " a " + command + recordOf(record, of);
}

std::string brokenReplyNote(TerminalLink::Break why, const std::string &command, std::uint32_t record,
                            std::uint32_t of) {
  return command + recordOf(record, of) + ": " + breakWords(why).note;
}

} // namespace vdz
