/*
 * Checks socket addresses, TCP and UDP sockets, and the host resolver against the system's own
 * loopback. RawPeer plays the other side with plain blocking calls, while the socket under test is
 * non-blocking and reports through handlers on the main loop. A test therefore alternates between
 * the two: it acts on one side, then runs the loop until the handler has recorded the effect. The
 * resolver tests use a separate loop thread and a virtual clock to pin down where and when an
 * answer arrives.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/runloop/loop_thread.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/semaphore.h"
#include "platform/net/socket/host_resolver.h"
#include "platform/net/socket/socket_address.h"
#include "platform/net/socket/tcp_socket.h"
#include "platform/net/socket/udp_socket.h"
#include "support/test_environment.h"

namespace plat {
namespace {

using namespace std::chrono_literals;

// Generous: only reached when something is broken.
constexpr Duration kWait = 10s;

// A raw socket bound to 127.0.0.1 on a port the system picks, with blocking
// calls bounded by a receive time-out; closed at the end of the test.
class RawPeer {
 public:
  // Expectations are used here because the ASSERT macros return from the function, which a
  // constructor does not allow.
  explicit RawPeer(int type) : fd_(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The port was left at zero for bind, so the number the system picked has to be read back.
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
    if (type == SOCK_STREAM) {
      // Once it listens, the system completes connections by itself. That is why a client here can
      // connect before accept() is called on the same thread.
      EXPECT_EQ(::listen(fd_, 8), 0);
    }
    boundTimeouts(fd_);
  }
  ~RawPeer() {
    if (connection_ >= 0) ::close(connection_);
    ::close(fd_);
  }

  uint16_t port() const { return port_; }
  SocketAddress address() const { return *SocketAddress::ipv4("127.0.0.1", port_); }
  int fd() const { return fd_; }

  // The connection a client made (already in the backlog).
  int accept() {
    // There is room for one connection at a time; close it before accepting another.
    connection_ = ::accept(fd_, nullptr, nullptr);
    EXPECT_GE(connection_, 0);
    // The accepted descriptor is a socket of its own and gets its own limits.
    boundTimeouts(connection_);
    return connection_;
  }
  // With reset, unsent data is dropped and the client sees an error in place of an orderly end.
  void closeConnection(bool reset = false) {
    if (reset) {
      linger abort{1, 0};  // closing sends a reset instead of a normal close
      ::setsockopt(connection_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(connection_);
    // Tells the destructor that there is nothing left to close.
    connection_ = -1;
  }
  // A stream may deliver the bytes in pieces, so it reads on until it has count of them. A close,
  // an error or the time-out ends it early, and the result is then shorter.
  std::string receive(size_t count) {
    std::string text(count, '\0');
    size_t have = 0;
    while (have < count) {
      const ssize_t got = ::recv(connection_, text.data() + have, count - have, 0);
      if (got <= 0) break;
      have += static_cast<size_t>(got);
    }
    text.resize(have);
    return text;
  }

 private:
  // Ten seconds in each direction, so that a broken test fails instead of hanging.
  static void boundTimeouts(int fd) {
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  }

  int fd_;
  int connection_ = -1;
  uint16_t port_ = 0;
};

RunLoop& loop() { return RunLoop::main(); }

TEST(SocketAddressTest, ParsesDottedIPv4AndLocalhostOnly) {
  struct Case {
    const char* host;
    std::optional<std::string> expected;
  };
  // No name but localhost is looked up. The short form 1.2.3, which some system parsers accept, is
  // refused, and so is a port inside the host text.
  const Case table[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"localhost", "127.0.0.1"},
      {"10.1.2.3", "10.1.2.3"},
      {"", std::nullopt},
      {"push.example.invalid", std::nullopt},
      {"1.2.3", std::nullopt},
      {"256.1.1.1", std::nullopt},
      {"127.0.0.1:80", std::nullopt},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.host);
    const auto address = SocketAddress::ipv4(row.host, 8080);
    ASSERT_EQ(address.has_value(), row.expected.has_value());
    if (!address) continue;
    EXPECT_EQ(address->host(), *row.expected);
    EXPECT_EQ(address->port(), 8080);
  }
}

TEST(SocketAddressTest, RawBytesMustBeAnIPv4SocketAddress) {
  const SocketAddress original = *SocketAddress::ipv4("192.0.2.7", 3000);
  const auto& raw = original.raw();
  // Copies the structure byte for byte, which is the form fromBytes() has to accept again.
  Data bytes(reinterpret_cast<const uint8_t*>(&raw), reinterpret_cast<const uint8_t*>(&raw) + sizeof raw);
  EXPECT_EQ(SocketAddress::fromBytes(bytes), original);
  EXPECT_EQ(original.description(), "192.0.2.7:3000");

  // One byte short is enough to be refused, so the length is checked before the content counts.
  Data tooShort(bytes.begin(), bytes.end() - 1);
  EXPECT_FALSE(SocketAddress::fromBytes(tooShort));
  Data otherFamily = bytes;
  // The length is still right here, which leaves the address family as the only reason for
  // refusal.
  reinterpret_cast<sockaddr_in*>(otherFamily.data())->sin_family = AF_INET6;
  EXPECT_FALSE(SocketAddress::fromBytes(otherFamily));
}

// A client socket on the main loop with its events recorded.
struct TcpClient {
  TcpClient() {
    TcpSocket::Handlers handlers;
    handlers.connected = [this](int error) { connectResults.push_back(error); };
    handlers.readable = [this] {
      uint8_t buffer[256];
      const SocketIoResult got = socket->receive(buffer, sizeof buffer);
      // Nothing to read is no failure, so it has to be sorted out before the test of the count
      // below.
      if (got.wouldBlock()) return;
      if (got.count <= 0) {
        // Zero means that the peer closed in order; a negative count is an error, kept in
        // readError.
        closedByPeer = got.count == 0;
        readError = got.error;
        // Closing from inside the handler must work, and it is what makes isOpen() false after the
        // peer has gone.
        socket->close();
        return;
      }
      received.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got.count));
    };
    handlers.writable = [this] { ++writableEvents; };
    socket = TcpSocket::create(loop(), std::move(handlers));
  }

  std::unique_ptr<TcpSocket> socket;
  std::vector<int> connectResults;
  std::string received;
  bool closedByPeer = false;
  int readError = 0;
  int writableEvents = 0;
};

TEST(TcpSocketTest, ConnectsWithoutBlockingAndCarriesBytesBothWays) {
  RawPeer server(SOCK_STREAM);
  TcpClient client;
  ASSERT_TRUE(client.socket);
  // True means only that the attempt has started; its result comes through the connected handler.
  ASSERT_TRUE(client.socket->connect(server.address()));
  EXPECT_TRUE(client.socket->isConnecting());
  EXPECT_TRUE(client.connectResults.empty()) << "the outcome is reported from the loop, not from connect()";

  ASSERT_TRUE(loop().runUntil([&] { return !client.connectResults.empty(); }, kWait));
  // Compares the whole list, so a second report of the same connect would fail too.
  EXPECT_EQ(client.connectResults, std::vector<int>{0});
  EXPECT_FALSE(client.socket->isConnecting());
  client.socket->setInterest(true, false);

  const int peer = server.accept();
  const std::string greeting = "hello";
  const SocketIoResult sent = client.socket->send(reinterpret_cast<const uint8_t*>(greeting.data()), greeting.size());
  EXPECT_EQ(sent.count, 5);
  EXPECT_EQ(server.receive(5), "hello");

  ASSERT_EQ(::send(peer, "world", 5, 0), 5);
  ASSERT_TRUE(loop().runUntil([&] { return client.received == "world"; }, kWait));

  server.closeConnection();
  ASSERT_TRUE(loop().runUntil([&] { return client.closedByPeer; }, kWait));
  EXPECT_FALSE(client.socket->isOpen());
}

TEST(TcpSocketTest, WritableEventsOnlyWhileAskedFor) {
  RawPeer server(SOCK_STREAM);
  TcpClient client;
  ASSERT_TRUE(client.socket->connect(server.address()));
  ASSERT_TRUE(loop().runUntil([&] { return !client.connectResults.empty(); }, kWait));
  client.socket->setInterest(true, false);
  loop().runUntilIdle();
  // A connected socket with nothing queued is writable straight away, so zero events shows that
  // the interest setting holds them back.
  EXPECT_EQ(client.writableEvents, 0);

  client.socket->setInterest(true, true);
  ASSERT_TRUE(loop().runUntil([&] { return client.writableEvents > 0; }, kWait));
  client.socket->close();
}

TEST(TcpSocketTest, RefusedConnectIsReportedAsAnError) {
  int port;
  {
    // The block ends the listener's life before the client tries its port.
    RawPeer gone(SOCK_STREAM);  // a port that was free a moment ago and is closed now
    port = gone.port();
  }
  TcpClient client;
  int error = 0;
  // On loopback the refusal may come at once from connect() or later from the loop, and both are
  // accepted.
  if (!client.socket->connect(*SocketAddress::ipv4("127.0.0.1", static_cast<uint16_t>(port)), &error)) {
    EXPECT_EQ(error, ECONNREFUSED);
    return;
  }
  ASSERT_TRUE(loop().runUntil([&] { return !client.connectResults.empty(); }, kWait));
  EXPECT_EQ(client.connectResults, std::vector<int>{ECONNREFUSED});
}

TEST(TcpSocketTest, SendingToAResetConnectionFailsWithoutASignal) {
  RawPeer server(SOCK_STREAM);
  TcpClient client;
  ASSERT_TRUE(client.socket->connect(server.address()));
  ASSERT_TRUE(loop().runUntil([&] { return !client.connectResults.empty(); }, kWait));
  server.accept();
  server.closeConnection(/*reset=*/true);

  // Without MSG_NOSIGNAL the process would die of SIGPIPE here.
  const uint8_t byte = 1;
  // A fresh result must not count as failed, or the loop below would end before its first send.
  SocketIoResult sent;
  // The first sends may still be accepted before the reset is noticed, hence the repeated
  // attempts.
  for (int attempt = 0; attempt < 100 && !sent.failed(); ++attempt) sent = client.socket->send(&byte, 1);
  ASSERT_TRUE(sent.failed());
  EXPECT_TRUE(sent.error == EPIPE || sent.error == ECONNRESET) << sent.error;
}

