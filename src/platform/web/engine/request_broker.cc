/*
 * Lets the host's URL protocols answer requests the web engine makes. Web processes send queries
 * over a Unix socket, served on the loader's thread; when a protocol takes a request, decide
 * answers with a rewritten URI that carries a token. The engine then asks for that URI through the
 * registered scheme, and engineAsks and loadFinished meet in pending_, whichever comes first.
 * pending_ and served_ are used without a lock, so the engine's callbacks and EngineQueue's must
 * run on one thread.
 */
#include "platform/web/engine/request_broker.h"

#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <vector>

#include "platform/foundation/log/log.h"
#include "platform/web/engine/engine_queue.h"

namespace plat::web {

namespace {

Error brokerError(const std::string& text) {
  Value::Dictionary info;
  info[kLocalizedDescriptionKey] = text;
  return Error{"WebEngine", 2, Value(std::move(info))};
}

// A folder only this user can enter, for the socket.
std::optional<std::filesystem::path> privateFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "hbhost-engine-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so the pattern must be a writable string.
  if (!::mkdtemp(pattern.data())) return std::nullopt;
  return std::filesystem::path(pattern);
}

// The answer's headers: what the protocol answered, and the engine's
// cross-origin check passed (the page asked its own origin; the host answers
// under another scheme).
SoupMessageHeaders* responseHeaders(const UrlLoadResult& result, const std::string& origin) {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (result.response) {
    for (const auto& [name, value] : result.response->headerFields) {
      soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    // A Content-Type from the protocol is kept, as it may name a charset that the MIME type alone
    // lacks.
    if (!result.response->mimeType.empty() && !soup_message_headers_get_one(headers, "Content-Type")) {
      soup_message_headers_replace(headers, "Content-Type", result.response->mimeType.c_str());
    }
  }
  // Browsers refuse the wildcard for requests with credentials, so the asking origin is named when
  // it is known, and credentials are allowed only then. These headers come after the protocol's
  // own and replace them.
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", origin.empty() ? "*" : origin.c_str());
  if (!origin.empty()) soup_message_headers_replace(headers, "Access-Control-Allow-Credentials", "true");
  soup_message_headers_replace(headers, "Access-Control-Expose-Headers", "*");
  // Every request the host answers reaches it again: the engine must not answer
  // the next from its cache (a bridge request repeats the same URL).
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  return headers;
}

}  // namespace

EngineRequestBroker::EngineRequestBroker() = default;

// Also cleans up after a start that failed midway: each step looks at whether its member was ever
// set.
EngineRequestBroker::~EngineRequestBroker() {
  // The sources are removed on the loader's thread, where their callbacks run,
  // before their descriptors close; a loader that has ended dropped them.
  if (loop_) {
    std::promise<void> removed;
    if (loop_->post([&] {
          listenSource_.remove();
          for (auto& [fd, source] : connections_) source.remove();
          removed.set_value();
        })) {
      removed.get_future().wait();
    }
  }
  for (auto& [fd, source] : connections_) ::close(fd);
  if (listenFd_ >= 0) ::close(listenFd_);
  std::error_code ignored;
  if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
  for (auto& [token, load] : pending_) {
    if (load.waiting) g_object_unref(load.waiting);
  }
}

// Each resource goes into its member as soon as it exists, so the destructor can release it when a
// later step fails. A null error is allowed; the reason is then dropped.
bool EngineRequestBroker::start(Error* error) {
  std::optional<std::filesystem::path> folder = privateFolder();
  if (!folder) {
    if (error) *error = brokerError(std::string("cannot make the engine channel's folder: ") + std::strerror(errno));
    return false;
  }
  directory_ = *folder;
  const std::string path = socketPath().string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its ending zero: in Linux's 108-byte field, 107 characters fit and 108
  // are refused.
  if (path.size() >= sizeof address.sun_path) {
    if (error) *error = brokerError("the engine channel's path is too long: " + path);
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // SEQPACKET keeps message borders, so one recv yields one query. NONBLOCK lets the accept and
  // its loop end when nothing is queued, and CLOEXEC keeps the socket out of programs the host
  // starts.
  listenFd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 16) != 0) {
    if (error) *error = brokerError(std::string("cannot open the engine channel: ") + std::strerror(errno));
    return false;
  }
  loop_ = UrlLoadingSystem::shared().loaderLoop();
  // The source is added on the loader's thread, where it is also removed. A process that connects
  // before that waits in the listen backlog.
  const bool listening = loop_->post(
      [this] { listenSource_ = loop_->addFdSource(listenFd_, kFdReadable, [this](unsigned) { accept(); }); });
  if (!listening) {
    if (error) *error = brokerError("the URL loading system has ended");
    return false;
  }
  return true;
}

