#include "pushclient/network/PSHUdpSocket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakeservices/fake_address_service.h"
#include "platform/net/socket/in_memory_network.h"
#include "support/push_thread.h"

namespace {

using fakeservices::FakeAddressAction;
using fakeservices::FakeAddressService;
using pshtest::PushThread;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class RecordingDelegate : public PSHUdpSocketDelegate {
 public:
  explicit RecordingDelegate(std::shared_ptr<plat::Clock> clock)
      : clock_(std::move(clock)), start_(clock_->monotonicNow()) {}

  void didSendData(const plat::Data& data, PSHUdpSocket&) override { record("sent " + std::to_string(data.size())); }
  void didNotSendData(const plat::Data& data, PSHUdpSocket&) override {
    record("not sent " + std::to_string(data.size()));
  }
  void didReceivedData(const plat::Data& data, PSHUdpSocket&) override {
    received.push_back(data);
    record("received " + std::to_string(data.size()));
  }
  void didNotReceivedDataAtUdpSocket(PSHUdpSocket&, const plat::Error& error) override {
    record("not received " + error.domain + " " + std::to_string(error.code));
  }

  size_t count(const std::string& prefix) const {
    return std::count_if(events.begin(), events.end(), [&](const std::string& e) { return e.starts_with(prefix); });
  }
  // Seconds on the clock when each event arrived.
  std::vector<double> times;
  std::vector<std::string> events;
  std::vector<plat::Data> received;

 private:
  void record(std::string event) {
    events.push_back(std::move(event));
    times.push_back(plat::toSeconds(clock_->monotonicNow() - start_));
  }
  std::shared_ptr<plat::Clock> clock_;
  plat::MonotonicTime start_;
};

// The socket on a push thread of its own, running on `clock`, and a delegate
// that records its notices.
class PSHUdpSocketFixture : public ::testing::Test {
 protected:
  explicit PSHUdpSocketFixture(const std::shared_ptr<plat::Clock>& clock)
      : thread_(clock), delegate_(std::make_shared<RecordingDelegate>(clock)) {}

  void SetUp() override {
    thread_.call([&] { socket_ = PSHUdpSocket::create(delegate_); });
  }
  void TearDown() override {
    thread_.call([&] {
      socket_.reset();
      thread_.loop().runUntilIdle();
    });
  }

  bool runUntilEvents(size_t count) {
    return thread_.runUntil([&] { return delegate_->events.size() >= count; });
  }
  std::vector<std::string> events() {
    return thread_.call([&] { return delegate_->events; });
  }

  PushThread thread_;
  std::shared_ptr<RecordingDelegate> delegate_;
  std::shared_ptr<PSHUdpSocket> socket_;
};

// A virtual clock and an in-memory network, made before the fixture that uses them.
struct VirtualWorld {
  plat::InMemoryNetwork network_;
  std::shared_ptr<plat::VirtualClock> clock_ = std::make_shared<plat::VirtualClock>();
};

// The push thread and the fake service share one virtual clock and talk over
// an in-memory network: silence costs no real time, and time passes only when
// both wait with nothing on its way.
class PSHUdpSocketTest : protected VirtualWorld, public PSHUdpSocketFixture {
 protected:
  PSHUdpSocketTest() : PSHUdpSocketFixture(clock_) {}

