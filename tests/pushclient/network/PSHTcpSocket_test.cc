/*
 * Checks a TCP socket that cuts a byte stream into length-prefixed packets and writes queued
 * packets out, by driving it against a test peer. The socket lives on a push thread: tests create
 * it, call it and run its loop there through `thread_.call`, while the peer sends and receives
 * from the test body. Each notice the socket gives becomes a line of text in the recording
 * delegate, and most tests compare that list in full, so an extra, missing or misplaced notice
 * fails them. One fixture serves both an in-memory network and the loopback interface. Tests
 * usually connect first, then wait for a named event before they compare.
 */
#include "pushclient/network/PSHTcpSocket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/clock/random.h"
#include "platform/foundation/log/log.h"
#include "platform/net/socket/in_memory_network.h"
#include "protocol/fake_packet_environment.h"
#include "pushclient/protocol/PSHTcpResponses.h"
#include "support/tcp_peer.h"
#include "support/push_thread.h"

namespace {

using pshtest::Bytes;
using pshtest::TcpPeer;
using pshtest::PushThread;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records what the socket tells, in order; like the session, it stops caring
// about an empty write queue once told.
class RecordingDelegate : public PSHTcpSocketDelegate {
 public:
  void connectionDidSetup(PSHTcpSocket&) override { events.push_back("setup"); }
  void connectionDidClose(PSHTcpSocket&) override { events.push_back("close"); }
  // Turns a packet into text such as "element 19 rid 2" for an acknowledgement or "element 3 rid 1
  // content 40" for a message. Only the content's length is kept, and missing content reads the
  // same as empty content, as 0.
  void connectionDidReceiveElement(PSHTcpSocket&, const std::shared_ptr<PSHReceivedPacket>& element) override {
    std::string text = "element " + std::to_string(element->protocolType()) + " rid " + std::to_string(element->rid());
    if (auto message = std::dynamic_pointer_cast<PSHMessageDispatch>(element)) {
      text += " content " + std::to_string(message->messageContent().value_or("").size());
    }
    events.push_back(text);
  }
  // Called per queued packet, not per write: the expected lists hold one "sent N" for each packet,
  // with N its full size.
  void connectionDidSendData(PSHTcpSocket&, const plat::Data& data) override {
    events.push_back("sent " + std::to_string(data.size()));
  }
  // Clearing the flag here makes the notice one-shot; a test that wants to hear of an empty queue
  // again has to set it again.
  void connectionSendQueueEmpty(PSHTcpSocket& socket) override {
    events.push_back("queue empty");
    socket.setCareAllDataSent(false);
  }

  // Matches the whole text, so "element 19 rid 1" does not also count "element 19 rid 10".
  size_t count(const std::string& event) const { return std::count(events.begin(), events.end(), event); }