void EngineRequestBroker::setRequestDecorator(RequestDecorator decorator) {
  std::lock_guard lock(decoratorMutex_);
  decorator_ = std::move(decorator);
}

void EngineRequestBroker::accept() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    connections_[fd] = loop_->addFdSource(fd, kFdReadable, [this, fd](unsigned events) {
      // Reading comes first, so queries sent just before the peer closed are still taken. If
      // answer has hung up already, the second hangUp finds no connection and does nothing.
      if (events & kFdReadable) answer(fd);
      if (events & kFdError) hangUp(fd);
    });
  }
}

// Stops watching before the descriptor closes, since the system may give the same number to the
// next connection at once.
void EngineRequestBroker::hangUp(int fd) {
  auto connection = connections_.find(fd);
  if (connection == connections_.end()) return;
  connection->second.remove();
  connections_.erase(connection);
  ::close(fd);
}

void EngineRequestBroker::answer(int fd) {
  static thread_local std::vector<char> buffer(channel::kMaxMessageSize);
  for (;;) {
    // With MSG_TRUNC, recv returns the message's full length even when the buffer cut it, so a
    // length above the buffer's size marks a cut query. Such a query, like one that does not
    // decode, keeps the Cancel verdict set beforehand and still gets its reply.
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return;  // nothing more for now
    if (got == 0) {
      // The web process went.
      hangUp(fd);
      return;
    }
    channel::RequestVerdict verdict{channel::Verdict::Cancel, {}};
    if (static_cast<size_t>(got) <= buffer.size()) {
      if (auto query = channel::decodeQuery(buffer.data(), static_cast<size_t>(got))) verdict = decide(*query);
    }
    const std::string reply = channel::encodeVerdict(verdict);
    // MSG_NOSIGNAL turns a write to a process that has gone into an error; a SIGPIPE would by
    // default end the host.
    if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) {
      log("WebEngine: cannot answer a web process: %s", std::strerror(errno));
    }
  }
}

// Empty only when the query's own URI does not parse; a bad main frame URI just leaves the main
// document unset. The decorator runs last, so it sees the request filled in.
std::optional<UrlRequest> EngineRequestBroker::requestOf(const channel::RequestQuery& query) {
  std::optional<Url> url = Url::parse(query.uri);
  if (!url) return std::nullopt;
  UrlRequest request(std::move(*url));
  request.httpMethod = query.method;
  for (const auto& [name, value] : query.headers) request.headers[name] = value;
  if (std::optional<Url> page = Url::parse(query.mainFrameUri)) request.mainDocumentUrl = std::move(*page);
  decorate(request, query.pageId);
  return request;
}

