/*
 * Accepts clients on a non-blocking listening socket, cuts HTTP requests out of the bytes they
 * send and answers them from handlers looked up by path. Readable events go through onAcceptable
 * and onConnectionEvent into a connection's input buffer; serveBuffered parses, records and
 * answers what is complete, and flush sends it. Connections are touched on the loop thread alone
 * and need no lock, while the handlers, the observer and the record are shared under mutex_. That
 * mutex is released before a handler or observer runs. close destroys the Connection, so code
 * holding a reference to one must return right after it.
 */
#include "fakeservices/fake_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "fakeservices/server_socket.h"
#include "platform/foundation/text/text.h"

namespace fakeservices {

namespace {

// Larger request heads are refused rather than buffered without end.
constexpr size_t kMaxHeadBytes = 64 * 1024;

const char* reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

bool statusHasBody(int status) { return status >= 200 && status != 204 && status != 304; }

// Adds "Content-Length" only when a body is allowed and the script gave no length: status 200 with
// body "hi" gets "Content-Length: 2". A HEAD request gets the same head, length included, but not
// the body.
std::string serialize(const FakeHttpResponse& response, bool headRequest) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
  bool lengthGiven = false;
  for (const auto& [name, value] : response.headers) {
    if (plat::text::equalsIgnoringCase(name, "Content-Length")) lengthGiven = true;
    out += name + ": " + value + "\r\n";
  }
  const bool withBody = statusHasBody(response.status);
  if (withBody && !lengthGiven) out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += "\r\n";
  if (withBody && !headRequest) out += response.body;
  return out;
}

// Parses the head (request line and fields, without the blank line); false when malformed.
bool parseHead(std::string_view head, FakeHttpRequest& request) {
  size_t lineEnd = head.find("\r\n");
  std::string_view requestLine = head.substr(0, lineEnd);
  const size_t firstSpace = requestLine.find(' ');
  const size_t lastSpace = requestLine.rfind(' ');
  // Two separate spaces are needed. In "GET /a HTTP/1.1" they stand at 3 and 6, so the target is
  // the 2 characters from position 4; a line with one space or none is refused.
  if (firstSpace == std::string_view::npos || lastSpace == firstSpace) return false;
  request.method = std::string(requestLine.substr(0, firstSpace));
  request.target = std::string(requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1));
  request.httpVersion = std::string(requestLine.substr(lastSpace + 1));
  request.path = request.target.substr(0, request.target.find('?'));
  if (request.method.empty() || request.target.empty() || !request.httpVersion.starts_with("HTTP/")) return false;

  while (lineEnd != std::string_view::npos) {
    const size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? head.npos : lineEnd - start);
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    std::string name = plat::text::trimWhitespace(line.substr(0, colon));
    std::string value = plat::text::trimWhitespace(line.substr(colon + 1));
    // The name is moved but the value copied, because a repeated field still needs it here: two
    // fields with values "a" and "b" end up as "a, b".
    auto [it, inserted] = request.headers.emplace(std::move(name), value);
    if (!inserted) it->second += ", " + value;
  }
  return true;
}

// HTTP/1.0 closes whatever its "Connection" field says; later versions stay open unless the field
// is exactly "close", in any case.
bool wantsClose(const FakeHttpRequest& request) {
  auto connection = request.headers.find("Connection");
  if (connection != request.headers.end() && plat::text::equalsIgnoringCase(connection->second, "close")) return true;
  return request.httpVersion == "HTTP/1.0";
}

}  // namespace

// Owned by connections_ under its descriptor. `in` holds bytes not yet consumed as requests, `out`
// bytes the socket has not yet taken.
struct FakeHttpServer::Connection {
  int fd = -1;
  plat::FdSourceHandle source;
  std::string in;
  std::string out;
  bool closeAfterWrite = false;
  bool silent = false;  // left unanswered: input is read and dropped
};

FakeHttpServer::FakeHttpServer(std::shared_ptr<plat::Clock> clock, uint16_t port, const char* name) {
  const ServerSocket listener = openServerSocket(SOCK_STREAM, SOCK_NONBLOCK, name, port);
  listenFd_ = listener.fd;
  port_ = listener.port;

  thread_ = std::make_unique<plat::LoopThread>("fake-http", std::move(clock));
  // Kept apart from thread_: while the destructor joins the thread, thread_
  // is already null and the loop may still deliver a connection.
  loop_ = &thread_->loop();
  // Connections made before this runs wait in the backlog.
  thread_->post([this] {
    listenSource_ = loop_->addFdSource(listenFd_, plat::kFdReadable, [this](unsigned) { onAcceptable(); });
  });
}

FakeHttpServer::~FakeHttpServer() {
  // Teardown runs on the loop thread because the sources and connections_ belong to it. Each close
  // erases its entry, which is what ends the while loop.
  thread_->post([this] {
    listenSource_.remove();
    while (!connections_.empty()) close(connections_.begin()->first);
    ::close(listenFd_);
  });
  thread_.reset();  // runs the task above, then joins
}

std::string FakeHttpServer::url(std::string_view pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(pathAndQuery);
}

