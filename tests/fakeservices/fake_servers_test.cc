// The servers on a port of their own (as the demo's services run them): on
// 127.0.0.1 at that port, a port already held refused with the service's
// name, and observers that see what each server does.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakeservices/fake_address_service.h"
#include "fakeservices/fake_http_server.h"
#include "fakeservices/fake_push_core_server.h"
#include "fakeservices/fake_registration_server.h"
#include "fakeservices/fake_report_server.h"
#include "fakeservices/fake_upload_server.h"
#include "fakeservices/support/free_ports.h"
#include "platform/net/urlloading/url_loading_system.h"

namespace {

using namespace fakeservices;
using namespace std::chrono_literals;

// Lines that observers add from the servers' threads.
class Seen {
 public:
  // Notifies on each line, and a waiter rechecks the count itself, so one waiting for three lines
  // sleeps on through the first two.
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  }
  // Returns true as soon as at least count lines are there, at once if they already are, and false
  // after ten seconds. Extra lines don't fail it, which is why the tests go on to compare the
  // whole list.
  bool waitFor(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return lines_.size() >= count; });
  }
  // Returns a copy taken under the lock, so a test can compare it while server threads may still
  // be adding lines.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// Serves both transports. For SOCK_DGRAM, connect only fixes the peer, so that a plain send needs
