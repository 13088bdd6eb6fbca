// The client socket against peers made in the test on 127.0.0.1: what
// arrives, time-outs, a closed stream, a refused datagram port, and a
// connected datagram socket that hears only its peer.
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using vdz::net::ClientSocket;
using vdz::net::IoResult;
using vdz::net::Transport;

// A socket of the test bound to 127.0.0.1 and a port of the system's choice.
struct Peer {
  explicit Peer(int type) : fd(::socket(AF_INET, type, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
      return;
    port = ntohs(a.sin_port);
    if (type == SOCK_STREAM && ::listen(fd, 4) != 0)
      port = 0;
  }
  ~Peer() {
    if (fd >= 0)
      ::close(fd);
  }
  int fd;
  std::uint16_t port = 0;
};

// A port on which nothing listens: bound, then given back.
std::uint16_t closedPort(int type) { return Peer(type).port; }

TEST(ClientSocket, StreamSendsReceivesTimesOutAndSeesTheClose) {
  Peer listener(SOCK_STREAM);
  ASSERT_NE(listener.port, 0);
  ClientSocket s(Transport::Stream, 2000ms);
  ASSERT_TRUE(s.connect("localhost", listener.port)); // a name, resolved
  const int conn = ::accept(listener.fd, nullptr, nullptr);
  ASSERT_GE(conn, 0);

  EXPECT_EQ(s.send(std::string("ab\0c", 4)), IoResult::Ok);
  char buf[8] = {};
  std::string got;
  while (got.size() < 4) {
    const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, std::string("ab\0c", 4));

  ASSERT_EQ(::send(conn, "xyz", 3, 0), 3);
  const auto r = s.receive();
  EXPECT_EQ(r.result, IoResult::Ok);
  EXPECT_EQ(r.bytes, "xyz");

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.receive(150ms).result, IoResult::Timeout);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 140ms);
  EXPECT_LT(waited, 1500ms);

  ::close(conn);
  EXPECT_EQ(s.receive().result, IoResult::Closed);
  // Writing to a closed peer fails once the peer has reset the connection,
  // and raises no SIGPIPE that would end the program.
  IoResult sent = IoResult::Ok;
  for (int i = 0; i < 50 && sent == IoResult::Ok; ++i) {
    sent = s.send("late");
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(sent, IoResult::Closed);
}

TEST(ClientSocket, StreamConnectionFailures) {
  ClientSocket s(Transport::Stream, 1000ms);
  EXPECT_FALSE(s.connect("127.0.0.1", closedPort(SOCK_STREAM)));
  Peer listener(SOCK_STREAM);
  EXPECT_FALSE(s.connect("127.0.0.1", 0));
  EXPECT_FALSE(s.connect("", listener.port));
  EXPECT_FALSE(s.connect(std::string("127.0.0.1\0x", 11), listener.port));
  EXPECT_FALSE(s.connected());
  EXPECT_EQ(s.send("x"), IoResult::Failed);
  EXPECT_EQ(s.receive().result, IoResult::Failed);
}

TEST(ClientSocket, DatagramsComeWholeAndOnlyFromThePeer) {
  Peer terminal(SOCK_DGRAM);
  Peer stranger(SOCK_DGRAM);
  ASSERT_NE(terminal.port, 0);
  const timeval wait{2, 0};
  ASSERT_EQ(::setsockopt(terminal.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait), 0);
  ClientSocket s(Transport::Datagram, 2000ms);
  // A name, resolved to the IPv4 address the terminal listens on.
  ASSERT_TRUE(s.connect("localhost", terminal.port));
  ASSERT_EQ(s.send("hello"), IoResult::Ok);

  char buf[64];
  sockaddr_in client{};
  socklen_t len = sizeof client;
  const ssize_t n = ::recvfrom(terminal.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&client), &len);
  ASSERT_EQ(std::string(buf, static_cast<size_t>(std::max<ssize_t>(n, 0))), "hello");

  // A datagram from anyone else is not read.
  ASSERT_EQ(::sendto(stranger.fd, "forged", 6, 0, reinterpret_cast<sockaddr *>(&client), len), 6);
  ASSERT_EQ(::sendto(terminal.fd, "one", 3, 0, reinterpret_cast<sockaddr *>(&client), len), 3);
  ASSERT_EQ(::sendto(terminal.fd, "", 0, 0, reinterpret_cast<sockaddr *>(&client), len), 0);
  ASSERT_EQ(::sendto(terminal.fd, "two", 3, 0, reinterpret_cast<sockaddr *>(&client), len), 3);
  auto r = s.receive();
  EXPECT_EQ(r.result, IoResult::Ok);
  EXPECT_EQ(r.bytes, "one");
  r = s.receive();
  EXPECT_EQ(r.result, IoResult::Ok);
  EXPECT_EQ(r.bytes, "");
  r = s.receive();
  EXPECT_EQ(r.result, IoResult::Ok);
  EXPECT_EQ(r.bytes, "two");
  EXPECT_EQ(s.receive(100ms).result, IoResult::Timeout);
}

TEST(ClientSocket, RefusedDatagramPortShowsOnReceive) {
  ClientSocket s(Transport::Datagram, 2000ms);
  ASSERT_TRUE(s.connect("127.0.0.1", closedPort(SOCK_DGRAM)));
  ASSERT_EQ(s.send("LI"), IoResult::Ok);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.receive().result, IoResult::Refused);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms); // not a time-out
}

} // namespace
