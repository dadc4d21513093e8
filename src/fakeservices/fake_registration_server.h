#pragma once
// The push registration client's message service: takes the JSON
// POSTs of every path, checks each request's method, content type, header
// keys, device token and the members its path needs, and answers from a
// script per path (by default {"success":"ok"}).

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakeservices/fake_http_server.h"
#include "platform/foundation/value/value.h"

namespace fakeservices {

// One request as the server read it.
struct ReceivedRegistration {
  std::string path;
  plat::HttpHeaders headers;
  plat::Value body;  // the JSON object
  // What is wrong with the request, empty when nothing.
  std::vector<std::string> problems;
};

class FakeRegistrationServer {
 public:
  // Every path the client posts to.
  static const std::vector<std::string>& paths();
  // The keys every request header carries, and those it may carry besides.
  static const std::vector<std::string>& requiredHeaderKeys();
  static const std::vector<std::string>& optionalHeaderKeys();

  // Runs on the server's thread for each request, with the answer it gets.
  using Observer = std::function<void(const ReceivedRegistration&, const FakeHttpResponse&)>;

  // `port` 0 lets the network pick one (see openServerSocket).
  explicit FakeRegistrationServer(std::shared_ptr<plat::Clock> clock = nullptr, uint16_t port = 0);

  // "http://127.0.0.1:<port>", the base the client puts its paths after.
  std::string baseURL() const { return http_.url(""); }
  // A base nothing listens at: a connection there is refused.
  static std::string refusedURL() { return "http://127.0.0.1:1"; }

  // The next replies to `path`, in order; once used up, {"success":"ok"}.
  void script(const std::string& path, std::vector<FakeHttpResponse> replies);
  static FakeHttpResponse json(std::string body, int status = 200);
  void observe(Observer observer);

  std::vector<ReceivedRegistration> requests() const;
  std::vector<ReceivedRegistration> requestsFor(const std::string& path) const;

 private:
  FakeHttpResponse answer(const FakeHttpRequest& request);

  mutable std::mutex mutex_;
  std::map<std::string, std::deque<FakeHttpResponse>> scripts_;
  std::vector<ReceivedRegistration> requests_;
  Observer observer_;
  FakeHttpServer http_;  // last: its thread ends before the state it uses
};

}  // namespace fakeservices
