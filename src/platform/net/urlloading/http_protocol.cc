#include "platform/net/urlloading/http_protocol.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/text/text.h"
#include "platform/net/socket/host_table.h"
#include "platform/net/socket/in_memory_network.h"
#include "platform/net/urlloading/content_type.h"
#include "platform/net/urlloading/http_cookie_storage.h"
#include "platform/net/urlloading/url_cache.h"
#include "platform/net/urlloading/url_error.h"
#include "platform/net/urlloading/url_loading_system.h"

namespace plat::detail {

namespace {

constexpr double kDefaultTimeoutSeconds = 60.0;
constexpr long kMaxRedirects = 16;

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Header fields curl must compute itself, or that would let a caller split the request.
bool isSendableHeader(const std::string& name, const std::string& value) {
  if (name.empty() || name.find(':') != std::string::npos || hasLineBreak(name) || hasLineBreak(value)) return false;
  return !text::equalsIgnoringCase(name, "Content-Length");
}

// While an in-memory network is installed, curl's connections go there: the
// socket is one of that network and the address curl is about to connect to
// is replaced by the name standing for it. curl keeps that address in storage
// the size of sockaddr_storage, so a Unix-domain name fits.
curl_socket_t openSocketInMemoryNetwork(void*, curlsocktype, curl_sockaddr* address) {
  InMemoryAddress name;
  if (!inMemoryAddressFor(SOCK_STREAM, &address->addr, static_cast<socklen_t>(address->addrlen), &name) ||
      name.length > sizeof(sockaddr_storage)) {
    return CURL_SOCKET_BAD;  // curl reports that it could not connect
  }
  const int fd = openInMemorySocket(SOCK_STREAM, nullptr);
  if (fd < 0) return CURL_SOCKET_BAD;
  address->family = AF_UNIX;
  address->addrlen = name.length;
  std::memcpy(&address->addr, &name.address, name.length);
  return fd;
}

// Text that curl allocated, freed with curl's own allocator.
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

// Whether curl, reading `url`'s text by rules of its own, finds the host and
// port the URL names.
bool curlFindsHostAndPort(CURLU* parsed, const Url& url) {
  CurlText host;
  if (curl_url_get(parsed, CURLUPART_HOST, &host.text, 0) != CURLUE_OK || !host.text) return false;
  std::string_view found = host.text;
  if (found.size() >= 2 && found.front() == '[' && found.back() == ']') found = found.substr(1, found.size() - 2);
  if (!text::equalsIgnoringCase(found, *url.host())) return false;

  CurlText port;
  const CURLUcode portCode = curl_url_get(parsed, CURLUPART_PORT, &port.text, 0);
  if (portCode == CURLUE_NO_PORT) return !url.port();
  if (portCode != CURLUE_OK || !port.text || !url.port()) return false;
  return std::string_view(port.text) == std::to_string(*url.port());
}

bool isGet(const UrlRequest& request) { return request.httpMethod == "GET" || request.httpMethod.empty(); }

// The Cache-Control directives of a request or response, lower-cased.
std::string cacheControl(const HttpHeaders& headers) {
  auto found = headers.find("Cache-Control");
  return found == headers.end() ? "" : text::toLower(found->second);
}

// How long a stored response may be used without asking the server:
// max-age, else Expires; nothing when neither says.
bool isFresh(const CachedUrlResponse& cached, double now) {
  const std::string control = cacheControl(cached.response.headerFields);
  if (control.find("no-cache") != std::string::npos) return false;
  if (const size_t at = control.find("max-age="); at != std::string::npos) {
    char* end = nullptr;
    const double maxAge = std::strtod(control.c_str() + at + 8, &end);
    return end != control.c_str() + at + 8 && now - cached.storedAt < maxAge;
  }
  if (auto expires = cached.response.headerFields.find("Expires"); expires != cached.response.headerFields.end()) {
    const time_t when = curl_getdate(expires->second.c_str(), nullptr);
    return when != -1 && now < static_cast<double>(when);
  }
  return false;
}

}  // namespace

HttpProtocol::HttpProtocol(UrlRequest request, UrlProtocolClient& client, CurlDriver& driver, RunLoop& loop)
    : UrlProtocol(std::move(request), client),
      driver_(driver),
      loop_(loop),
      timeout_(durationFromSeconds(this->request().timeoutInterval > 0 ? this->request().timeoutInterval
                                                                        : kDefaultTimeoutSeconds)) {}

HttpProtocol::~HttpProtocol() {
  stopTransfer();
  if (easy_) curl_easy_cleanup(easy_);
  if (curlUrl_) curl_url_cleanup(curlUrl_);
  curl_slist_free_all(headerList_);
  curl_slist_free_all(connectTo_);
}

void HttpProtocol::startLoading() {
  if (answerFromCache()) return;
  easy_ = curl_easy_init();
  if (!easy_) return fail(kUrlErrorUnknown);
  if (!setUrl()) return fail(kUrlErrorBadUrl);
  if (!configure()) return fail(kUrlErrorUnknown);
  running_ = true;
  lastActivity_ = loop_.now();
  armIdleTimer(timeout_);
  driver_.add(easy_, [this](CURLcode code) { onTransferDone(code); });
}

void HttpProtocol::stopLoading() { stopTransfer(); }

bool HttpProtocol::answerFromCache() {
  const UrlRequest& req = request();
  if (!isGet(req) || req.cachePolicy == UrlRequestCachePolicy::ReloadIgnoringLocalCacheData) return false;
  std::optional<CachedUrlResponse> cached = UrlCache::sharedURLCache()->cachedResponseForRequest(req);
  if (!cached) return false;
  if (req.cachePolicy != UrlRequestCachePolicy::ReturnCacheDataElseLoad &&
      !isFresh(*cached, Clock::shared()->secondsSince1970())) {
    return false;
  }
  client().didReceiveResponse(*this, cached->response, UrlCacheStoragePolicy::NotAllowed);
  if (!cached->data.empty()) client().didLoadData(*this, cached->data);
  client().didFinishLoading(*this);
  return true;
}

void HttpProtocol::storeInCache(const UrlResponse& response) {
  const UrlRequest& req = request();
  if (!isGet(req) || response.statusCode != 200) return;
  if (cacheControl(req.headers).find("no-store") != std::string::npos ||
      cacheControl(response.headerFields).find("no-store") != std::string::npos) {
    return;
  }
  CachedUrlResponse cached{response, body_, Clock::shared()->secondsSince1970(), UrlCacheStoragePolicy::Allowed};
  UrlCache::sharedURLCache()->storeCachedResponse(cached, req);
}

void HttpProtocol::stopTransfer() {
  idleTimer_.stop();
  if (!running_) return;
  running_ = false;
  driver_.remove(easy_);
}

bool HttpProtocol::setUrl() {
  const Url& url = request().url;
  // A request goes to the host its URL names, the one a whitelist checked, or
  // nowhere: where curl reads the text differently ("http:a%2F@b/", an
  // abbreviated address) it would connect elsewhere.
  if (!url.host() || url.host()->empty()) return false;
  curlUrl_ = curl_url();
  if (!curlUrl_ || curl_url_set(curlUrl_, CURLUPART_URL, url.absoluteString().c_str(), 0) != CURLUE_OK) return false;
  if (!curlFindsHostAndPort(curlUrl_, url)) return false;
  // The transfer takes the handle as checked, rather than reading the text again.
  return curl_easy_setopt(easy_, CURLOPT_CURLU, curlUrl_) == CURLE_OK;
}

bool HttpProtocol::configure() {
  const UrlRequest& req = request();
  const std::string& method = req.httpMethod;
  bool ok = true;
  // Only the web's own schemes, also after a redirect.
  ok = ok && curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok = ok && curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
  // An empty proxy makes curl ignore the proxy variables of the environment.
  ok = ok && curl_easy_setopt(easy_, CURLOPT_PROXY, "") == CURLE_OK;
  ok = ok && curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK;
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HttpProtocol::onHeaderLine);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpProtocol::onBodyBytes);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  if (InMemoryNetwork::isInstalled()) {
    ok = ok && curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &openSocketInMemoryNetwork) == CURLE_OK;
  }
  // Every listed name, so that a redirect to another one is routed too; an
  // empty port keeps the URL's.
  if (std::shared_ptr<const HostTable> table = HostTable::installed()) {
    for (const HostTableEntry& entry : table->entries()) {
      const std::string route =
          entry.host + "::" + entry.address + ":" + (entry.port ? std::to_string(*entry.port) : std::string());
      connectTo_ = curl_slist_append(connectTo_, route.c_str());
    }
    if (connectTo_) ok = ok && curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, connectTo_) == CURLE_OK;
  }
  if (!ok) return false;

  // GET and HEAD carry no body; any other method sends the request's body.
  if (method == "HEAD") {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else if (method == "GET" || method.empty()) {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else {
    if (method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "POST" || !req.body.empty()) {
      // The body lives as long as this protocol, so curl may point at it.
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, req.body.empty() ? "" : reinterpret_cast<const char*>(req.body.data()));
    }
  }

  if (!req.valueForHTTPHeaderField("Cookie")) {
    if (std::optional<std::string> cookies = HttpCookieStorage::sharedHTTPCookieStorage().cookieHeaderForURL(req.url)) {
      headerList_ = curl_slist_append(headerList_, ("Cookie: " + *cookies).c_str());
    }
  }
  bool expectGiven = false;
  for (const auto& [name, value] : req.headers) {
    if (!isSendableHeader(name, value)) {
      log("URL loading: header field \"%s\" not sent", name);
      continue;
    }
    if (text::equalsIgnoringCase(name, "Expect")) expectGiven = true;
    // "Name;" is curl's way of sending a field with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    headerList_ = curl_slist_append(headerList_, line.c_str());
  }
  // Servers that do not speak "100-continue" would otherwise stall a large body.
  if (!expectGiven) headerList_ = curl_slist_append(headerList_, "Expect:");
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
  return true;
}

