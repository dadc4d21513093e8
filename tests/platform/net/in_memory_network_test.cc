/*
 * Runs sockets against a network that exists only inside the process. Constructing an
 * InMemoryNetwork installs it and leaving its scope removes it; the static calls then hand out raw
 * descriptors with ports, and a TcpSocket or UdpSocket created while it is installed reaches them.
 * The wrapped sockets live on the main loop and report through handlers, so their results appear
 * only once that loop is run, while the raw ends are read and written directly. The final test
 * puts the answering side on a second loop to check how the network and a virtual clock work
 * together.
 */
#include "platform/net/socket/in_memory_network.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/foundation/runloop/loop_thread.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/net/socket/socket_address.h"
#include "platform/net/socket/tcp_socket.h"
#include "platform/net/socket/udp_socket.h"
#include "support/test_environment.h"

namespace plat {
namespace {

using namespace std::chrono_literals;

// An upper bound for waits, not a delay: each wait ends as soon as its condition holds.
constexpr Duration kWait = 10s;

RunLoop& loop() { return RunLoop::main(); }

SocketAddress at(uint16_t port) { return *SocketAddress::ipv4("127.0.0.1", port); }

// A descriptor closed at the end of the test.
struct Fd {
  // -1 stands for no descriptor and is skipped by the destructor, which lets a test fill the field
  // later or give it up.
  explicit Fd(int fd = -1) : fd(fd) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same descriptor number twice, and by then the number could belong to
  // something else.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd;
};

// A TCP socket on the main loop with what it was told.
struct Client {
  // The handlers capture this, so a Client has to stay at the address where it was made.
  Client() {
    TcpSocket::Handlers handlers;
    handlers.connected = [this](int error) { connectResults.push_back(error); };
    handlers.readable = [this] {
      uint8_t buffer[256];
      const SocketIoResult got = socket->receive(buffer, sizeof buffer);
      if (got.count > 0) received.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got.count));
      // A count of zero is the peer's orderly close. A negative count, such as nothing to read, is
      // passed over.
      if (got.count == 0) {
        closedByPeer = true;
        socket->close();
      }
    };
    socket = TcpSocket::create(loop(), std::move(handlers));
  }
  // The body runs before the members are destroyed, so callbacks still queued on the loop find the
  // socket and the vectors alive.
  ~Client() { loop().runUntilIdle(); }

  std::unique_ptr<TcpSocket> socket;
  std::vector<int> connectResults;
  std::string received;
  bool closedByPeer = false;
};