TEST(TcpSocketTest, AHandlerMayDestroyItsSocket) {
  RawPeer server(SOCK_STREAM);
  std::unique_ptr<TcpSocket> socket;
  bool destroyed = false;
  TcpSocket::Handlers handlers;
  // The handler goes on to use its captures after the reset, so the running handler has to stay
  // alive although its socket is gone.
  handlers.readable = [&] {
    socket.reset();
    destroyed = true;
  };
  handlers.writable = [&] { FAIL() << "no handler runs after its socket is gone"; };
  socket = TcpSocket::create(loop(), std::move(handlers));
  ASSERT_TRUE(socket->connect(server.address()));
  // No connected handler is set, so the test asks the socket itself for the end of the attempt.
  ASSERT_TRUE(loop().runUntil([&] { return !socket->isConnecting(); }, kWait));
  // Both interests are on and the byte is sent before the loop runs again, so the socket is
  // readable and writable together. The readable handler runs first and destroys the socket, and
  // the pending writable event must then be dropped.
  socket->setInterest(true, true);
  const int peer = server.accept();
  ASSERT_EQ(::send(peer, "x", 1, 0), 1);
  ASSERT_TRUE(loop().runUntil([&] { return destroyed; }, kWait));
  loop().runUntilIdle();
}

TEST(UdpSocketTest, SendsToAnAddressAndReceivesTheAnswer) {
  RawPeer peer(SOCK_DGRAM);
  std::vector<std::string> received;
  std::unique_ptr<UdpSocket> socket;
  UdpSocket::Handlers handlers;
  handlers.readable = [&] {
    uint8_t buffer[64];
    const SocketIoResult got = socket->receive(buffer, sizeof buffer);
    if (got.count >= 0) received.emplace_back(reinterpret_cast<char*>(buffer), static_cast<size_t>(got.count));
  };
  socket = UdpSocket::create(loop(), std::move(handlers));
  ASSERT_TRUE(socket);
  socket->setInterest(true, false);

  const SocketAddress destination = peer.address();
  ASSERT_EQ(socket->sendTo(reinterpret_cast<const uint8_t*>("ping"), 4, &destination).count, 4);
  char buffer[16];
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  // The sender's address is kept, because the client's port was picked by the system and the
  // answers have to go there.
  ASSERT_EQ(::recvfrom(peer.fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");

  // Longer than the receive buffer: the rest of the datagram is discarded.
  const std::string answer(100, 'a');
  ASSERT_EQ(::sendto(peer.fd(), answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength), 100);
  ASSERT_EQ(::sendto(peer.fd(), "b", 1, 0, reinterpret_cast<sockaddr*>(&from), fromLength), 1);
  // Two datagrams must give two entries: the 36 bytes cut from the first may not appear in front
  // of "b".
  ASSERT_TRUE(loop().runUntil([&] { return received.size() == 2; }, kWait));
  EXPECT_EQ(received[0], std::string(64, 'a'));
  EXPECT_EQ(received[1], "b");
}

TEST(UdpSocketTest, ConnectFixesThePeerAndSendNeedsOne) {
  RawPeer peer(SOCK_DGRAM);
  auto socket = UdpSocket::create(loop(), {});
  // No peer has been fixed yet, and sendTo() with a null address is treated the same way.
  EXPECT_EQ(socket->send(reinterpret_cast<const uint8_t*>("x"), 1).error, EDESTADDRREQ);
  EXPECT_EQ(socket->sendTo(reinterpret_cast<const uint8_t*>("x"), 1, nullptr).error, EDESTADDRREQ);

  ASSERT_TRUE(socket->connect(peer.address()));
  EXPECT_TRUE(socket->isConnected());
  EXPECT_EQ(socket->send(reinterpret_cast<const uint8_t*>("hi"), 2).count, 2);
  char buffer[8];
  EXPECT_EQ(::recv(peer.fd(), buffer, sizeof buffer, 0), 2);

  socket->close();
  EXPECT_FALSE(socket->isOpen());
  // After close() the error changes from a missing address to a bad descriptor, although a peer
  // had been set.
  EXPECT_EQ(socket->send(reinterpret_cast<const uint8_t*>("x"), 1).error, EBADF);
}

TEST(HostResolverTest, AnswersLiteralsAndReservedNamesWithoutTheSystem) {
  struct Case {
    const char* host;
    std::vector<std::string> expected;
  };
  // Names are compared without regard to case, a trailing dot is ignored, and names below
  // localhost count as localhost. Names under invalid give an empty list, as does empty text.
  const Case table[] = {
      {"127.0.0.1", {"127.0.0.1"}},
      {"192.0.2.1", {"192.0.2.1"}},
      {"localhost", {"127.0.0.1"}},
      {"LOCALHOST.", {"127.0.0.1"}},
      {"a.localhost", {"127.0.0.1"}},
      {"push.example.invalid", {}},
      {"INVALID", {}},
      {"", {}},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.host);
    EXPECT_EQ(HostResolver::resolveIPv4Now(row.host), row.expected);
  }
}

TEST(HostResolverTest, AnswersOnTheAskingLoopLater) {
  LoopThread thread("resolver-test");
  Semaphore done;
  std::thread::id answeredOn;
  std::vector<std::string> answer;
  bool answeredInsideCall = false;
  bool inCall = false;
  // Posted so that the lookup is started on the loop that is to receive the answer.
  thread.post([&] {
    inCall = true;
    HostResolver::resolveIPv4(thread.loop(), "localhost", [&](std::vector<std::string> addresses) {
      // inCall is true only while resolveIPv4() is running, so this records whether the answer
      // came from inside the call.
      answeredInsideCall = inCall;
      answeredOn = std::this_thread::get_id();
      answer = std::move(addresses);
      done.signal();
    });
    inCall = false;
  });
  // Waiting on the semaphore also makes the other thread's writes visible here, so the results are
  // read only after it.
  ASSERT_TRUE(done.wait(kWait));
  EXPECT_FALSE(answeredInsideCall);
  EXPECT_NE(answeredOn, std::this_thread::get_id());
  EXPECT_EQ(answer, std::vector<std::string>{"127.0.0.1"});
}

TEST(HostResolverTest, ACancelledLookupNeverAnswersAndALookupHoldsVirtualTime) {
  hbtest::TestEnvironment env;
  const std::shared_ptr<VirtualClock>& clock = env.clock();
  // Taken before the lookups start, so the answer's delay can be measured in virtual time.
  const MonotonicTime start = clock->monotonicNow();
  bool cancelledAnswered = false;
  std::optional<Duration> answeredAfter;
  HostResolution cancelled =
      HostResolver::resolveIPv4(loop(), "127.0.0.1", [&](std::vector<std::string>) { cancelledAnswered = true; });
  HostResolution kept = HostResolver::resolveIPv4(
      loop(), "127.0.0.1", [&](std::vector<std::string>) { answeredAfter = clock->monotonicNow() - start; });
  EXPECT_TRUE(cancelled.isActive());
  // Cancelled before the loop has had a chance to run, so the answer cannot already have been
  // delivered.
  cancelled.cancel();
  EXPECT_FALSE(cancelled.isActive());

  // Virtual time cannot pass while a lookup runs, so both have answered (or
  // been dropped) before the clock moves.
  env.fastForwardBy(1s);
  EXPECT_FALSE(cancelledAnswered);
  ASSERT_TRUE(answeredAfter.has_value());
  // Zero although the clock has since moved by a second: the answer was delivered at the starting
  // instant.
  EXPECT_EQ(*answeredAfter, Duration::zero());
  // A lookup that has answered is no longer active, just like a cancelled one.
  EXPECT_FALSE(kept.isActive());
}

}  // namespace
}  // namespace plat