void FakeHttpServer::respond(const std::string& path, FakeHttpResponse response) {
  handle(path, [response = std::move(response)](const FakeHttpRequest&) { return response; });
}

void FakeHttpServer::handle(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[path] = std::move(handler);
}

void FakeHttpServer::observe(Observer observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

std::vector<FakeHttpRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeHttpServer::onAcceptable() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN: all taken; anything else: try again when readable
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    // The callback captures the descriptor, not the Connection, so an event that arrives after
    // close finds no map entry and is ignored.
    connection->source = loop_->addFdSource(fd, plat::kFdReadable,
                                          [this, fd](unsigned events) { onConnectionEvent(fd, events); });
    connections_[fd] = std::move(connection);
    openConnections_.store(connections_.size());
  }
}

void FakeHttpServer::onConnectionEvent(int fd, unsigned events) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  Connection& connection = *it->second;

  if (events & plat::kFdReadable) {
    char buffer[16 * 1024];
    for (;;) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got > 0) {
        if (!connection.silent) connection.in.append(buffer, static_cast<size_t>(got));
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (got < 0 && errno == EINTR) continue;
      return close(fd);  // the client closed, or the connection broke
    }
    serveBuffered(connection);
    return;  // serveBuffered flushes (and may close)
  }
  if (events & plat::kFdWritable) return flush(connection);
  if (events & plat::kFdError) close(fd);
}

// One read may bring several requests, or part of one. Complete requests are answered in order
// into `out`, which is flushed once at the end; an incomplete rest stays in `in` for the next
// read.
void FakeHttpServer::serveBuffered(Connection& connection) {
  while (!connection.silent && !connection.closeAfterWrite) {
    const size_t headEnd = connection.in.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
      // Without a blank line, 65536 buffered bytes still wait for more, and one byte beyond that
      // gets a 400 and a close.
      if (connection.in.size() <= kMaxHeadBytes) break;
      connection.out += serialize(FakeHttpResponse(400), false);
      connection.closeAfterWrite = true;
      break;
    }
    FakeHttpRequest request;
    if (!parseHead(std::string_view(connection.in).substr(0, headEnd), request)) {
      connection.out += serialize(FakeHttpResponse(400), false);
      connection.closeAfterWrite = true;
      break;
    }
    size_t bodyLength = 0;
    if (auto length = request.headers.find("Content-Length"); length != request.headers.end()) {
      bodyLength = std::strtoull(length->second.c_str(), nullptr, 10);
    }
    // The 4 is the blank line's "\r\n\r\n". A 40-byte head with a 5-byte body makes 49 bytes;
    // whatever follows them begins the next request.
    const size_t total = headEnd + 4 + bodyLength;
    if (connection.in.size() < total) break;  // the body is still coming
    request.body = connection.in.substr(headEnd + 4, bodyLength);
    connection.in.erase(0, total);
    {
      std::lock_guard lock(mutex_);
      // Recorded before the answer is chosen, so a client that has its answer can count on the
      // request being in requests().
      requests_.push_back(request);
    }

    const FakeHttpResponse response = responseFor(request);
    Observer observer;
    {
      std::lock_guard lock(mutex_);
      observer = observer_;
    }
    if (observer) observer(request, response);
    if (response.mode == FakeHttpResponse::Mode::CloseWithoutAnswer) return close(connection.fd);
    if (response.mode == FakeHttpResponse::Mode::NeverAnswer) {
      // Later input is dropped from here on, but answers to earlier requests that wait in `out`
      // are still sent by the flush below.
      connection.silent = true;
      connection.in.clear();
      break;
    }
    connection.out += serialize(response, request.method == "HEAD");
    if (wantsClose(request)) connection.closeAfterWrite = true;
  }
  flush(connection);
}

// Sends as much as the socket takes. Writable events are asked for only while bytes remain, and
// closeAfterWrite takes effect only once `out` is empty. May destroy `connection`.
void FakeHttpServer::flush(Connection& connection) {
  while (!connection.out.empty()) {
    const ssize_t sent = ::send(connection.fd, connection.out.data(), connection.out.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      connection.out.erase(0, static_cast<size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      connection.source.setInterest(plat::kFdReadable | plat::kFdWritable);
      return;
    }
    return close(connection.fd);
  }
  if (connection.closeAfterWrite) return close(connection.fd);
  connection.source.setInterest(plat::kFdReadable);
}

// Does nothing for an unknown descriptor. The source is removed before ::close, since the system
// may hand the same number to the next connection.
void FakeHttpServer::close(int fd) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  it->second->source.remove();
  ::close(fd);
  connections_.erase(it);
  openConnections_.store(connections_.size());
}

// The handler is copied out and called without the lock, so it may itself call respond, handle or
// requests, which lock mutex_.
FakeHttpResponse FakeHttpServer::responseFor(const FakeHttpRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(request.path);
    if (it != handlers_.end()) handler = it->second;
  }
  if (!handler) return FakeHttpResponse(404, {{"Content-Type", "text/plain"}}, "not found");
  return handler(request);
}

}  // namespace fakeservices