// no address; for SOCK_STREAM it opens the connection. A failed connect is recorded as a test
// failure but the descriptor is still returned, and the caller has to close it.
int connectedSocket(int type, uint16_t port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// Turns the outcome into text so that one string comparison checks both that construction failed
// and what it said. Only std::runtime_error and its subclasses are caught; another exception type
// would leave the helper and fail the test.
std::string thrown(const std::function<void()>& make) {
  try {
    make();
  } catch (const std::runtime_error& failure) {
    return failure.what();
  }
  return "nothing thrown";
}

// The five servers stay alive to the end of the test, so their ports are still held when the table
// below tries to bind each one a second time.
TEST(FakeServersOnTheirOwnPort, ListenWhereToldAndRefuseAPortAlreadyHeld) {
  const std::vector<uint16_t> ports = fakeservices_test::freeLoopbackPorts(5);
  FakeAddressService address(nullptr, ports[0]);
  FakePushCoreServer core(nullptr, ports[1]);
  FakeReportServer report(7001, "secret", nullptr, ports[2]);
  FakeRegistrationServer registration(nullptr, ports[3]);
  FakeUploadServer upload(nullptr, ports[4]);
  EXPECT_EQ(address.port(), ports[0]);
  EXPECT_EQ(core.port(), ports[1]);
  EXPECT_EQ(report.port(), ports[2]);
  EXPECT_EQ(registration.baseURL(), "http://127.0.0.1:" + std::to_string(ports[3]));
  EXPECT_EQ(upload.url(), "http://127.0.0.1:" + std::to_string(ports[4]) + "/app_logs");

  // Each entry builds a temporary server on a port held above. The entries stand in the order of
  // ports, because the loop completes the message of entry i with ports[i].
  const struct {
    std::function<void()> make;
    std::string says;
  } twice[] = {
      {[&] { FakeAddressService(nullptr, ports[0]); }, "push address service: cannot listen on 127.0.0.1 port "},
      {[&] { FakePushCoreServer(nullptr, ports[1]); }, "push core server: cannot listen on 127.0.0.1 port "},
      {[&] { FakeReportServer(1, "", nullptr, ports[2]); }, "push report service: cannot listen on 127.0.0.1 port "},
      {[&] { FakeRegistrationServer(nullptr, ports[3]); },
       "push registration service: cannot listen on 127.0.0.1 port "},
      {[&] { FakeUploadServer(nullptr, ports[4]); }, "analytics upload service: cannot listen on 127.0.0.1 port "},
  };
  for (size_t i = 0; i < std::size(twice); ++i) {
    // The expected text is the entry's prefix, the port number and the system's wording for
    // EADDRINUSE, so a bind that failed for another reason would not match.
    EXPECT_EQ(thrown(twice[i].make), twice[i].says + std::to_string(ports[i]) + ": Address already in use");
  }
}

TEST(FakeServerObservers, SeeTheAddressServicesAnswersAndTheCoreServersConnections) {
  // Declared before the server, so it is destroyed after it: the observer holds a reference to
  // this object.
  Seen seen;
  FakeAddressService address;
  // The scripted action is used up by the first datagram and the default serves the next, so "one"
  // goes unanswered and "two" gets the reply.
  address.script({FakeAddressAction::silent()});
  address.setDefaultAction(FakeAddressAction::reply("{}"));
  address.observe([&](const plat::Data& request, const FakeAddressAction& action) {
    seen.add(std::string(request.begin(), request.end()) +
             (action.kind == FakeAddressAction::Kind::Reply ? " answered" : " unanswered"));
  });
  // Both datagrams leave through one socket, and the comparison below relies on their arriving in
  // the order sent.
  const int udp = connectedSocket(SOCK_DGRAM, address.port());
  ASSERT_EQ(::send(udp, "one", 3, 0), 3);
  ASSERT_EQ(::send(udp, "two", 3, 0), 3);
  ASSERT_TRUE(seen.waitFor(2));
  EXPECT_EQ(seen.lines(), (std::vector<std::string>{"one unanswered", "two answered"}));
  ::close(udp);

  Seen activity;
  FakePushCoreServer core;
  // The packet is read only for the Packet kind; the other two kinds report just the connection's
  // number, which starts at 1 for this server.
  core.observe([&](const FakePushActivity& event) {
    switch (event.kind) {
      case FakePushActivity::Kind::Connected:
        return activity.add("connected " + std::to_string(event.connection));
      case FakePushActivity::Kind::Closed:
        return activity.add("closed " + std::to_string(event.connection));
      case FakePushActivity::Kind::Packet:
        return activity.add("packet " + std::to_string(event.packet->command) + " uid " +
                            std::to_string(event.packet->u32(0)));
    }
  });
  const int tcp = connectedSocket(SOCK_STREAM, core.port());
  // The writer's u32(0) fills the session id, the last part of the head, and u32(7001) is the
  // body. The observer's packet->u32(0) reads the body's first number, hence "uid 7001" and not 0.
  const plat::Data heartbeat = FakePushPacketWriter(2, kFakePushHeartbeat, 9).u32(0).u32(7001).data();
  // The request head is ten bytes: length, version, command, rid, session id; the body is the uid.
  ASSERT_EQ(::send(tcp, heartbeat.data(), heartbeat.size(), 0), static_cast<ssize_t>(heartbeat.size()));
  // Waits for the connection and the packet to be recorded before closing, so that the close can
  // only come third in the list.
  ASSERT_TRUE(activity.waitFor(2));
  ::close(tcp);
  // The third line comes from the server noticing the client's close, which happens on its own
  // time, so it needs a second wait.
  ASSERT_TRUE(activity.waitFor(3));
  EXPECT_EQ(activity.lines(), (std::vector<std::string>{"connected 1", "packet 2 uid 7001", "closed 1"}));
}

// One list collects from two servers. The posts are synchronous and made one after another, and
// the expected order of the lines rests on that.
TEST(FakeServerObservers, SeeEachHttpRequestWithItsAnswer) {
  Seen seen;
  FakeRegistrationServer registration;
  // The scripted 500 is what the client gets, while the observer separately reports the problems
  // found in the body "not json"; the first expected line shows both.
  registration.script("/launch", {FakeRegistrationServer::json(R"({"error":"no"})", 500)});
  registration.observe([&](const ReceivedRegistration& request, const FakeHttpResponse& answer) {
    seen.add(request.path + " " + std::to_string(answer.status) + (request.problems.empty() ? "" : " with problems"));
  });
  FakeUploadServer upload;
  upload.answer(FakeUploadServer::thriftAnswer(FakeUploadServer::responseBytes(1)));
  upload.observe([&](const FakeHttpRequest& request, const FakeHttpResponse& answer) {
    seen.add(request.path + " " + std::to_string(answer.status) + " " + request.body);
  });

  // The outcome is dropped on purpose: the 500 and 404 answers are expected, and the test judges
  // only what the observers saw. The URL must parse, since the result is dereferenced unchecked.
  auto post = [](const std::string& url, const std::string& body) {
    plat::UrlRequest request(*plat::Url::parse(url));
    request.httpMethod = "POST";
    request.body = plat::Data(body.begin(), body.end());
    plat::UrlLoadingSystem::shared().sendSynchronousRequest(request);
  };
  post(registration.baseURL() + "/launch", "not json");
  post(upload.url(), "envelope");
  // A path the upload server does not serve is answered with 404 and still reaches the observer.
  // The empty body is why the expected line ends in a space.
  post(upload.serviceURL() + "/elsewhere", "");
  ASSERT_TRUE(seen.waitFor(3));
  EXPECT_EQ(seen.lines(),
            (std::vector<std::string>{"/launch 500 with problems", "/app_logs 200 envelope", "/elsewhere 404 "}));
}

}  // namespace