size_t HttpProtocol::onHeaderLine(char* buffer, size_t size, size_t count, void* selfPtr) {
  auto& self = *static_cast<HttpProtocol*>(selfPtr);
  const size_t length = size * count;
  self.lastActivity_ = self.loop_.now();
  std::string_view line(buffer, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response begins (after a redirect or a "100 Continue"): only the last one counts.
    self.httpVersion_ = std::string(line.substr(0, line.find(' ')));
    self.responseHeaders_.clear();
    self.body_.clear();
    return length;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  std::string name = text::trimWhitespace(line.substr(0, colon));
  std::string value = text::trimWhitespace(line.substr(colon + 1));
  if (name.empty()) return length;
  if (text::equalsIgnoringCase(name, "Set-Cookie")) {
    // Kept as each response of a redirect chain arrives, for the URL that
    // set it; joined with others the dates inside would be unreadable.
    char* current = nullptr;
    curl_easy_getinfo(self.easy_, CURLINFO_EFFECTIVE_URL, &current);
    std::optional<Url> from = current ? Url::parse(current) : std::nullopt;
    HttpCookieStorage::sharedHTTPCookieStorage().setCookiesFromResponseHeaders(
        {value}, from ? *from : self.request().url, self.request().mainDocumentUrl);
  }
  auto [it, inserted] = self.responseHeaders_.emplace(std::move(name), value);
  if (!inserted) it->second += ", " + value;  // repeated fields read as one list
  return length;
}

size_t HttpProtocol::onBodyBytes(char* buffer, size_t size, size_t count, void* selfPtr) {
  auto& self = *static_cast<HttpProtocol*>(selfPtr);
  const size_t length = size * count;
  self.lastActivity_ = self.loop_.now();
  self.body_.insert(self.body_.end(), buffer, buffer + length);
  return length;
}

void HttpProtocol::armIdleTimer(Duration after) {
  idleTimer_.start(after, [this] { onIdleTimer(); });
}

void HttpProtocol::onIdleTimer() {
  if (!running_) return;
  const Duration idle = loop_.now() - lastActivity_;
  if (idle < timeout_) return armIdleTimer(timeout_ - idle);
  stopTransfer();
  fail(kUrlErrorTimedOut);
}

void HttpProtocol::onTransferDone(CURLcode code) {
  running_ = false;
  idleTimer_.stop();
  if (code != CURLE_OK) return fail(urlErrorCodeForCurl(code));
  const UrlResponse response = makeResponse();
  storeInCache(response);
  client().didReceiveResponse(*this, response, UrlCacheStoragePolicy::Allowed);
  if (!body_.empty()) client().didLoadData(*this, body_);
  client().didFinishLoading(*this);
}

UrlResponse HttpProtocol::makeResponse() {
  UrlResponse response;
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  char* effectiveUrl = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effectiveUrl);
  curl_off_t length = -1;
  curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);

  std::optional<Url> finalUrl = effectiveUrl ? Url::parse(effectiveUrl) : std::nullopt;
  response.url = finalUrl ? *finalUrl : request().url;
  response.statusCode = static_cast<int>(status);
  response.httpVersion = httpVersion_;
  response.headerFields = responseHeaders_;
  response.expectedContentLength = length >= 0 ? static_cast<int64_t>(length) : -1;
  if (auto type = responseHeaders_.find("Content-Type"); type != responseHeaders_.end()) {
    ContentType parsed = parseContentType(type->second);
    response.mimeType = parsed.mimeType;
    response.textEncodingName = parsed.charset;
  }
  return response;
}

void HttpProtocol::fail(int64_t code) { client().didFailWithError(*this, urlError(code, request().url)); }

}  // namespace plat::detail