  std::vector<std::string> events;
};

// An acknowledgement from the server: 6-byte head and a 3-byte body.
plat::Data ack(uint16_t rid) { return Bytes().u16(0).u8(1).u8(PSHCommandAck).u16(rid).u8(0).u8(0).u8(0).withLength(); }

// A push message whose content is `contentSize` bytes.
plat::Data message(uint16_t rid, size_t contentSize) {
  // The fixed part takes 17 bytes: a 6-byte head, 4 + 1 + 4 bytes of fields and the 2-byte length
  // of the string. A content of 40 bytes thus gives a packet of 57.
  return Bytes()
      .u16(0)
      .u8(1)
      .u8(PSHCommandMessageDispatch)
      .u16(rid)
      .u32(7)
      .u8(1)
      .u32(99)
      .str(std::string(contentSize, 'm'))
      .withLength();
}

plat::Data concat(std::initializer_list<plat::Data> parts) {
  plat::Data all;
  for (const plat::Data& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The socket on a push thread of its own, a peer that takes its connection,
// and a delegate that records the notices.
class PSHTcpSocketFixture : public ::testing::Test {
 protected:
  // A null network leaves the system's own sockets in use. The in-memory one has to exist before
  // the thread and the peer are constructed, which the member order ensures.
  explicit PSHTcpSocketFixture(bool inMemory)
      : network_(inMemory ? std::make_unique<plat::InMemoryNetwork>() : nullptr) {}

  // Runs on the push thread because the socket belongs to it. Tests may have released the socket
  // already, hence the null check; the loop then runs until idle so that work left by the close
  // finishes before the members go.
  void TearDown() override {
    thread_.call([&] {
      if (socket_) socket_->close();
      socket_.reset();
      thread_.loop().runUntilIdle();
    });
  }

  // Sets the socket up on the push thread and waits until it is connected
  // and the peer has taken the connection.
  void connect() {
    ASSERT_TRUE(thread_.call([&] {
      socket_ = PSHTcpSocket::create("127.0.0.1", peer_.port(), delegate_);
      return socket_->setup();
    }));
    ASSERT_TRUE(runUntilEvent("setup"));
    ASSERT_TRUE(peer_.accept());
  }

  // Counts over everything the current delegate has recorded, not only new events. A test that
  // expects a second "close" must therefore ask for 2, or the first one satisfies the wait at
  // once.
  bool runUntilEvent(const std::string& event, size_t times = 1) {
    return thread_.runUntil([&] { return delegate_->count(event) >= times; });
  }
  // Lets the push thread read whatever has arrived, without waiting.
  void drain() {
    thread_.call([&] { thread_.loop().runUntilIdle(); });
  }
  // Copies the list on the push thread, where the delegate appends to it, so the caller compares a
  // fixed snapshot.
  std::vector<std::string> events() {
    return thread_.call([&] { return delegate_->events; });
  }

  std::unique_ptr<plat::InMemoryNetwork> network_;  // first made, last gone
  PushThread thread_;
  TcpPeer peer_;
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  std::shared_ptr<PSHTcpSocket> socket_;
};

// The socket's logic, over an in-memory network: what the peer sends is
// ready for the socket as soon as the peer's call returns.
class PSHTcpSocketTest : public PSHTcpSocketFixture {
 protected:
  PSHTcpSocketTest() : PSHTcpSocketFixture(true) {}
};

// The socket over the loopback interface, against the system's TCP: its
// resets and refusals.
class PSHTcpSocketOverLoopbackTest : public PSHTcpSocketFixture {
 protected:
  PSHTcpSocketOverLoopbackTest() : PSHTcpSocketFixture(false) {}
};

TEST_F(PSHTcpSocketTest, ConnectsAndTellsTheDelegateOnce) {
  connect();
  EXPECT_TRUE(thread_.call([&] { return socket_->isConnected(); }));
  EXPECT_EQ(thread_.call([&] { return socket_->connectionState(); }), PSHTcpSocket::kConnected);
  EXPECT_THAT(events(), ElementsAre("setup"));
  EXPECT_TRUE(thread_.call([&] { return socket_->setup(); })) << "set up again while connected";
}

// Data is refused, and not queued, until the connection is up. The set-up and the second send
// share one push-thread call, so the loop gets no turn between them and the state is still
// connecting.
TEST_F(PSHTcpSocketTest, SendDataOnlyWhileConnected) {
  thread_.call([&] {
    socket_ = PSHTcpSocket::create("127.0.0.1", peer_.port(), delegate_);
    EXPECT_FALSE(socket_->sendData(plat::Data{1, 2})) << "not set up";
    ASSERT_TRUE(socket_->setup());
    EXPECT_EQ(socket_->connectionState(), PSHTcpSocket::kConnecting);
    EXPECT_FALSE(socket_->sendData(plat::Data{1, 2})) << "still connecting";
    EXPECT_EQ(socket_->sendQueueCount(), 0u);
  });
  ASSERT_TRUE(runUntilEvent("setup"));
  thread_.call([&] {
    // An absent packet counts as success but adds nothing to the queue.
    EXPECT_TRUE(socket_->sendData(std::nullopt));
    EXPECT_EQ(socket_->sendQueueCount(), 0u) << "nothing to queue";
  });
}

// The host must be usable as it stands: a host name, an empty string and an address with only
// three parts all fail in setup() itself. The socket stays closed, so closing it afterwards gives
// the delegate no notice either.
TEST_F(PSHTcpSocketTest, UnusableAddressesAreRefusedAtSetup) {
  for (const char* host : {"push.example.invalid", "", "1.2.3"}) {
    SCOPED_TRACE(host);
    thread_.call([&] {
      auto socket = PSHTcpSocket::create(host, peer_.port(), delegate_);
      EXPECT_FALSE(socket->setup());
      EXPECT_EQ(socket->connectionState(), PSHTcpSocket::kClosed);
      socket->close();
      thread_.loop().runUntilIdle();
    });
  }
  EXPECT_THAT(events(), IsEmpty());
}

// However the stream is cut into segments, each packet arrives once, whole
// and in order.
TEST_F(PSHTcpSocketTest, PacketsAreReassembledAcrossAnySegmentation) {
  // With a 57-byte message and a 9-byte acknowledgement the stream is 66 bytes long. Offset 4
  // falls in the first head, 30 in the message content, and 58 between the two prefix bytes of the
  // second packet.
  const plat::Data first = message(1, 40);
  const plat::Data second = ack(2);
  const plat::Data stream = concat({first, second});
  struct Case {
    const char* name;
    std::vector<size_t> cuts;  // offsets where a new segment starts
  };
  const Case table[] = {
      {"whole stream in one segment (two packets at once)", {}},
      {"split inside the length prefix", {1}},
      {"split right after the length prefix", {2}},
      {"split inside the header", {4}},
      {"split inside the body", {30}},
      {"split between the packets", {first.size()}},
      {"second packet's prefix split", {first.size() + 1}},
      {"many small segments", {1, 2, 3, 10, 50, first.size(), first.size() + 1, first.size() + 2}},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    delegate_ = std::make_shared<RecordingDelegate>();
    TcpPeer peer;
    ASSERT_TRUE(thread_.call([&] {
      // The name "localhost" is accepted here, unlike the host name in the test of unusable
      // addresses.
      socket_ = PSHTcpSocket::create("localhost", peer.port(), delegate_);
      return socket_->setup();
    }));
    ASSERT_TRUE(runUntilEvent("setup"));
    ASSERT_TRUE(peer.accept());

    size_t start = 0;
    // The stream's end closes the last segment. Without cuts there is one segment, 0 to 66; with
    // the cut {30} there are two, 0 to 30 and 30 to 66.
    std::vector<size_t> ends = row.cuts;
    ends.push_back(stream.size());
    for (size_t end : ends) {
      peer.send(plat::Data(stream.begin() + start, stream.begin() + end));
      // Makes the socket read this segment before the next is sent; otherwise segments could pile
      // up and be read as one, and the cut would test nothing.
      drain();
      start = end;
    }
    ASSERT_TRUE(runUntilEvent("element 19 rid 2"));
    EXPECT_THAT(events(), ElementsAre("setup", "element 3 rid 1 content 40", "element 19 rid 2"));
    thread_.call([&] {
      socket_->close();
      socket_.reset();
      thread_.loop().runUntilIdle();
    });
  }
}

// Many packets of many sizes, cut into segments of random sizes: every one
// arrives whole and in order. The seed makes every run cut the same way.
TEST_F(PSHTcpSocketTest, RandomSegmentationNeverLosesOrCorruptsAPacket) {
  plat::Random random(20200913);
  plat::Data stream;
  std::vector<std::string> expected = {"setup"};
  for (uint16_t rid = 1; rid <= 60; ++rid) {
    if (random.uniformInt(0, 2) == 0) {
      const plat::Data packet = ack(rid);
      stream.insert(stream.end(), packet.begin(), packet.end());
      expected.push_back("element 19 rid " + std::to_string(rid));
    } else {
      const size_t size = static_cast<size_t>(random.uniformInt(0, 4000));
      const plat::Data packet = message(rid, size);
      stream.insert(stream.end(), packet.begin(), packet.end());
      expected.push_back("element 3 rid " + std::to_string(rid) + " content " + std::to_string(size));
    }
  }
  connect();
  for (size_t start = 0; start < stream.size();) {
    // At least one byte goes each time, so the loop always ends, and the minimum keeps the last
    // segment inside the stream. Messages can be longer than the largest segment and then need
    // several.
    const size_t end = std::min(stream.size(), start + static_cast<size_t>(random.uniformInt(1, 1500)));
    peer_.send(plat::Data(stream.begin() + start, stream.begin() + end));
    // Draining only sometimes lets the socket find one segment on some reads and several joined
    // ones on others.
    if (random.uniformInt(0, 1) == 0) drain();
    start = end;
  }
  // The last rid is unique in the stream, so its event can only mean that the final packet has
  // arrived.
  ASSERT_TRUE(runUntilEvent(expected.back()));
  EXPECT_EQ(events(), expected);
  EXPECT_TRUE(thread_.call([&] { return socket_->isConnected(); }));
}

TEST_F(PSHTcpSocketTest, ALargePacketGrowsTheBuffer) {
  connect();
  EXPECT_EQ(thread_.call([&] { return socket_->receiveBufferSize(); }), PSHTcpSocket::kInitialReceiveBufferSize);
  // 2983 bytes of content plus the 17 fixed bytes make exactly 3000, the size the buffer must then
  // have. The acknowledgement sent right behind shows that the stream stays in step after the
  // growth.
  const plat::Data large = message(5, 2983);
  ASSERT_EQ(large.size(), 3000u);
  peer_.send(concat({large, ack(6)}));
  ASSERT_TRUE(runUntilEvent("element 19 rid 6"));
  EXPECT_THAT(events(), ElementsAre("setup", "element 3 rid 5 content 2983", "element 19 rid 6"));
  EXPECT_EQ(thread_.call([&] { return socket_->receiveBufferSize(); }), 3000u);

  peer_.send(ack(7));
  ASSERT_TRUE(runUntilEvent("element 19 rid 7"));
  EXPECT_EQ(thread_.call([&] { return socket_->receiveBufferSize(); }), 3000u) << "the buffer never shrinks";
}

TEST_F(PSHTcpSocketTest, AnUnknownCommandIsSkipped) {
  connect();
  // The length prefix counts itself, so this packet is 10 bytes long and can be passed over
  // without knowing its command. The acknowledgement after it is found only if exactly those bytes
  // are skipped.
  const plat::Data unknown = Bytes().u16(0).u8(1).u8(99).u16(3).hex("01020304").withLength();
  const plat::Data bare = Bytes().u16(2).data();  // only its prefix: decodes to nothing
  peer_.send(concat({ack(1), unknown, bare, ack(2)}));
  ASSERT_TRUE(runUntilEvent("element 19 rid 2"));
  EXPECT_THAT(events(), ElementsAre("setup", "element 19 rid 1", "element 19 rid 2"));
  EXPECT_TRUE(thread_.call([&] { return socket_->isConnected(); }));
}

// Complete packets received before the close are still delivered, and a packet cut short is
// dropped without a notice. In the last row 12 of the message's 47 bytes arrive.
TEST_F(PSHTcpSocketTest, APeerCloseIsNoticedAndReportedOnce) {
  const plat::Data partial = message(2, 30);
  struct Case {
    const char* name;
    plat::Data before;  // what the peer sends before it closes
  };
  const Case table[] = {
      {"between packets", ack(1)},
      {"inside a length prefix", concat({ack(1), plat::Data{0}})},
      {"inside a packet", concat({ack(1), plat::Data(partial.begin(), partial.begin() + 12)})},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    delegate_ = std::make_shared<RecordingDelegate>();
    TcpPeer peer;
    // A new capture for each row keeps the count of the closing log line at one per connection.
    plat::LogCapture log;
    ASSERT_TRUE(thread_.call([&] {
      socket_ = PSHTcpSocket::create("127.0.0.1", peer.port(), delegate_);
      return socket_->setup();
    }));
    ASSERT_TRUE(runUntilEvent("setup"));
    ASSERT_TRUE(peer.accept());
    peer.send(row.before);
    peer.closeConnection();

    ASSERT_TRUE(runUntilEvent("close"));
    thread_.call([&] {
      socket_->close();  // closing again tells nothing more
      thread_.loop().runUntilIdle();
      EXPECT_EQ(socket_->connectionState(), PSHTcpSocket::kClosed);
    });
    EXPECT_THAT(events(), ElementsAre("setup", "element 19 rid 1", "close"));
    EXPECT_EQ(log.count("VAredLog: tcp connection closed by remote"), 1u);
    thread_.call([&] { socket_.reset(); });
  }
}

// A length includes its own two bytes, so 0 and 1 cannot describe a packet and leave no way to
// find the next one. The valid acknowledgement behind the prefix must not reach the delegate.
TEST_F(PSHTcpSocketTest, ALengthPrefixBelowTwoClosesTheConnection) {
  for (uint16_t length : {0, 1}) {
    SCOPED_TRACE(length);
    delegate_ = std::make_shared<RecordingDelegate>();
    TcpPeer peer;
    plat::LogCapture log;
    ASSERT_TRUE(thread_.call([&] {
      socket_ = PSHTcpSocket::create("127.0.0.1", peer.port(), delegate_);
      return socket_->setup();
    }));
    ASSERT_TRUE(runUntilEvent("setup"));
    ASSERT_TRUE(peer.accept());
    peer.send(concat({Bytes().u16(length).data(), ack(9)}));

    ASSERT_TRUE(runUntilEvent("close"));
    EXPECT_THAT(events(), ElementsAre("setup", "close")) << "nothing after the bad prefix is trusted";
    EXPECT_TRUE(log.contains("VAredLog ERROR: tcp read invalid package size: " + std::to_string(length)));
    thread_.call([&] { socket_.reset(); });
  }
}

TEST_F(PSHTcpSocketTest, QueuedPacketsAreWrittenInOrder) {
  connect();
  thread_.call([&] {
    EXPECT_TRUE(socket_->sendData(plat::Data(10, 'a')));
    EXPECT_TRUE(socket_->sendData(plat::Data(20000, 'b')));
    EXPECT_TRUE(socket_->sendData(plat::Data(3, 'c')));
  });
  const plat::Data received = peer_.receive(20013);
  ASSERT_EQ(received.size(), 20013u);
  EXPECT_EQ(received, concat({plat::Data(10, 'a'), plat::Data(20000, 'b'), plat::Data(3, 'c')}));
  // The peer can hold all the bytes before the delegate has recorded the last report, so the list
  // is compared only after this wait.
  ASSERT_TRUE(runUntilEvent("sent 3"));
  EXPECT_THAT(events(), ElementsAre("setup", "sent 10", "sent 20000", "sent 3"));
  EXPECT_EQ(delegate_->count("queue empty"), 0u) << "nobody asked to hear of an empty queue";
}

// Waiting packets go out together. A packet far larger than the connection
// holds makes the kernel cut writes inside it. Every byte still arrives
// once, in order, and each packet is reported sent once, in order.
TEST_F(PSHTcpSocketTest, JoinedWritesKeepEveryPacketWholeHoweverTheKernelCutsThem) {
  plat::Random random(20240517);
  plat::Data expected;
  std::vector<std::string> reports = {"setup"};
  std::vector<plat::Data> packets;
  for (int i = 0; i < 150; ++i) {
    // Packet 50 has millions of bytes, with 50 tiny packets before it and 99 after, so writes can
    // join small packets to either end of it as well as stop inside it.
    const size_t size = static_cast<size_t>(i == 50 ? random.uniformInt(8000000, 10000000)
                                                         : random.uniformInt(1, 40));
    // Bytes that differ from packet to packet and along each, so that a
    // packet written twice, skipped or cut wrongly shows.
    plat::Data packet(size);
    // Values wrap at 256: packet 0 starts 0, 31, 62 and packet 1 starts 7, 38, 69.
    for (size_t at = 0; at < size; ++at) packet[at] = static_cast<uint8_t>(at * 31 + static_cast<size_t>(i) * 7);
    expected.insert(expected.end(), packet.begin(), packet.end());
    reports.push_back("sent " + std::to_string(size));
    packets.push_back(std::move(packet));
  }
  connect();
  thread_.call([&] {
    for (const plat::Data& packet : packets) ASSERT_TRUE(socket_->sendData(packet));
  });
  const plat::Data received = peer_.receive(expected.size());
  ASSERT_EQ(received.size(), expected.size());
  // Comparing inside EXPECT_TRUE makes a failure print the message below instead of two buffers of
  // several megabytes.
  EXPECT_TRUE(received == expected) << "the byte stream differs from the packets queued";
  // Sizes from 1 to 40 repeat among 150 packets, so the last report's text may occur earlier.
  // Waiting for as many as are expected in total makes sure the final one is in.
  ASSERT_TRUE(runUntilEvent(reports.back(), static_cast<size_t>(std::count(reports.begin(), reports.end(),
                                                                           reports.back()))));
  EXPECT_EQ(events(), reports);
  EXPECT_EQ(thread_.call([&] { return socket_->sendQueueCount(); }), 0u);
}

TEST_F(PSHTcpSocketTest, CaringForAllDataSentReportsTheEmptyQueue) {
  connect();
  thread_.call([&] {
    socket_->setCareAllDataSent(true);
    socket_->sendData(plat::Data(4, 'x'));
  });
  ASSERT_TRUE(runUntilEvent("queue empty"));
  drain();
  const std::vector<std::string> seen = events();
  // Guards the indexing below, which would otherwise read past the end of a short list.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[1], "sent 4");
  EXPECT_EQ(seen[2], "queue empty");
  EXPECT_FALSE(thread_.call([&] { return socket_->careAllDataSent(); }));
  EXPECT_EQ(peer_.receive(4), plat::Data(4, 'x'));
}

TEST_F(PSHTcpSocketOverLoopbackTest, AResetConnectionClosesWithoutKillingTheProcess) {
  connect();
  peer_.closeConnection(/*reset=*/true);
  // The reset may be noticed by the read side or by the write; either way the
  // socket closes once and no signal ends the process.
  thread_.call([&] {
    // Results are ignored because the socket may notice the reset at any point in the loop and
    // refuse the remaining packets.
    for (int i = 0; i < 20; ++i) socket_->sendData(plat::Data(1000, 'z'));
  });
  ASSERT_TRUE(runUntilEvent("close"));
  // Gives a second close notice the chance to show up before the count is checked.
  drain();
  EXPECT_EQ(delegate_->count("close"), 1u);
  EXPECT_FALSE(thread_.call([&] { return socket_->sendData(plat::Data{1}); }));
}

// Of the three closes only the middle one is reported: the first finds a socket that was never set
// up, the last one that is already closed.
TEST_F(PSHTcpSocketTest, CloseTellsTheDelegateOnlyWhenItWasConnectingOrConnected) {
  thread_.call([&] {
    socket_ = PSHTcpSocket::create("127.0.0.1", peer_.port(), delegate_);
    socket_->close();  // never set up
    ASSERT_TRUE(socket_->setup());
    socket_->close();  // while connecting
    socket_->close();
    thread_.loop().runUntilIdle();
  });
  EXPECT_THAT(events(), ElementsAre("close"));
}

TEST_F(PSHTcpSocketTest, ARefusedConnectEndsInClose) {
  uint16_t port;
  {
    // The peer lives just long enough to supply a port number; once it is destroyed, nothing
    // listens there.
    TcpPeer gone;
    port = gone.port();
  }
  ASSERT_TRUE(thread_.call([&] {
    socket_ = PSHTcpSocket::create("127.0.0.1", port, delegate_);
    return socket_->setup();
  })) << "the refusal comes later, from the loop";
  ASSERT_TRUE(runUntilEvent("close"));
  EXPECT_THAT(events(), ElementsAre("close"));
}

TEST_F(PSHTcpSocketOverLoopbackTest, ConnectsThenARefusedConnectEndsInClose) {
  connect();
  EXPECT_THAT(events(), ElementsAre("setup"));
  thread_.call([&] {
    socket_->close();
    // Lets the first socket's close be recorded before the second socket, which shares the
    // delegate, starts.
    thread_.loop().runUntilIdle();
  });

  uint16_t port;
  {
    TcpPeer gone;
    port = gone.port();
  }
  const bool started = thread_.call([&] {
    socket_ = PSHTcpSocket::create("127.0.0.1", port, delegate_);
    return socket_->setup();
  });
  // The system may refuse a loopback connect within setup() or later from the loop. Only the later
  // refusal produces a close notice, the second in the list.
  if (!started) return;  // refused at once: setup said so
  ASSERT_TRUE(runUntilEvent("close", 2));
  EXPECT_THAT(events(), ElementsAre("setup", "close", "close"));
}

}  // namespace