// When a protocol takes the request, its load starts here, before the engine has come back with
// the rewritten URI. The token ties the two together, so it is made first and travels with the
// completion.
channel::RequestVerdict EngineRequestBroker::decide(const channel::RequestQuery& query) {
  std::optional<UrlRequest> parsed = requestOf(query);
  // What the URL-loading system could not parse, no protocol would take.
  if (!parsed) return {channel::Verdict::Pass, {}};
  UrlRequest& request = *parsed;
  // The document of a page made from a string is not loaded: it is there.
  if (request.provenance && query.uri == query.mainFrameUri && takeStringLoad(request.provenance->webViewIdentifier)) {
    return {channel::Verdict::Pass, {}};
  }
  const uint64_t token = newToken();
  std::shared_ptr<UrlLoadTask> task = UrlLoadingSystem::shared().loadIfProtocolTakes(
      std::move(request),
      [this, token](UrlLoadResult result) { loadFinished(token, std::move(result)); }, EngineQueue::shared());
  if (!task) return {channel::Verdict::Pass, {}};
  return {channel::Verdict::Rewrite, channel::loadUri(token)};
}

// Starts a load whose result goes nowhere but the debug log: there is no token, and no answer goes
// back to the page.
void EngineRequestBroker::carry(const channel::RequestQuery& query) {
  std::optional<UrlRequest> request = requestOf(query);
  if (!request) return;
  UrlLoadingSystem::shared().loadThroughRegisteredProtocols(
      std::move(*request),
      [](const UrlLoadResult& result) {
        if (result.error && !result.response) {
          logDebug("WebEngine: no protocol of the host's took a request a page handed it: %s",
                   result.error->localizedDescription());
        }
      },
      EngineQueue::shared());
}

// Must come before the engine asks about the document, or decide would offer that request to the
// protocols.
void EngineRequestBroker::beginStringLoad(uint64_t webViewIdentifier) {
  std::lock_guard lock(stringLoadsMutex_);
  stringLoads_.insert(webViewIdentifier);
}

void EngineRequestBroker::endStringLoad(uint64_t webViewIdentifier) {
  std::lock_guard lock(stringLoadsMutex_);
  stringLoads_.erase(webViewIdentifier);
}

// Looking and clearing are one step under the lock, so a mark lets one document request through; a
// later load of the same address is offered to the protocols again.
bool EngineRequestBroker::takeStringLoad(uint64_t webViewIdentifier) {
  std::lock_guard lock(stringLoadsMutex_);
  return stringLoads_.erase(webViewIdentifier) > 0;
}

// Runs on the loader's thread for queries and in the engine's callback for handed-over requests.
// The lock is held during the call, so a decorator is not replaced while it runs.
void EngineRequestBroker::decorate(UrlRequest& request, uint64_t pageId) {
  std::lock_guard lock(decoratorMutex_);
  if (decorator_) decorator_(request, pageId);
}

uint64_t EngineRequestBroker::newToken() {
  // Unguessable: a page that asked for another's token would read its answer.
  uint64_t token = 0;
  // A failed or short read returns something other than 8, so the call repeats until all eight
  // bytes are filled.
  while (::getrandom(&token, sizeof token, 0) != sizeof token) {
  }
  return token;
}

// The context keeps a bare pointer to this broker, so the broker must outlive the scheme's use.
// Without the CORS mark the engine would refuse cross-origin requests to the scheme.
void EngineRequestBroker::registerLoadScheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(
      context, channel::kLoadScheme,
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<EngineRequestBroker*>(self)->engineAsks(request); },
      this, nullptr);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context),
                                                              channel::kLoadScheme);
}

// Looking up the token makes an entry when the engine has not asked yet, and the result is parked
// there for engineAsks.
void EngineRequestBroker::loadFinished(uint64_t token, UrlLoadResult result) {
  PendingLoad& load = pending_[token];
  if (!load.waiting) {
    load.result = std::move(result);
    return;
  }
  // The pointer is copied out because the erase ends the entry that load refers to. The result
  // moves into remember only after finish has read it.
  WebKitURISchemeRequest* request = load.waiting;
  pending_.erase(token);
  finish(request, result);
  g_object_unref(request);
  remember(token, std::move(result));
}

