#pragma once
// The analytics services: an HTTP server whose "/app_logs" answers
// with scripted Thrift replies (encoded here by hand, from the wire layout,
// not by the client's encoder), recording every upload; its other paths
// answer scripted JSON for the configuration, update and share services.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakeservices/fake_http_server.h"

namespace fakeservices {

class FakeUploadServer {
 public:
  struct ImprintValue {
    std::string value;
    int64_t ts = 0;
    std::string guid;
  };
  struct Imprint {
    std::map<std::string, ImprintValue> property;
    int32_t version = 0;
    std::string checksum;
  };

  // `port` 0 lets the network pick one (see openServerSocket).
  explicit FakeUploadServer(std::shared_ptr<plat::Clock> clock = nullptr, uint16_t port = 0);

  std::string url() const { return server_.url("/app_logs"); }
  // Answers every upload with `response` from now on.
  void answer(FakeHttpResponse response) { server_.respond("/app_logs", std::move(response)); }
  // Answers every upload with what `handler` returns (on the server's thread).
  void handle(FakeHttpServer::Handler handler) { server_.handle("/app_logs", std::move(handler)); }
  std::vector<FakeHttpRequest> uploads() const { return server_.requests(); }
  // Connections open now (see FakeHttpServer::openConnections).
  size_t openConnections() const { return server_.openConnections(); }
  // Sees every request, uploads and others, with its answer (on the server's thread).
  void observe(FakeHttpServer::Observer observer) { server_.observe(std::move(observer)); }

  // ---- the JSON services, on any other path ----
  // Scheme, host and port, for the services' configuration.
  std::string serviceURL() const { return server_.url(""); }
  void respond(const std::string& path, FakeHttpResponse response) { server_.respond(path, std::move(response)); }
  void handle(const std::string& path, FakeHttpServer::Handler handler) { server_.handle(path, std::move(handler)); }
  // Every request, uploads and others, in order.
  std::vector<FakeHttpRequest> requests() const { return server_.requests(); }
  // The body with "Content-Type: application/json" (or the given type).
  static FakeHttpResponse jsonAnswer(std::string body, int status = 200, std::string contentType = "application/json");
  // A zlib stream's content (empty when it is not one).
  static std::string inflated(const std::string& body);
  // Percent-escapes undone.
  static std::string percentDecoded(const std::string& text);

  // A Response record: resp_code, and an imprint when given.
  static std::string responseBytes(int32_t respCode, const std::optional<Imprint>& imprint = std::nullopt);
  // 200 with "Content-Type: application/thrift" (or the given type) and the body.
  static FakeHttpResponse thriftAnswer(std::string body, int status = 200,
                                       std::string contentType = "application/thrift");

 private:
  FakeHttpServer server_;
};

}  // namespace fakeservices
