#pragma once
// Internal to the URL-loading system: the built-in protocol for "http" and
// "https", one libcurl transfer driven by the loader's run loop.

#include <curl/curl.h>

#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/timer.h"
#include "platform/net/urlloading/curl_driver.h"
#include "platform/net/urlloading/url_protocol.h"

namespace plat::detail {

// Redirects are followed; proxies from the environment are not used. A URL
// without a host, or whose text curl reads as naming another host or port,
// fails as a bad URL without connecting anywhere. The request's
// timeoutInterval is the longest the transfer may go without any progress
// (connecting, or bytes arriving), as the platform times requests.
// While an InMemoryNetwork is installed, connections are made in it.
// GET responses come from and go to the shared URL cache as the request's
// cache policy and the response's Cache-Control allow; cookies come from and
// go to the shared cookie store.
class HttpProtocol final : public UrlProtocol {
 public:
  HttpProtocol(UrlRequest request, UrlProtocolClient& client, CurlDriver& driver, RunLoop& loop);
  ~HttpProtocol() override;

  void startLoading() override;
  void stopLoading() override;

 private:
  static size_t onHeaderLine(char* buffer, size_t size, size_t count, void* self);
  static size_t onBodyBytes(char* buffer, size_t size, size_t count, void* self);
  // False when the URL has no host, or curl would read another host or port from it.
  bool setUrl();
  bool configure();
  // Answers from the shared URL cache when the request's policy lets a
  // stored response stand; false when the network must answer.
  bool answerFromCache();
  void storeInCache(const UrlResponse& response);
  void armIdleTimer(Duration after);
  void onIdleTimer();
  void onTransferDone(CURLcode code);
  UrlResponse makeResponse();
  void fail(int64_t code);
  void stopTransfer();

  CurlDriver& driver_;
  RunLoop& loop_;
  CURL* easy_ = nullptr;
  CURLU* curlUrl_ = nullptr;  // outlives the transfer that uses it
  curl_slist* headerList_ = nullptr;
  curl_slist* connectTo_ = nullptr;  // the host table's routes
  bool running_ = false;
  Duration timeout_;
  MonotonicTime lastActivity_;
  Timer idleTimer_;
  std::string httpVersion_;
  HttpHeaders responseHeaders_;
  Data body_;
};

}  // namespace plat::detail
