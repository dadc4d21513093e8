/*
 * Lets a run loop drive libcurl's multi interface. curl says through onSocket and onTimer which
 * descriptors and which timeout it needs, and these become loop sources and a timer. When one
 * fires, onSocketReady or onTimeout hands control back to curl, and finishDoneTransfers then
 * collects what has ended and runs each callback. transfers_ holds the callbacks of running
 * transfers, so a handle absent from it is no longer reported.
 */
#include "platform/net/urlloading/curl_driver.h"

#include <openssl/crypto.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "platform/foundation/log/log.h"
#include "platform/net/urlloading/url_loading_system.h"

namespace plat::detail {

void initialiseCurlOnce() {
  static std::once_flag once;
  // Threads that arrive together wait in call_once until the first has finished, so none goes on
  // with libcurl half initialised.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void releaseCurlThreadState() { OPENSSL_thread_stop(); }

CurlDriver::CurlDriver(RunLoop& loop) : loop_(loop) {
  initialiseCurlOnce();
  multi_ = curl_multi_init();
  // curl calls plain functions, so the driver travels as the data pointer; its address must stay
  // the same for as long as multi_ exists.
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlDriver::onSocket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlDriver::onTimer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
}

CurlDriver::~CurlDriver() {
  // Handles go first, while sources_ and timer_ still work, because removing one can make curl
  // call onSocket or onTimer. The multi handle is freed last, once no source or timer can lead
  // back to it.
  for (auto& [easy, done] : transfers_) curl_multi_remove_handle(multi_, easy);
  transfers_.clear();
  for (auto& [socket, source] : sources_) source.remove();
  sources_.clear();
  timer_.stop();
  curl_multi_cleanup(multi_);
}

void CurlDriver::add(CURL* easy, Done done) {
  const CURLMcode added = curl_multi_add_handle(multi_, easy);
  if (added == CURLM_OK) {
    // Storing the callback after the add is early enough: curl's request for a first timeout only
    // starts the timer, and completions are read later from the loop.
    transfers_[easy] = std::move(done);
    return;
  }
  // Reported like any other end of a transfer: later, on the loop.
  log("URL loading: could not start a transfer: %s", curl_multi_strerror(added));
  loop_.post([done = std::move(done)] { done(CURLE_FAILED_INIT); });
}

void CurlDriver::remove(CURL* easy) {
  if (transfers_.erase(easy) == 0) return;
  curl_multi_remove_handle(multi_, easy);
}

int CurlDriver::onSocket(CURL*, curl_socket_t socket, int what, void* driverPtr, void*) {
  auto& driver = *static_cast<CurlDriver*>(driverPtr);
  auto existing = driver.sources_.find(socket);
  if (what == CURL_POLL_REMOVE) {
    if (existing != driver.sources_.end()) {
      existing->second.remove();
      driver.sources_.erase(existing);
    }
    return 0;
  }
  unsigned interest = 0;
  if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) interest |= kFdReadable;
  if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) interest |= kFdWritable;
  if (existing != driver.sources_.end()) {
    // curl passes the complete new state of the socket, not a change to it, so the old interest is
    // replaced.
    existing->second.setInterest(interest);
    return 0;
  }
  driver.sources_[socket] = driver.loop_.addFdSource(
      socket, interest, [&driver, socket](unsigned events) { driver.onSocketReady(socket, events); });
  return 0;
}

int CurlDriver::onTimer(CURLM*, long timeoutMs, void* driverPtr) {
  auto& driver = *static_cast<CurlDriver*>(driverPtr);
  // A negative timeout is curl's way of asking for no timer at all.
  if (timeoutMs < 0) {
    driver.timer_.stop();
    return 0;
  }
  // curl must not be re-entered from its own callback: the timer fires later.
  driver.timer_.start(std::chrono::milliseconds(timeoutMs), [&driver] { driver.onTimeout(); });
  return 0;
}

void CurlDriver::onSocketReady(curl_socket_t socket, unsigned events) {
  int mask = 0;
  if (events & kFdReadable) mask |= CURL_CSELECT_IN;
  if (events & kFdWritable) mask |= CURL_CSELECT_OUT;
  if (events & kFdError) mask |= CURL_CSELECT_ERR;
  int running = 0;
  curl_multi_socket_action(multi_, socket, mask, &running);
  finishDoneTransfers();
}

void CurlDriver::onTimeout() {
  int running = 0;
  // This also gets new transfers moving: they have no socket yet, so curl asks for a timeout when
  // a handle is added and starts its work here.
  curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
  finishDoneTransfers();
}

void CurlDriver::finishDoneTransfers() {
  // Collected first: a `done` may add or remove transfers.
  std::vector<std::pair<Done, CURLcode>> finished;
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    // Copied now because the message belongs to curl and is invalid once its handle is removed
    // below.
    const CURLcode result = message->data.result;
    auto it = transfers_.find(easy);
    if (it == transfers_.end()) continue;
    finished.emplace_back(std::move(it->second), result);
    // The entry goes before the callback runs, so a `done` that calls remove() on its own handle
    // finds nothing, and one that adds the handle again gets a fresh entry.
    transfers_.erase(it);
    curl_multi_remove_handle(multi_, easy);
  }
  for (auto& [done, result] : finished) done(result);
}

int64_t urlErrorCodeForCurl(CURLcode code) {
  switch (code) {
    case CURLE_OK: return 0;
    case CURLE_UNSUPPORTED_PROTOCOL: return kUrlErrorUnsupportedUrl;
    case CURLE_URL_MALFORMAT: return kUrlErrorBadUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return kUrlErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT: return kUrlErrorCannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT: return kUrlErrorTimedOut;
    case CURLE_TOO_MANY_REDIRECTS: return kUrlErrorHttpTooManyRedirects;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return kUrlErrorBadServerResponse;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE: return kUrlErrorNetworkConnectionLost;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: return kUrlErrorSecureConnectionFailed;
    // Also the result for a transfer that add() could not start, as its CURLE_FAILED_INIT has no
    // case above.
    default: return kUrlErrorUnknown;
  }
}

}  // namespace plat::detail