// Never waits, which is what makes it a test of readiness: bytes that are not there yet give an
// empty string, as do a close and an error.
std::string receiveNow(int fd) {
  char buffer[256];
  const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

TEST(InMemoryNetwork, BytesAreReadyAtTheOtherEndWhenTheSendReturns) {
  InMemoryNetwork network;
  const InMemoryNetwork::Endpoint server = InMemoryNetwork::listenStream();
  Fd listener(server.fd);
  ASSERT_GE(server.fd, 0);
  Client client;
  ASSERT_TRUE(client.socket->connect(at(server.port)));
  EXPECT_TRUE(client.connectResults.empty()) << "the outcome is reported from the loop";
  // Running until idle is enough here because the outcome must already be queued; a connect that
  // needed real time would fail the next assertion.
  loop().runUntilIdle();
  ASSERT_EQ(client.connectResults, std::vector<int>{0}) << "connected without waiting";
  // Asks for readable events only. Without it the pongs below would arrive unheard.
  client.socket->setInterest(true, false);
  Fd peer(::accept(server.fd, nullptr, nullptr));
  ASSERT_GE(peer.fd, 0);

  // Neither direction waits for anything: no loop runs in between.
  for (int round = 0; round < 50; ++round) {
    const std::string ping = "ping " + std::to_string(round);
    // The peer reads straight after this returns and does not block, so a send that delivered its
    // bytes later would give an empty ping.
    ASSERT_EQ(client.socket->send(reinterpret_cast<const uint8_t*>(ping.data()), ping.size()).count,
              static_cast<long>(ping.size()));
    ASSERT_EQ(receiveNow(peer.fd), ping);
    const std::string pong = "pong " + std::to_string(round);
    ASSERT_EQ(::send(peer.fd, pong.data(), pong.size(), MSG_NOSIGNAL), static_cast<ssize_t>(pong.size()));
    // Cleared in each round, so the comparison sees this pong alone.
    client.received.clear();
    loop().runUntilIdle();
    ASSERT_EQ(client.received, pong);
  }

  ::close(peer.fd);
  // Keeps the destructor of Fd from closing the number again.
  peer.fd = -1;
  loop().runUntilIdle();
  EXPECT_TRUE(client.closedByPeer);
}

// Starting the connect succeeds in each case; the refusal comes later through the connected
// handler, as ECONNREFUSED.
TEST(InMemoryNetwork, AConnectWhereNothingListensIsRefusedFromTheLoop) {
  InMemoryNetwork network;
  const InMemoryNetwork::Endpoint gone = InMemoryNetwork::listenStream();
  ::close(gone.fd);
  const uint16_t closedPort = gone.port;
  const InMemoryNetwork::Endpoint listening = InMemoryNetwork::listenStream();
  Fd live(listening.fd);
  struct Case {
    const char* name;
    SocketAddress address;
  };
  const Case cases[] = {
      {"a port that was closed", at(closedPort)},
      {"a port never handed out", at(9)},
      {"a listening port, on another host", *SocketAddress::ipv4("127.0.0.2", listening.port)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client client;
    int error = 0;
    ASSERT_TRUE(client.socket->connect(c.address, &error));
    EXPECT_TRUE(client.socket->isConnecting());
    EXPECT_TRUE(client.connectResults.empty());
    ASSERT_TRUE(loop().runUntil([&] { return !client.connectResults.empty(); }, kWait));
    EXPECT_EQ(client.connectResults, std::vector<int>{ECONNREFUSED});
  }
}

TEST(InMemoryNetwork, OneAtATimeAndEachStartsAfresh) {
  // Declared outside the block, so that the port and the open listener outlast the network they
  // came from.
  uint16_t oldPort;
  Fd oldListener;
  {
    InMemoryNetwork first;
    EXPECT_TRUE(InMemoryNetwork::isInstalled());
    // The failed second construction must leave the first network installed, as the next call
    // depends on it.
    EXPECT_THROW(InMemoryNetwork second, std::logic_error);
    const InMemoryNetwork::Endpoint endpoint = InMemoryNetwork::listenStream();
    // Held open beyond the end of the first network: the refusal at the end of the test then
    // cannot come from a closed listener.
    oldListener.fd = endpoint.fd;
    oldPort = endpoint.port;
  }
  EXPECT_FALSE(InMemoryNetwork::isInstalled());
  // Without an installed network the static call fails like a system call, with -1 and errno set.
  EXPECT_EQ(InMemoryNetwork::listenStream().fd, -1);
  EXPECT_EQ(errno, ENETUNREACH);

  // The listener of the network before is not reachable from the next one,
  // though the port numbers start over.
  InMemoryNetwork next;
  Client client;
  ASSERT_TRUE(client.socket->connect(at(oldPort)));
  ASSERT_TRUE(loop().runUntil([&] { return !client.connectResults.empty(); }, kWait));
  EXPECT_EQ(client.connectResults, std::vector<int>{ECONNREFUSED});
}

TEST(InMemoryNetwork, ASocketMadeBeforeItWasInstalledUsesTheSystemsNetwork) {
  // Has to be created before the network, since which network a socket uses is settled when it is
  // created.
  auto outside = UdpSocket::create(loop(), {});
  InMemoryNetwork network;
  Fd server(InMemoryNetwork::bindDatagram().fd);
  // Over the system's network this goes to a real port, where nothing is bound.
  const SocketAddress nowhere = at(9);
  // A datagram counts as sent once it is handed over, whether or not anyone receives it.
  EXPECT_EQ(outside->sendTo(reinterpret_cast<const uint8_t*>("x"), 1, &nowhere).count, 1);
  EXPECT_EQ(receiveNow(server.fd), "") << "the network's own endpoint heard nothing";
}

// A UDP socket on the main loop keeping what it received.
struct DatagramClient {
  DatagramClient() {
    UdpSocket::Handlers handlers;
    handlers.readable = [this] {
      // Kept below the 100 bytes that one answer has, to show what happens to the excess.
      uint8_t buffer[64];
      const SocketIoResult got = socket->receive(buffer, sizeof buffer);
      // Zero is included because an empty datagram is a valid message, whereas on a TCP socket it
      // would mean the end.
      if (got.count >= 0) received.emplace_back(reinterpret_cast<char*>(buffer), static_cast<size_t>(got.count));
    };
    socket = UdpSocket::create(loop(), std::move(handlers));
    socket->setInterest(true, false);
  }
  ~DatagramClient() {
    // The socket goes first, and the loop then runs off whatever that left queued.
    socket.reset();
    loop().runUntilIdle();
  }
  // Without an address the datagram goes to the connected peer, and fails if there is none.
  SocketIoResult send(const std::string& text, const SocketAddress* to = nullptr) {
    return socket->sendTo(reinterpret_cast<const uint8_t*>(text.data()), text.size(), to);
  }

  std::unique_ptr<UdpSocket> socket;
  std::vector<std::string> received;
};

// A bound datagram endpoint that answers the sender of what it receives.
struct Responder {
  Responder() {
    // Non-blocking, so that answer() gives "(nothing)" instead of hanging when no datagram has
    // come.
    const InMemoryNetwork::Endpoint endpoint = InMemoryNetwork::bindDatagram(SOCK_NONBLOCK);
    fd.fd = endpoint.fd;
    port = endpoint.port;
  }
  // Receives one datagram and answers `reply` to whoever sent it.
  std::string answer(const std::string& reply) {
    char buffer[128];
    sockaddr_storage from{};
    // Holds the size of the address buffer on the way in and the size of the sender's address on
    // the way out; the reply is sent with that value.
    socklen_t length = sizeof from;
    const ssize_t got = ::recvfrom(fd.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0) return "(nothing)";
    ::sendto(fd.fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    return std::string(buffer, static_cast<size_t>(got));
  }
  Fd fd;
  uint16_t port = 0;
};

TEST(InMemoryNetwork, DatagramsGoToAnAddressAndAnswersComeBack) {
  InMemoryNetwork network;
  Responder service;
  DatagramClient client;
  const SocketAddress destination = at(service.port);
  ASSERT_EQ(client.send("ping", &destination).count, 4);
  // The return value is what the service heard; the 100 bytes are what it sends back.
  EXPECT_EQ(service.answer(std::string(100, 'a')), "ping");
  loop().runUntilIdle();
  ASSERT_EQ(client.received.size(), 1u);
  EXPECT_EQ(client.received[0], std::string(64, 'a')) << "the part beyond the buffer is discarded";

  EXPECT_EQ(client.send("x").error, EDESTADDRREQ) << "neither connected nor addressed";
  const SocketAddress nowhere = at(9);
  EXPECT_EQ(client.send("lost", &nowhere).count, 4) << "sent where nothing is bound: lost, as on a network";
}

TEST(InMemoryNetwork, AConnectedDatagramSocketHearsOnlyItsPeer) {
  InMemoryNetwork network;
  Responder peer;
  Responder stranger;
  DatagramClient client;
  ASSERT_TRUE(client.socket->connect(at(peer.port)));
  ASSERT_EQ(client.send("to peer").count, 7);
  const SocketAddress strangerAddress = at(stranger.port);
  // Connecting does not stop a socket from sending elsewhere; it only limits whose datagrams it
  // hears.
  ASSERT_EQ(client.send("to stranger", &strangerAddress).count, 11);
  // The stranger answers first, so its text would be at the front of the received list if it were
  // let through.
  EXPECT_EQ(stranger.answer("from stranger"), "to stranger");
  EXPECT_EQ(peer.answer("from peer"), "to peer");
  loop().runUntilIdle();
  EXPECT_EQ(client.received, std::vector<std::string>{"from peer"});

  // A peer that is not there yet is no error either: its datagrams are lost.
  DatagramClient early;
  EXPECT_TRUE(early.socket->connect(at(9)));
  EXPECT_EQ(early.send("anyone?").count, 7);
}

// The reason the network exists: two loops on one virtual clock, one asking
// and one answering over a socket. Time must not pass while an answer is on
// its way, however often they talk.
TEST(InMemoryNetwork, VirtualTimeNeverPassesWhileBytesAreOnTheirWay) {
  InMemoryNetwork network;
  hbtest::TestEnvironment env;
  const InMemoryNetwork::Endpoint server = InMemoryNetwork::listenStream(SOCK_NONBLOCK);
  Fd listener(server.fd);
  int served = -1;
  // Declared before the thread object and therefore destroyed after it, because the work posted
  // there uses these variables by reference.
  FdSourceHandle listenSource;
  FdSourceHandle echoSource;
  // Both loops share one virtual clock, so time may move on only when neither has anything to do.
  LoopThread echo("echo", env.clock());
  echo.post([&] {
    // Added from the echo thread, on the loop that will run the callbacks.
    listenSource = echo.loop().addFdSource(server.fd, kFdReadable, [&](unsigned) {
      served = ::accept4(server.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      echoSource = echo.loop().addFdSource(served, kFdReadable, [&](unsigned) {
        char buffer[64];
        const ssize_t got = ::recv(served, buffer, sizeof buffer, 0);
        if (got > 0) ::send(served, buffer, static_cast<size_t>(got), MSG_NOSIGNAL);
      });
    });
  });

  {
    Client client;
    ASSERT_TRUE(client.socket->connect(at(server.port)));
    ASSERT_TRUE(loop().runUntil([&] { return !client.connectResults.empty(); }, kWait));
    client.socket->setInterest(true, false);
    bool late = false;
    // This timer runs on virtual time, so it can fire only if the clock moved during the
    // exchanges. The 200 rounds share the one second, and small slips would add up.
    TimerHandle deadline = loop().addTimer(1s, [&] { late = true; });
    for (int round = 0; round < 200 && !late; ++round) {
      const std::string text = std::to_string(round);
      client.received.clear();
      ASSERT_EQ(client.socket->send(reinterpret_cast<const uint8_t*>(text.data()), text.size()).count,
                static_cast<long>(text.size()));
      // The limit of 2 s lies beyond the 1 s timer, so time that passes shows up as late and not
      // as a plain time-out.
      ASSERT_TRUE(loop().runUntil([&] { return client.received == text || late; }, 2s));
    }
    EXPECT_FALSE(late) << "virtual time passed while an answer was on its way";
    // The callback refers to a variable of this block and must not outlive it.
    deadline.cancel();
    client.socket->close();
  }
  // Taken down on the thread that owns the sources, and before the connection is closed, so the
  // loop never watches a closed descriptor.
  echo.post([&] {
    listenSource.remove();
    echoSource.remove();
    if (served >= 0) ::close(served);
  });
}

}  // namespace
}  // namespace plat
