#include "platform/icmp/icmp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>

#include <vector>

namespace vdz::icmp {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::span<const std::uint8_t> span(const std::string &s) {
  return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

TEST(IcmpChecksum, KnownSums) {
  struct Case {
    Bytes bytes;
    std::uint16_t sum;
  } cases[] = {
      // The worked example of RFC 1071: one's complement sum 0xddf2.
      {{0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}, 0x220d},
      // An odd byte is padded with a zero on the right.
      {{0x01}, 0xfeff},
      {{}, 0xffff},
      // Carries fold back into the low 16 bits.
      {{0xff, 0xff, 0x00, 0x01}, 0xfffe},
  };
  for (const auto &c : cases)
    EXPECT_EQ(internetChecksum(c.bytes), c.sum) << c.bytes.size() << " bytes";
}

TEST(IcmpEchoRequest, HeaderAndChecksum) {
  const std::string packet = buildEchoRequest(0x1234, 0xabcd, "hello");
  ASSERT_EQ(packet.size(), 8u + 5u);
  const auto b = span(packet);
  EXPECT_EQ(b[0], 8); // echo request
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ((b[4] << 8) | b[5], 0x1234);
  EXPECT_EQ((b[6] << 8) | b[7], 0xabcd);
  EXPECT_EQ(packet.substr(8), "hello");
  // A packet that carries its own checksum sums to zero.
  EXPECT_EQ(internetChecksum(b), 0);
}

// Builders for packets as the sockets deliver them.
// Target of the echo in these cases: 192.0.2.7.
const Address kTarget = *Address::fromDotted("192.0.2.7");
const Address kOther = *Address::fromDotted("192.0.2.8");

Bytes ipHeader(std::uint8_t protocol, std::size_t ihlWords = 5,
               Bytes destination = {192, 0, 2, 7}) {
  Bytes h(ihlWords * 4, 0);
  h[0] = static_cast<std::uint8_t>(0x40 | ihlWords);
  h[9] = protocol;
  std::copy(destination.begin(), destination.end(), h.begin() + 16);
  return h;
}

Bytes icmpHeader(std::uint8_t type, std::uint8_t code, std::uint16_t id, std::uint16_t seq) {
  return {type,
          code,
          0,
          0,
          static_cast<std::uint8_t>(id >> 8),
          static_cast<std::uint8_t>(id),
          static_cast<std::uint8_t>(seq >> 8),
          static_cast<std::uint8_t>(seq)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(IcmpClassify, PacketsFromTheNetwork) {
  constexpr std::uint16_t id = 0x4242, seq = 7;
  const Bytes payload(56, ' ');
  const Bytes reply = cat({icmpHeader(0, 0, id, seq), payload});
  const Bytes quotedRequest = cat({ipHeader(IPPROTO_ICMP), icmpHeader(8, 0, id, seq)});
  using V = PacketVerdict;
  struct Case {
    const char *what;
    Bytes packet;
    bool withIp;
    V::Kind expected;
    Address source = kTarget;
  } cases[] = {
      {"datagram reply", reply, false, V::Reply},
      {"datagram reply, identifier rewritten by the kernel", cat({icmpHeader(0, 0, 1, seq)}),
       false, V::Reply},
      {"raw reply", cat({ipHeader(IPPROTO_ICMP), reply}), true, V::Reply},
      {"raw reply with IP options", cat({ipHeader(IPPROTO_ICMP, 6), reply}), true, V::Reply},
      {"datagram reply from another host (a broadcast answered)", reply, false, V::Unrelated,
       kOther},
      {"raw reply from another host", cat({ipHeader(IPPROTO_ICMP), reply}), true, V::Unrelated,
       kOther},
      {"raw reply of another process", cat({ipHeader(IPPROTO_ICMP), icmpHeader(0, 0, 1, seq)}),
       true, V::Unrelated},
      {"reply to an earlier request", cat({icmpHeader(0, 0, id, seq - 1)}), false, V::Unrelated},
      {"our own request seen on loopback", cat({ipHeader(IPPROTO_ICMP), icmpHeader(8, 0, id, seq)}),
       true, V::Unrelated},
      {"empty", {}, false, V::Unrelated},
      {"seven bytes", Bytes(reply.begin(), reply.begin() + 7), false, V::Unrelated},
      {"IP header only", ipHeader(IPPROTO_ICMP), true, V::Unrelated},
      {"IP header longer than the packet", [] {
         Bytes p = cat({ipHeader(IPPROTO_ICMP), icmpHeader(0, 0, 0x4242, 7)});
         p[0] = 0x4F; // 60 bytes of header in a packet of 28
         return p;
       }(),
       true, V::Unrelated},
      {"IP header length below 20", [] {
         Bytes p = cat({ipHeader(IPPROTO_ICMP), icmpHeader(0, 0, 0x4242, 7)});
         p[0] = 0x44;
         return p;
       }(),
       true, V::Unrelated},
      {"not IPv4", [] {
         Bytes p = cat({ipHeader(IPPROTO_ICMP), icmpHeader(0, 0, 0x4242, 7)});
         p[0] = 0x65;
         return p;
       }(),
       true, V::Unrelated},
      {"not ICMP", cat({ipHeader(IPPROTO_UDP), reply}), true, V::Unrelated},
      {"host unreachable for our request",
       cat({ipHeader(IPPROTO_ICMP), icmpHeader(3, 1, 0, 0), quotedRequest}), true,
       V::ErrorReply},
      {"time exceeded for our request",
       cat({ipHeader(IPPROTO_ICMP), icmpHeader(11, 0, 0, 0), quotedRequest}), true,
       V::ErrorReply, kOther},
      {"unreachable for a request to another host",
       cat({ipHeader(IPPROTO_ICMP), icmpHeader(3, 1, 0, 0), ipHeader(IPPROTO_ICMP, 5, {192, 0, 2, 8}),
            icmpHeader(8, 0, id, seq)}),
       true, V::Unrelated, kOther},
      {"unreachable for another request",
       cat({ipHeader(IPPROTO_ICMP), icmpHeader(3, 1, 0, 0), ipHeader(IPPROTO_ICMP),
            icmpHeader(8, 0, id, seq + 1)}),
       true, V::Unrelated},
      {"unreachable quoting a cut request",
       cat({ipHeader(IPPROTO_ICMP), icmpHeader(3, 1, 0, 0), ipHeader(IPPROTO_ICMP),
            Bytes{8, 0, 0, 0}}),
       true, V::Unrelated},
      {"unreachable quoting a UDP datagram",
       cat({ipHeader(IPPROTO_ICMP), icmpHeader(3, 3, 0, 0), ipHeader(IPPROTO_UDP),
            icmpHeader(8, 0, id, seq)}),
       true, V::Unrelated},
      {"other ICMP type", cat({ipHeader(IPPROTO_ICMP), icmpHeader(13, 0, id, seq)}), true,
       V::Unrelated},
  };
  for (const auto &c : cases) {
    const auto v = classifyPacket(c.packet, c.source, c.withIp, {id, seq, kTarget});
    EXPECT_EQ(v.kind, c.expected) << c.what;
  }
  const auto err =
      classifyPacket(cat({ipHeader(IPPROTO_ICMP), icmpHeader(3, 1, 0, 0), quotedRequest}), kOther,
                     true, {id, seq, kTarget});
  EXPECT_EQ(err.icmpType, 3);
  EXPECT_EQ(err.icmpCode, 1);
}

TEST(IcmpResolve, NamesAndAddresses) {
  struct Case {
    std::string host;
    const char *dotted; // nullptr: no address
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"nonexistent.invalid", nullptr},
      {"", nullptr},
      {std::string("127.0.0.1\0evil", 14), nullptr},
  };
  for (const auto &c : cases) {
    const auto a = resolveIPv4(c.host);
    if (c.dotted) {
      ASSERT_TRUE(a.has_value()) << c.host;
      EXPECT_EQ(a->dotted(), c.dotted);
    } else {
      EXPECT_FALSE(a.has_value()) << c.host;
    }
  }
  const auto local = resolveIPv4("localhost");
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(local->dotted().rfind("127.", 0), 0u) << local->dotted();
}

TEST(IcmpResolve, DottedOnly) {
  EXPECT_EQ(Address::fromDotted("192.0.2.7")->dotted(), "192.0.2.7");
  for (const char *bad : {"", "localhost", "1.2.3", "256.1.1.1", "1.2.3.4 "})
    EXPECT_FALSE(Address::fromDotted(bad).has_value()) << bad;
}

TEST(IcmpHostName, ShortAndCut) {
  const std::string name = shortHostName();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 15u);
  EXPECT_EQ(name.find('.'), std::string::npos);
}

// Loopback only. Each kind of socket either works or says that the machine
// refuses it; both outcomes are legitimate, a silent failure is not.
TEST(IcmpPinger, LoopbackOnEachKindOfSocket) {
  const Address loopback = *Address::fromDotted("127.0.0.1");
  EchoRequest request;
  request.timeout = std::chrono::milliseconds(2000);
  request.payload = std::string(56, ' ');
  for (SocketKind kind : {SocketKind::Datagram, SocketKind::Raw}) {
    const char *name = kind == SocketKind::Datagram ? "datagram" : "raw";
    Pinger pinger(kind);
    if (!pinger.isOpen()) {
      EXPECT_TRUE(pinger.openError() == EACCES || pinger.openError() == EPERM)
          << name << ": " << pinger.openError();
      const auto r = pinger.echo(loopback, request);
      EXPECT_EQ(r.status, Status::NoSocket) << name;
      EXPECT_EQ(r.error, pinger.openError()) << name;
      continue;
    }
    // Two echoes on one socket: the second must not take the first's reply.
    for (int i = 0; i < 2; ++i) {
      const auto r = pinger.echo(loopback, request);
      EXPECT_EQ(r.status, Status::Reply) << name << " echo " << i;
      EXPECT_LT(r.roundTrip, request.timeout) << name;
    }
  }
}

TEST(IcmpPinger, TimeOutIsKept) {
  Pinger pinger;
  if (!pinger.isOpen())
    GTEST_SKIP() << "no ICMP socket on this machine";
  EchoRequest request;
  request.timeout = std::chrono::milliseconds(0);
  const auto start = std::chrono::steady_clock::now();
  const auto r = pinger.echo(*Address::fromDotted("127.0.0.1"), request);
  EXPECT_EQ(r.status, Status::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  // The late reply is not taken for the next request's.
  request.timeout = std::chrono::milliseconds(2000);
  EXPECT_EQ(pinger.echo(*Address::fromDotted("127.0.0.1"), request).status, Status::Reply);
}

TEST(IcmpPinger, DefaultTriesBothKinds) {
  Pinger any;
  Pinger dgram(SocketKind::Datagram);
  Pinger raw(SocketKind::Raw);
  EXPECT_EQ(any.isOpen(), dgram.isOpen() || raw.isOpen());
  if (dgram.isOpen()) {
    EXPECT_EQ(any.kind(), SocketKind::Datagram);
  } else if (raw.isOpen()) {
    EXPECT_EQ(any.kind(), SocketKind::Raw);
  }
}

} // namespace
} // namespace vdz::icmp
