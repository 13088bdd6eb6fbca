#pragma once
// ICMP echo ("ping") over IPv4 on a socket of our own. An unprivileged ICMP
// datagram socket is tried first (allowed when net.ipv4.ping_group_range
// covers the user); a raw socket (root or CAP_NET_RAW) is the fallback.
// A machine that allows neither gives a pinger that reports NoSocket.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vdz::icmp {

// An IPv4 address as the resolver gives it, in network byte order.
struct Address {
  std::uint32_t networkOrder = 0;
  std::string dotted() const;
  // "a.b.c.d" only; nothing for anything else.
  static std::optional<Address> fromDotted(const std::string &text);
};

// The first IPv4 address of a host name or dotted address; nothing when the
// name gives no address.
std::optional<Address> resolveIPv4(const std::string &host);

// This computer's host name up to its first dot, cut to 15 characters: the
// name other workstations know it by.
std::string shortHostName();

enum class SocketKind { Datagram, Raw };

enum class Status {
  Reply,       // an echo reply came back
  Timeout,     // nothing within the time-out
  SendFailed,  // the request could not be sent (no route, unreachable)
  ErrorReply,  // an ICMP error (unreachable, time exceeded) answered the request
  NoSocket,    // the machine allows no ICMP socket to this user
  SystemError, // any other failure of a system call
};

struct EchoRequest {
  std::chrono::milliseconds timeout{2000};
  std::uint8_t ttl = 64;
  // The echo data, sent as it is.
  std::string payload;
};

struct EchoResult {
  Status status = Status::SystemError;
  // Round-trip time of a reply.
  std::chrono::microseconds roundTrip{0};
  // The ICMP type and code of an ErrorReply.
  int icmpType = 0;
  int icmpCode = 0;
  // errno of SendFailed, NoSocket and SystemError.
  int error = 0;
};

// What one received packet says about an echo request. Exposed because the
// bytes come from the network.
struct PacketVerdict {
  enum Kind { Unrelated, Reply, ErrorReply } kind = Unrelated;
  int icmpType = 0;
  int icmpCode = 0;
};

struct EchoIdentity {
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
  Address target;
};

// `source`: the address the packet came from. A reply counts only from the
// target itself; an error only when it quotes a request to the target.
// `rawSocket`: raw sockets deliver the IP header and every ICMP packet of
// the host; datagram sockets strip the header, and the kernel matches (and
// rewrites) the identifier, so it is compared only on raw sockets.
PacketVerdict classifyPacket(std::span<const std::uint8_t> packet, Address source,
                             bool rawSocket, const EchoIdentity &echo);

// One ICMP socket, opened at construction and closed with the object.
class Pinger {
public:
  // Tries the datagram socket, then the raw one.
  Pinger();
  // Only the given kind (tests reach each path with it).
  explicit Pinger(SocketKind kind);
  ~Pinger();
  Pinger(const Pinger &) = delete;
  Pinger &operator=(const Pinger &) = delete;

  bool isOpen() const { return fd_ >= 0; }
  SocketKind kind() const { return kind_; }
  // errno of the failed open; 0 when open.
  int openError() const { return openError_; }

  // Sends one echo request and waits for its answer up to the time-out.
  EchoResult echo(const Address &to, const EchoRequest &request);

private:
  bool open(SocketKind kind);
  EchoResult wait(const EchoIdentity &echo, std::chrono::steady_clock::time_point sent,
                  std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  SocketKind kind_ = SocketKind::Datagram;
  int openError_ = 0;
  std::uint16_t identifier_ = 0;
  std::uint16_t sequence_ = 0;
};

// The echo request packet: header (type 8) with its checksum, then the payload.
std::string buildEchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                             std::string_view payload);

// The Internet checksum (RFC 1071) of a byte sequence.
std::uint16_t internetChecksum(std::span<const std::uint8_t> bytes);

} // namespace vdz::icmp
