#pragma once
// The push client's report service: takes gzip JSON reports at
// "/v2/report" and badge reports at "/v1/user/", checks the body's
// compression, the signed Authorization header and the envelope's shape, and
// answers from a script of scenarios (status and body, or a reset
// connection, or no answer at all).

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakeservices/fake_http_server.h"
#include "platform/foundation/value/value.h"

namespace fakeservices {

// One report as the server read it.
struct ReceivedReport {
  std::string path;
  std::string target;  // the path with its query, as on the request line
  plat::HttpHeaders headers;
  plat::Value body;  // the envelope (or the badge body)
  bool gzipped = false;
  bool authorizationVerified = false;
  double receivedAt = 0;  // on the server's clock, seconds since 1970
  // What is wrong with the request, empty when nothing.
  std::vector<std::string> problems;
};

class FakeReportServer {
 public:
  static constexpr const char* kReportPath = "/v2/report";
  static constexpr const char* kUserPath = "/v1/user/";

  // Runs on the server's thread for each report, with the answer it gets.
  using Observer = std::function<void(const ReceivedReport&, const FakeHttpResponse&)>;

  // The identity the Authorization header must be signed with. `port` 0 lets
  // the network pick one (see openServerSocket).
  FakeReportServer(uint32_t uid, std::string password, std::shared_ptr<plat::Clock> clock = nullptr,
                   uint16_t port = 0);

  std::string reportURL() const { return http_.url(kReportPath); }
  std::string userURL() const { return http_.url(kUserPath); }
  // An address nothing listens at: a connection there is refused.
  static std::string refusedURL(const char* path = kReportPath);
  uint16_t port() const { return http_.port(); }

  // The next replies, in order; once the script is used up every request gets 200.
  void script(std::vector<FakeHttpResponse> replies);
  void observe(Observer observer);

  std::vector<ReceivedReport> reports() const;
  // The content items of every report received, in order.
  std::vector<plat::Value> items() const;

 private:
  FakeHttpResponse answer(const FakeHttpRequest& request);

  const std::shared_ptr<plat::Clock> clock_;
  const uint32_t uid_;
  const std::string password_;
  mutable std::mutex mutex_;
  std::deque<FakeHttpResponse> script_;
  std::vector<ReceivedReport> reports_;
  Observer observer_;
  FakeHttpServer http_;  // last: its thread ends before the state it uses
};

}  // namespace fakeservices
