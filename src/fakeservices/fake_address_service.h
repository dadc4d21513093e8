#pragma once
// A fake push address service: a UDP socket at 127.0.0.1 (in the installed
// in-memory network, else on loopback; see server_socket.h) that answers each
// request as scripted: with a reply, with silence, or with garbage.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/runloop/loop_thread.h"
#include "platform/foundation/value/value.h"

namespace fakeservices {

// What the service does with one request.
struct FakeAddressAction {
  enum class Kind { Reply, Silent };
  Kind kind = Kind::Silent;
  plat::Data payload;

  static FakeAddressAction reply(std::string_view bytes) {
    return FakeAddressAction{Kind::Reply, plat::Data(bytes.begin(), bytes.end())};
  }
  static FakeAddressAction reply(plat::Data bytes) { return FakeAddressAction{Kind::Reply, std::move(bytes)}; }
  static FakeAddressAction silent() { return FakeAddressAction{}; }
  // Bytes that are not JSON at all.
  static FakeAddressAction garbage() { return reply(std::string_view("\xff\xfe{\"ips\": [\x01 not json", 22)); }
  // {"ips": [...], "user": ...} ("user" left out when empty).
  static FakeAddressAction replyWithAddresses(const std::vector<std::string>& ips, const std::string& user = {});
};

// Runs on a thread of its own; scripting and reading the record work from any
// thread.
class FakeAddressService {
 public:
  // Runs on the server's thread for each request, with the action taken,
  // before any answer goes out.
  using Observer = std::function<void(const plat::Data& request, const FakeAddressAction& action)>;

  // The service's loop runs on `clock` (the system clock when null), so that
  // it can take part in a test's virtual time. `port` 0 lets the network pick
  // one (see openServerSocket).
  explicit FakeAddressService(std::shared_ptr<plat::Clock> clock = nullptr, uint16_t port = 0);
  ~FakeAddressService();
  FakeAddressService(const FakeAddressService&) = delete;
  FakeAddressService& operator=(const FakeAddressService&) = delete;

  uint16_t port() const { return port_; }

  // Actions for the next requests, one each, in order; once they are used up
  // every request gets the default action (silence until set).
  void script(std::vector<FakeAddressAction> actions);
  void setDefaultAction(FakeAddressAction action);
  void observe(Observer observer);

  // Every request received, in order.
  std::vector<plat::Data> requests() const;
  size_t requestCount() const;
  // Waits in real time until `count` requests have arrived; false when they
  // did not in time.
  bool waitForRequests(size_t count, std::chrono::seconds timeout = std::chrono::seconds(30)) const;

 private:
  void onReadable();

  int fd_ = -1;
  uint16_t port_ = 0;
  std::unique_ptr<plat::LoopThread> thread_;
  plat::FdSourceHandle source_;
  mutable std::mutex mutex_;  // the script and the record are used from the test's thread too
  std::deque<FakeAddressAction> script_;
  FakeAddressAction defaultAction_;
  std::vector<plat::Data> requests_;
  Observer observer_;
  mutable std::condition_variable received_;
};

}  // namespace fakeservices