  FakeAddressService service_{clock_};
};

TEST_F(PSHUdpSocketTest, SendsADatagramAndReceivesTheAnswer) {
  service_.script({FakeAddressAction::reply("answer")});
  ASSERT_TRUE(thread_.call([&] {
    const bool queued = socket_->sendData(plat::Data{1, 2, 3}, "127.0.0.1", service_.port(), 4.0);
    socket_->receiveDataWithTimeout(8.0);
    return queued;
  }));
  ASSERT_TRUE(runUntilEvents(2));
  EXPECT_THAT(events(), ElementsAre("sent 3", "received 6"));
  EXPECT_EQ(thread_.call([&] { return delegate_->received.at(0); }), plat::Data({'a', 'n', 's', 'w', 'e', 'r'}));
  EXPECT_THAT(service_.requests(), ElementsAre(plat::Data{1, 2, 3}));
  EXPECT_EQ(thread_.call([&] { return socket_->sendQueueCount(); }), 0u);

  // The send time-out stopped when the datagram went; the receive time-out
  // was not stopped by the answer and still reports.
  ASSERT_TRUE(runUntilEvents(3));
  EXPECT_THAT(events(), ElementsAre("sent 3", "received 6", "not received udp time out 0"));
  EXPECT_DOUBLE_EQ(thread_.call([&] { return delegate_->times.at(2); }), 8.0);
}

TEST_F(PSHUdpSocketTest, SilenceEndsInAReceiveTimeOut) {
  struct Case {
    double timeout;
  };
  for (const Case row : {Case{8.0}, Case{4.0}, Case{0.0}}) {
    SCOPED_TRACE(row.timeout);
    thread_.call([&] {
      delegate_->events.clear();
      delegate_->times.clear();
      socket_->sendData(plat::Data{9}, "localhost", service_.port(), 4.0);
      socket_->receiveDataWithTimeout(row.timeout);
    });
    const double start = plat::toSeconds(clock_->monotonicNow().time_since_epoch());
    ASSERT_TRUE(runUntilEvents(2));
    // A time-out of 0 fires on the very next turn, with the send.
    EXPECT_THAT(events(), UnorderedElementsAre("sent 1", "not received udp time out 0"));
    const double elapsed = plat::toSeconds(clock_->monotonicNow().time_since_epoch()) - start;
    EXPECT_DOUBLE_EQ(elapsed, row.timeout);
  }
}

// Time passes before the socket gets its turn to write: the datagram whose
// send time-out ran out is reported unsent at once and never goes out; one
// queued with a time-out of 0 has no timer and waits as long as it takes.
TEST_F(PSHUdpSocketTest, ADatagramStillQueuedWhenItsSendTimeOutEndsIsNeverSent) {
  thread_.call([&] {
    socket_->sendData(plat::Data{1, 2, 3}, "127.0.0.1", service_.port(), 2.0);
    socket_->sendData(plat::Data{4}, "127.0.0.1", service_.port(), 0);
    EXPECT_EQ(socket_->sendQueueCount(), 2u);
    clock_->advance(std::chrono::seconds(5));
  });
  ASSERT_TRUE(runUntilEvents(2));
  EXPECT_THAT(events(), ElementsAre("not sent 3", "sent 1"));
  EXPECT_EQ(thread_.call([&] { return socket_->sendQueueCount(); }), 0u);
  ASSERT_TRUE(service_.waitForRequests(1));
  EXPECT_THAT(service_.requests(), ElementsAre(plat::Data{4}));
}

TEST_F(PSHUdpSocketTest, ARestartedReceiveTimeOutReplacesTheOldOne) {
  thread_.call([&] {
    socket_->receiveDataWithTimeout(8.0);
    socket_->receiveDataWithTimeout(2.0);
  });
  ASSERT_TRUE(runUntilEvents(1));
  thread_.runUntil([] { return false; }, std::chrono::seconds(20));
  EXPECT_THAT(events(), ElementsAre("not received udp time out 0"));
  EXPECT_DOUBLE_EQ(thread_.call([&] { return delegate_->times.at(0); }), 2.0);
}

TEST_F(PSHUdpSocketTest, AnOverLongDatagramIsCutToTheReceiveBuffer) {
  plat::Data big(20000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  service_.script({FakeAddressAction::reply(big)});
  thread_.call([&] {
    socket_->sendData(plat::Data{1}, "127.0.0.1", service_.port(), 4.0);
    socket_->receiveDataWithTimeout(8.0);
  });
  ASSERT_TRUE(runUntilEvents(2));
  EXPECT_THAT(events(), ElementsAre("sent 1", "received 16384"));
  EXPECT_EQ(thread_.call([&] { return delegate_->received.at(0); }), plat::Data(big.begin(), big.begin() + 16384));
}

TEST_F(PSHUdpSocketTest, ConnectToHostTakesOneUsableAddressOnce) {
  thread_.call([&] {
    EXPECT_FALSE(socket_->connectToHost(std::nullopt, service_.port()));
    EXPECT_FALSE(socket_->connectToHost("push.example.invalid", service_.port()));
    EXPECT_FALSE(socket_->connectToHost("http", 80)) << "a URL's scheme is not a host";
    EXPECT_FALSE(socket_->isConnected());
    EXPECT_TRUE(socket_->connectToHost("loopback", service_.port()));
    EXPECT_TRUE(socket_->isConnected());
    EXPECT_FALSE(socket_->connectToHost("127.0.0.1", service_.port())) << "already connected";
    // Connected: a datagram needs no destination of its own.
    EXPECT_TRUE(socket_->sendData(plat::Data{4, 5}, std::nullopt, 0, 0));
  });
  ASSERT_TRUE(runUntilEvents(1));
  EXPECT_THAT(events(), ElementsAre("sent 2"));
  ASSERT_TRUE(service_.waitForRequests(1));
  EXPECT_THAT(service_.requests(), ElementsAre(plat::Data{4, 5}));
}

TEST_F(PSHUdpSocketTest, ADatagramWithoutDestinationFailsAndClosesTheSocket) {
  thread_.call([&] {
    EXPECT_TRUE(socket_->sendData(plat::Data{1, 2}, std::nullopt, 0, 4.0)) << "queued all the same";
    EXPECT_TRUE(socket_->sendData(plat::Data{3}, "127.0.0.1", 0, 4.0)) << "no port: no destination";
  });
  ASSERT_TRUE(runUntilEvents(1));
  EXPECT_THAT(events(), ElementsAre("not sent 2"));
  thread_.call([&] {
    EXPECT_FALSE(socket_->isOpen());
    EXPECT_EQ(socket_->sendQueueCount(), 0u) << "closing dropped the other datagram";
    EXPECT_FALSE(socket_->sendData(plat::Data{1}, "127.0.0.1", service_.port(), 4.0));
    EXPECT_FALSE(socket_->connectToHost("127.0.0.1", service_.port()));
  });
  // The dropped datagram's send time-out does not report it later.
  thread_.runUntil([] { return false; }, std::chrono::seconds(10));
  EXPECT_THAT(events(), ElementsAre("not sent 2"));
}

TEST_F(PSHUdpSocketTest, AClosedSocketStillReportsItsReceiveTimeOut) {
  thread_.call([&] {
    socket_->receiveDataWithTimeout(3.0);
    socket_->close();
    socket_->close();
    EXPECT_FALSE(socket_->isSetuped());
    EXPECT_FALSE(socket_->sendData(plat::Data{1}, "127.0.0.1", service_.port(), 4.0));
  });
  ASSERT_TRUE(runUntilEvents(1));
  EXPECT_THAT(events(), ElementsAre("not received udp time out 0"));
}

TEST_F(PSHUdpSocketTest, NoticesReachTheDelegateOnALaterTurn) {
  service_.script({FakeAddressAction::reply("x")});
  thread_.call([&] {
    socket_->sendData(plat::Data{1}, "127.0.0.1", service_.port(), 0);
    socket_->receiveDataWithTimeout(0);
    EXPECT_THAT(delegate_->events, IsEmpty()) << "nothing is told from inside a call";
  });
  ASSERT_TRUE(runUntilEvents(2));
}

// The socket over the loopback interface in real time, against the system's
// UDP: a datagram to a closed port comes back as an error on the next receive.
class PSHUdpSocketOverLoopbackTest : public PSHUdpSocketFixture {
 protected:
  PSHUdpSocketOverLoopbackTest() : PSHUdpSocketFixture(plat::Clock::system()) {}
};

TEST_F(PSHUdpSocketOverLoopbackTest, AReceiveErrorClosesTheSocketAndCarriesErrno) {
  uint16_t closedPort;
  {
    FakeAddressService gone;
    closedPort = gone.port();
  }
  thread_.call([&] {
    ASSERT_TRUE(socket_->connectToHost("127.0.0.1", closedPort));
    socket_->sendData(plat::Data{1}, std::nullopt, 0, 4.0);
  });
  ASSERT_TRUE(runUntilEvents(2));
  EXPECT_THAT(events(), ElementsAre("sent 1", "not received udp sys error " + std::to_string(ECONNREFUSED)));
  EXPECT_FALSE(thread_.call([&] { return socket_->isOpen(); }));
}

}  // namespace
