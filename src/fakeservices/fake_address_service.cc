/*
 * Answers datagrams on a socket with scripted replies and records each request for later
 * inspection. A loop thread owned by the service reads the socket in onReadable, while callers set
 * the script, default and observer or wait for requests from their own threads; one mutex guards
 * what they share.
 */
#include "fakeservices/fake_address_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "fakeservices/server_socket.h"

namespace fakeservices {

FakeAddressAction FakeAddressAction::replyWithAddresses(const std::vector<std::string>& ips, const std::string& user) {
  // Two entries a and b with user u give {"ips": ["a", "b"], "user": "u"}; an empty list gives
  // {"ips": []}. Strings go in unescaped, so they must hold no quotes or backslashes.
  std::string json = "{\"ips\": [";
  for (size_t i = 0; i < ips.size(); ++i) json += (i ? ", \"" : "\"") + ips[i] + "\"";
  json += "]";
  if (!user.empty()) json += ", \"user\": \"" + user + "\"";
  json += "}";
  return reply(json);
}

FakeAddressService::FakeAddressService(std::shared_ptr<plat::Clock> clock, uint16_t port) {
  const ServerSocket socket = openServerSocket(SOCK_DGRAM, SOCK_NONBLOCK, "push address service", port);
  fd_ = socket.fd;
  port_ = socket.port;
  thread_ = std::make_unique<plat::LoopThread>("fake-address", std::move(clock));
  // Datagrams that arrive before this runs wait in the socket's buffer.
  thread_->post([this, &loop = thread_->loop()] {
    source_ = loop.addFdSource(fd_, plat::kFdReadable, [this](unsigned) { onReadable(); });
  });
}

FakeAddressService::~FakeAddressService() {
  // The source is removed on its own thread and the thread joined before the descriptor is closed,
  // so onReadable cannot run on a closed one.
  thread_->post([this] { source_.remove(); });
  thread_.reset();  // runs the task above, then joins
  ::close(fd_);
}

void FakeAddressService::script(std::vector<FakeAddressAction> actions) {
  std::lock_guard lock(mutex_);
  script_.assign(actions.begin(), actions.end());
}

void FakeAddressService::setDefaultAction(FakeAddressAction action) {
  std::lock_guard lock(mutex_);
  defaultAction_ = std::move(action);
}

void FakeAddressService::observe(Observer observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

std::vector<plat::Data> FakeAddressService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t FakeAddressService::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool FakeAddressService::waitForRequests(size_t count, std::chrono::seconds timeout) const {
  std::unique_lock lock(mutex_);
  // Counts requests since the service began, so earlier arrivals can satisfy it at once; false
  // means the time ran out.
  return received_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void FakeAddressService::onReadable() {
  for (;;) {
    // Larger than the biggest UDP payload, so a datagram is not cut short.
    uint8_t buffer[64 * 1024];
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    const ssize_t got = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got < 0) return;  // EAGAIN: all read

    FakeAddressAction action;
    // Copied out so the observer runs without the lock and may call script or requests itself; a
    // new script then applies from the next datagram.
    Observer observer;
    {
      std::lock_guard lock(mutex_);
      requests_.emplace_back(buffer, buffer + got);
      received_.notify_all();
      if (script_.empty()) {
        action = defaultAction_;
      } else {
        action = std::move(script_.front());
        script_.pop_front();
      }
      observer = observer_;
    }
    // Told before the answer goes out, so that what the answer sets off comes after it.
    if (observer) observer(plat::Data(buffer, buffer + got), action);
    if (action.kind == FakeAddressAction::Kind::Reply) {
      ::sendto(fd_, action.payload.data(), action.payload.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  }
}

}  // namespace fakeservices
