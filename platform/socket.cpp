#include "platform/socket.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vdz::net {
namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` until the deadline; the revents, 0 on time-out, -1 on
// failure. Interrupted waits go on with what is left.
int waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, remainingMs(deadline));
    if (n > 0)
      return p.revents;
    if (n == 0)
      return 0;
    if (errno != EINTR)
      return -1;
  }
}

bool isRefusal(int e) { return e == ECONNREFUSED || e == EHOSTUNREACH || e == ENETUNREACH; }

// Connects the non-blocking `fd` to one address within the deadline.
bool connectOne(int fd, const addrinfo &a, Clock::time_point deadline) {
  if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0)
    return true;
  if (errno != EINPROGRESS && errno != EINTR)
    return false;
  const int ev = waitFor(fd, POLLOUT, deadline);
  if (ev <= 0)
    return false;
  int err = 0;
  socklen_t len = sizeof err;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

} // namespace

ClientSocket::ClientSocket(Transport transport, std::chrono::milliseconds timeout)
    : transport_(transport), timeout_(timeout) {}

ClientSocket::~ClientSocket() { close(); }

void ClientSocket::close() {
  if (fd_ >= 0) {
    (void)::close(fd_); // nothing is left to tell the peer; the descriptor is gone either way
    fd_ = -1;
  }
}

bool ClientSocket::connect(const std::string &host, std::uint16_t port) {
  close();
  if (port == 0 || host.empty() || host.find('\0') != std::string::npos)
    return false;
  const auto deadline = Clock::now() + timeout_;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = transport_ == Transport::Stream ? SOCK_STREAM : SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo *found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
    return false;
  // Terminals are IPv4 devices: their addresses come first, so that a name
  // that also has an IPv6 address does not send datagrams where nobody
  // listens (a datagram "connection" to any address succeeds).
  std::vector<const addrinfo *> order;
  for (const addrinfo *a = found; a; a = a->ai_next)
    order.push_back(a);
  std::stable_partition(order.begin(), order.end(), [](const addrinfo *a) { return a->ai_family == AF_INET; });
  for (const addrinfo *a : order) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0)
      continue;
    if (connectOne(fd, *a, deadline)) {
      fd_ = fd;
      break;
    }
    (void)::close(fd); // a socket that did not connect has nothing to flush
    if (remainingMs(deadline) == 0)
      break;
  }
  ::freeaddrinfo(found);
  return fd_ >= 0;
}

IoResult ClientSocket::send(std::string_view bytes) {
  if (fd_ < 0)
    return IoResult::Failed;
  const auto deadline = Clock::now() + timeout_;
  size_t sent = 0;
  do {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR)
      continue;
    if (errno == EPIPE || errno == ECONNRESET)
      return IoResult::Closed;
    if (isRefusal(errno))
      return IoResult::Refused;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return IoResult::Failed;
    const int ev = waitFor(fd_, POLLOUT, deadline);
    if (ev == 0)
      return IoResult::Timeout;
    if (ev < 0)
      return IoResult::Failed;
  } while (sent < bytes.size());
  return IoResult::Ok;
}

Received ClientSocket::receive(std::optional<std::chrono::milliseconds> wait) {
  if (fd_ < 0)
    return {IoResult::Failed, {}};
  const auto deadline = Clock::now() + wait.value_or(timeout_);
  // A datagram is read whole; a stream gives what is there.
  std::string buf(transport_ == Transport::Datagram ? 65536 : 4096, '\0');
  for (;;) {
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n > 0 || (n == 0 && transport_ == Transport::Datagram)) {
      buf.resize(static_cast<size_t>(n));
      return {IoResult::Ok, std::move(buf)};
    }
    if (n == 0)
      return {IoResult::Closed, {}};
    if (errno == EINTR)
      continue;
    if (errno == ECONNRESET)
      return {IoResult::Closed, {}};
    if (isRefusal(errno))
      return {IoResult::Refused, {}};
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return {IoResult::Failed, {}};
    const int ev = waitFor(fd_, POLLIN, deadline);
    if (ev == 0)
      return {IoResult::Timeout, {}};
    if (ev < 0)
      return {IoResult::Failed, {}};
  }
}

} // namespace vdz::net