void EngineRequestBroker::remember(uint64_t token, UrlLoadResult result) {
  // A navigation the engine moves to another of its processes asks again.
  constexpr size_t kRemembered = 8;
  // The newest eight answers are kept: a ninth pushes out the first.
  if (served_.size() == kRemembered) served_.pop_front();
  served_.emplace_back(token, std::move(result));
}

void EngineRequestBroker::engineAsks(WebKitURISchemeRequest* request) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  if (std::optional<std::string> original = channel::originalOfHandedOverUri(uri)) {
    loadHandedOver(request, *original);
    return;
  }
  std::optional<uint64_t> token = channel::tokenOfLoadUri(uri);
  if (!token) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such load");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // An answered token has left pending_, so served_ is searched first; the lookup in pending_
  // would make a fresh entry for a load that is already over.
  if (auto served = std::find_if(served_.begin(), served_.end(), [&](const auto& entry) { return entry.first == *token; });
      served != served_.end()) {
    finish(request, served->second);
    return;
  }
  PendingLoad& load = pending_[*token];
  if (load.result) {
    UrlLoadResult result = std::move(*load.result);
    pending_.erase(*token);
    finish(request, result);
    remember(*token, std::move(result));
    return;
  }
  // One request waits per token, and a newer one takes its place. The added reference keeps it
  // alive after this callback returns, until loadFinished has answered it.
  if (load.waiting) g_object_unref(load.waiting);
  load.waiting = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
}

// Here the request itself arrives through the scheme, with its method, headers and body, so it
// needs no token: the load's completion answers it directly.
void EngineRequestBroker::loadHandedOver(WebKitURISchemeRequest* request, const std::string& original) {
  std::optional<Url> url = Url::parse(original);
  if (!url) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "not a URL");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  UrlRequest loaded(std::move(*url));
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) loaded.httpMethod = method;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) loaded.headers[name] = value;
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    // The page's body is in memory already.
    char chunk[16384];
    for (gssize got; (got = g_input_stream_read(body, chunk, sizeof chunk, nullptr, nullptr)) > 0;) {
      loaded.body.insert(loaded.body.end(), chunk, chunk + got);
    }
    g_object_unref(body);
  }
  uint64_t pageId = 0;
  if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
    pageId = webkit_web_view_get_page_id(view);
    if (const char* page = webkit_web_view_get_uri(view)) {
      if (std::optional<Url> pageUrl = Url::parse(page)) loaded.mainDocumentUrl = std::move(*pageUrl);
    }
  }
  decorate(loaded, pageId);
  logDebug("WebEngine: a page asks for %s", loaded.url.absoluteString());
  // The load may end after this function has returned, so the completion owns a reference and
  // drops it once it has answered.
  g_object_ref(request);
  UrlLoadingSystem::shared().load(
      std::move(loaded),
      [this, request](UrlLoadResult result) {
        finish(request, result);
        g_object_unref(request);
      },
      EngineQueue::shared());
}

// An error fails the request only when no response came with it; with both, the response and the
// data received are delivered.
void EngineRequestBroker::finish(WebKitURISchemeRequest* request, const UrlLoadResult& result) {
  if (result.error && !result.response) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, result.error->localizedDescription().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  std::string origin;
  if (SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* value = soup_message_headers_get_one(asked, "Origin")) origin = value;
  }
  // g_bytes_new copies the data, so the caller may move or destroy the result while the engine
  // still reads the stream.
  GBytes* body = g_bytes_new(result.data.data(), result.data.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(result.data.size()));
  g_object_unref(stream);
  // Without a response, or with a status of 0, the engine is told 200; a 404 stays 404.
  const int status = result.response && result.response->statusCode ? result.response->statusCode : 200;
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  if (result.response && !result.response->mimeType.empty()) {
    webkit_uri_scheme_response_set_content_type(response, result.response->mimeType.c_str());
  }
  // The response takes ownership of the headers, so they are not freed here.
  webkit_uri_scheme_response_set_http_headers(response, responseHeaders(result, origin));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace plat::web
