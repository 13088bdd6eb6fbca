#include "platform/icmp/icmp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace vdz::icmp {
namespace {

constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::size_t kIcmpHeader = 8;
constexpr std::size_t kMinIpHeader = 20;

std::uint16_t read16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

// Length of the IPv4 header at the front of `b`, or 0 when it is not a
// plausible one.
std::size_t ipHeaderLength(std::span<const std::uint8_t> b) {
  if (b.size() < kMinIpHeader || (b[0] >> 4) != 4)
    return 0;
  std::size_t len = static_cast<std::size_t>(b[0] & 0x0F) * 4;
  if (len < kMinIpHeader || len > b.size())
    return 0;
  return len;
}

bool isErrorType(std::uint8_t type) {
  // Destination unreachable, source quench, time exceeded, parameter problem.
  return type == 3 || type == 4 || type == 11 || type == 12;
}

bool isNetworkError(int e) {
  return e == ECONNREFUSED || e == EHOSTUNREACH || e == ENETUNREACH || e == EHOSTDOWN;
}

void clearPendingError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
}

std::atomic<std::uint16_t> nextIdentifier{0};

} // namespace

std::string Address::dotted() const {
  char buf[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = networkOrder;
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

std::optional<Address> Address::fromDotted(const std::string &text) {
  in_addr a{};
  if (text.find('\0') != std::string::npos || inet_pton(AF_INET, text.c_str(), &a) != 1)
    return std::nullopt;
  return Address{a.s_addr};
}

std::optional<Address> resolveIPv4(const std::string &host) {
  if (host.empty() || host.find('\0') != std::string::npos)
    return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
    return std::nullopt;
  std::optional<Address> result;
  for (addrinfo *ai = found; ai; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addr && ai->ai_addrlen >= sizeof(sockaddr_in)) {
      const auto *sin = reinterpret_cast<const sockaddr_in *>(ai->ai_addr);
      result = Address{sin->sin_addr.s_addr};
      break;
    }
  }
  freeaddrinfo(found);
  return result;
}

std::string shortHostName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0)
    return {};
  std::string name(buf);
  if (auto dot = name.find('.'); dot != std::string::npos)
    name.erase(dot);
  if (name.size() > 15)
    name.erase(15);
  return name;
}

std::uint16_t internetChecksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2)
    sum += static_cast<std::uint32_t>((bytes[i] << 8) | bytes[i + 1]);
  if (i < bytes.size())
    sum += static_cast<std::uint32_t>(bytes[i] << 8);
  while (sum >> 16)
    sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

std::string buildEchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                             std::string_view payload) {
  std::string packet(kIcmpHeader, '\0');
  packet[0] = static_cast<char>(kEchoRequest);
  packet[4] = static_cast<char>(identifier >> 8);
  packet[5] = static_cast<char>(identifier & 0xFF);
  packet[6] = static_cast<char>(sequence >> 8);
  packet[7] = static_cast<char>(sequence & 0xFF);
  packet.append(payload);
  const auto sum = internetChecksum(
      {reinterpret_cast<const std::uint8_t *>(packet.data()), packet.size()});
  packet[2] = static_cast<char>(sum >> 8);
  packet[3] = static_cast<char>(sum & 0xFF);
  return packet;
}

PacketVerdict classifyPacket(std::span<const std::uint8_t> packet, Address source,
                             bool rawSocket, const EchoIdentity &echo) {
  PacketVerdict unrelated;
  std::span<const std::uint8_t> icmp = packet;
  if (rawSocket) {
    const std::size_t ihl = ipHeaderLength(packet);
    if (ihl == 0 || packet[9] != IPPROTO_ICMP)
      return unrelated;
    icmp = packet.subspan(ihl);
  }
  if (icmp.size() < kIcmpHeader)
    return unrelated;

  const std::uint8_t type = icmp[0];
  auto ours = [&](std::span<const std::uint8_t> h) {
    return read16(h, 6) == echo.sequence && (!rawSocket || read16(h, 4) == echo.identifier);
  };

  if (type == kEchoReply) {
    if (!ours(icmp) || source.networkOrder != echo.target.networkOrder)
      return unrelated;
    return {PacketVerdict::Reply, type, icmp[1]};
  }

  if (isErrorType(type)) {
    // The error quotes the IP header and first 8 bytes of our request.
    auto quoted = icmp.subspan(kIcmpHeader);
    const std::size_t ihl = ipHeaderLength(quoted);
    if (ihl == 0 || quoted[9] != IPPROTO_ICMP || quoted.size() < ihl + kIcmpHeader)
      return unrelated;
    std::uint32_t quotedDestination;
    std::memcpy(&quotedDestination, quoted.data() + 16, sizeof quotedDestination);
    auto request = quoted.subspan(ihl);
    if (quotedDestination != echo.target.networkOrder || request[0] != kEchoRequest ||
        !ours(request))
      return unrelated;
    return {PacketVerdict::ErrorReply, type, icmp[1]};
  }
  return unrelated;
}

