#pragma once
// The page's XMLHttpRequests on the native side: each goes through the
// URL-loading system (registered protocols first), asynchronously with its
// completion on the main queue, or synchronously. They die with the page.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/net/urlloading/url_loading_system.h"

namespace plat::web {

// What the page's request object learns of a load.
struct XhrResult {
  bool failed = false;     // a transport error: no response at all
  std::string errorText;   // the error's description when failed
  int status = 0;          // the HTTP status; 0 for other schemes (file, data, ...)
  std::string statusText;  // the reason phrase of a known HTTP status
  std::string headers;     // "Name: value\r\n" per response header
  std::string body;        // the body as text (invalid UTF-8 replaced)

  static XhrResult of(const UrlLoadResult& load);
};

class PageRequests {
 public:
  using Completion = std::function<void(int64_t id, XhrResult result)>;

  PageRequests() = default;
  ~PageRequests() { cancelAll(); }
  PageRequests(const PageRequests&) = delete;
  PageRequests& operator=(const PageRequests&) = delete;

  // `completion` runs on the main queue unless the request was aborted or
  // the page closed first. It must hold what it uses weakly.
  void sendAsync(int64_t id, UrlRequest request, Completion completion);
  // Blocks the main thread until the load ends, as a synchronous request does.
  XhrResult sendSync(UrlRequest request);
  void abort(int64_t id);
  void cancelAll();

 private:
  // Shared with the completions, which may outlive this object.
  std::shared_ptr<std::map<int64_t, std::shared_ptr<UrlLoadTask>>> inFlight_ =
      std::make_shared<std::map<int64_t, std::shared_ptr<UrlLoadTask>>>();
};

}  // namespace plat::web
