#pragma once
// A small HTTP/1.1 server: it listens at 127.0.0.1 (in the installed
// in-memory network, else on loopback; see server_socket.h), answers scripted
// responses per path and records every request.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/runloop/loop_thread.h"
#include "platform/net/urlloading/url_request.h"

namespace fakeservices {

// A request as the server read it.
struct FakeHttpRequest {
  std::string method;
  std::string target;  // as on the request line: path and query
  std::string path;    // the target without its query
  std::string httpVersion;
  plat::HttpHeaders headers;
  std::string body;
};

struct FakeHttpResponse {
  enum class Mode {
    Answer,
    // Reads the request and keeps the connection open without a word.
    NeverAnswer,
    // Reads the request and closes the connection.
    CloseWithoutAnswer,
  };

  using Headers = std::vector<std::pair<std::string, std::string>>;

  FakeHttpResponse(int status = 200, Headers headers = {}, std::string body = {})
      : status(status), headers(std::move(headers)), body(std::move(body)) {}
  static FakeHttpResponse withBody(std::string body) { return FakeHttpResponse(200, {}, std::move(body)); }
  static FakeHttpResponse neverAnswer() { return withMode(Mode::NeverAnswer); }
  static FakeHttpResponse closeWithoutAnswer() { return withMode(Mode::CloseWithoutAnswer); }

  int status;
  // Sent in this order; "Content-Length" is added unless given.
  Headers headers;
  std::string body;
  Mode mode = Mode::Answer;

 private:
  static FakeHttpResponse withMode(Mode mode) {
    FakeHttpResponse response;
    response.mode = mode;
    return response;
  }
};

// Runs on a thread of its own; scripting and reading the record work from any
// thread. Paths nobody scripted answer 404. Connections are kept alive unless
// the client asks to close. Request bodies are read by "Content-Length".
class FakeHttpServer {
 public:
  using Handler = std::function<FakeHttpResponse(const FakeHttpRequest&)>;
  // Runs on the server's thread for each request, once its answer is chosen.
  using Observer = std::function<void(const FakeHttpRequest&, const FakeHttpResponse&)>;

  // The server's loop runs on `clock` (the system clock when null), so that
  // it can take part in a test's virtual time. `port` 0 lets the network pick
  // one (see openServerSocket); `name` goes into the error when it cannot listen.
  explicit FakeHttpServer(std::shared_ptr<plat::Clock> clock = nullptr, uint16_t port = 0,
                          const char* name = "HTTP server");
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `pathAndQuery`.
  std::string url(std::string_view pathAndQuery) const;

  // Answers every request for `path` (without query) with `response`.
  void respond(const std::string& path, FakeHttpResponse response);
  // Answers every request for `path` with what `handler` returns; the handler
  // runs on the server's thread.
  void handle(const std::string& path, Handler handler);
  void observe(Observer observer);

  // Every request received so far, in order.
  std::vector<FakeHttpRequest> requests() const;
  // Connections open now. Once a client process is gone and this is 0, every
  // request it sent has been read.
  size_t openConnections() const { return openConnections_.load(); }

 private:
  struct Connection;

  void onAcceptable();
  void onConnectionEvent(int fd, unsigned events);
  // Answers the complete requests in the connection's buffer.
  void serveBuffered(Connection& connection);
  void flush(Connection& connection);
  void close(int fd);
  FakeHttpResponse responseFor(const FakeHttpRequest& request);

  int listenFd_ = -1;
  uint16_t port_ = 0;
  // Server thread only.
  plat::FdSourceHandle listenSource_;
  std::map<int, std::unique_ptr<Connection>> connections_;
  std::atomic<size_t> openConnections_{0};  // connections_.size(), for other threads

  mutable std::mutex mutex_;  // the script and the record are shared with the test's thread
  std::map<std::string, Handler> handlers_;
  std::vector<FakeHttpRequest> requests_;
  Observer observer_;

  // Last: the thread ends before the state it uses goes away.
  std::unique_ptr<plat::LoopThread> thread_;
  plat::RunLoop* loop_ = nullptr;
};

}  // namespace fakeservices