Pinger::Pinger() {
  if (!open(SocketKind::Datagram))
    open(SocketKind::Raw);
}

Pinger::Pinger(SocketKind kind) { open(kind); }

Pinger::~Pinger() {
  if (fd_ >= 0)
    ::close(fd_);
}

bool Pinger::open(SocketKind kind) {
  kind_ = kind;
  const int type = kind == SocketKind::Datagram ? SOCK_DGRAM : SOCK_RAW;
  fd_ = ::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd_ < 0) {
    openError_ = errno;
    return false;
  }
  openError_ = 0;
  if (kind == SocketKind::Datagram) {
    // Without it the kernel keeps ICMP errors from a datagram socket.
    int on = 1;
    setsockopt(fd_, SOL_IP, IP_RECVERR, &on, sizeof on);
  }
  identifier_ = static_cast<std::uint16_t>((::getpid() & 0xFFFF) ^ (nextIdentifier++ << 8));
  return true;
}

EchoResult Pinger::echo(const Address &to, const EchoRequest &request) {
  EchoResult result;
  if (fd_ < 0) {
    result.status = Status::NoSocket;
    result.error = openError_;
    return result;
  }

  int ttl = request.ttl;
  if (setsockopt(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0) {
    result.status = Status::SystemError;
    result.error = errno;
    return result;
  }

  const std::uint16_t sequence = ++sequence_;
  const std::string packet = buildEchoRequest(identifier_, sequence, request.payload);
  sockaddr_in dest{};
  dest.sin_family = AF_INET;
  dest.sin_addr.s_addr = to.networkOrder;

  const auto sent = std::chrono::steady_clock::now();
  ssize_t n;
  do {
    n = ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&dest),
                 sizeof dest);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    result.status = Status::SendFailed;
    result.error = errno;
    return result;
  }
  return wait({identifier_, sequence, to}, sent, sent + request.timeout);
}

EchoResult Pinger::wait(const EchoIdentity &echo, std::chrono::steady_clock::time_point sent,
                        std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  const bool raw = kind_ == SocketKind::Raw;
  std::uint8_t buf[1500];
  EchoResult result;

  for (;;) {
    const auto now = steady_clock::now();
    if (now >= deadline) {
      result.status = Status::Timeout;
      return result;
    }
    // Round the wait up so that a fraction of a millisecond is not lost.
    const auto left = duration_cast<milliseconds>(deadline - now + microseconds(999));
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      result.status = Status::SystemError;
      result.error = errno;
      return result;
    }
    if (ready == 0)
      continue; // the deadline check above ends the loop

    if (p.revents & POLLERR) {
      // An ICMP error for a datagram socket waits on the error queue, with
      // the start of our request as its data.
      char control[512];
      iovec iov{buf, sizeof buf};
      sockaddr_in original{};
      msghdr msg{};
      msg.msg_name = &original;
      msg.msg_namelen = sizeof original;
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      const ssize_t got = ::recvmsg(fd_, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
      if (got < 0) {
        if (errno == EINTR)
          continue;
        if (errno == EAGAIN) {
          // An error flag without a queued message: clear it and wait on.
          clearPendingError(fd_);
          continue;
        }
        result.status = Status::SystemError;
        result.error = errno;
        return result;
      }
      clearPendingError(fd_);
      std::span<const std::uint8_t> quoted(buf, static_cast<std::size_t>(got));
      for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR)
          continue;
        sock_extended_err ee{};
        std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
        // The name is the destination of the request that caused the error.
        if (ee.ee_origin == SO_EE_ORIGIN_ICMP && quoted.size() >= kIcmpHeader &&
            read16(quoted, 6) == echo.sequence &&
            original.sin_addr.s_addr == echo.target.networkOrder) {
          result.status = Status::ErrorReply;
          result.icmpType = ee.ee_type;
          result.icmpCode = ee.ee_code;
          return result;
        }
      }
      continue;
    }

    if (!(p.revents & POLLIN))
      continue;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t got = ::recvfrom(fd_, buf, sizeof buf, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr *>(&from), &fromLen);
    if (got < 0) {
      // A network error surfaced by recv is also queued with its details.
      if (errno == EINTR || errno == EAGAIN || isNetworkError(errno))
        continue;
      result.status = Status::SystemError;
      result.error = errno;
      return result;
    }
    const auto verdict = classifyPacket({buf, static_cast<std::size_t>(got)},
                                        Address{from.sin_addr.s_addr}, raw, echo);
    if (verdict.kind == PacketVerdict::Reply) {
      result.status = Status::Reply;
      result.roundTrip = duration_cast<microseconds>(steady_clock::now() - sent);
      return result;
    }
    if (verdict.kind == PacketVerdict::ErrorReply) {
      result.status = Status::ErrorReply;
      result.icmpType = verdict.icmpType;
      result.icmpCode = verdict.icmpCode;
      return result;
    }
  }
}

} // namespace vdz::icmp
