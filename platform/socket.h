#pragma once
// A client socket over TCP or UDP with a time-out on every operation, for the
// clock terminals. The socket is non-blocking inside; every wait is bounded.
// A datagram socket is connected, so it reads only its peer's datagrams and
// learns of a refused port.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vdz::net {

enum class Transport { Stream, Datagram };

enum class IoResult {
  Ok,
  Timeout, // nothing within the time-out
  Closed,  // the peer closed the stream
  Refused, // the peer's port is closed (a datagram answered by "unreachable")
  Failed,  // any other failure, or a socket that is not connected
};

struct Received {
  IoResult result = IoResult::Failed;
  // A stream: what had arrived; a datagram socket: one whole datagram.
  std::string bytes;
};

class ClientSocket {
public:
  ClientSocket(Transport transport, std::chrono::milliseconds timeout);
  ~ClientSocket();
  ClientSocket(const ClientSocket &) = delete;
  ClientSocket &operator=(const ClientSocket &) = delete;

  // Resolves `host` (a name or an address) and connects to the first of its
  // addresses, IPv4 ones first, that accepts within the time-out. Port 0 is
  // refused.
  [[nodiscard]] bool connect(const std::string &host, std::uint16_t port);

  // Sends all the bytes within the time-out (one datagram on UDP).
  [[nodiscard]] IoResult send(std::string_view bytes);

  // Waits at most `wait` (the socket's time-out when not given) for data.
  [[nodiscard]] Received receive(std::optional<std::chrono::milliseconds> wait = std::nullopt);

  void close();
  bool connected() const { return fd_ >= 0; }
  std::chrono::milliseconds timeout() const { return timeout_; }

private:
  Transport transport_;
  std::chrono::milliseconds timeout_;
  int fd_ = -1;
};

} // namespace vdz::net
