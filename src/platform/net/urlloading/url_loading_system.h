#pragma once
// The URL-loading system: one loader thread that answers requests through the
// registered protocols (newest registration first), then the built-in schemes:
// "file" (local files), "data" (inline data) and "http"/"https" (the network).

#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/runloop/dispatch_queue.h"
#include "platform/foundation/value/error.h"
#include "platform/net/urlloading/url_protocol.h"

namespace plat {

inline constexpr const char* kUrlErrorDomain = "NSURLErrorDomain";
inline constexpr int64_t kUrlErrorCancelled = -999;
inline constexpr int64_t kUrlErrorBadUrl = -1000;
inline constexpr int64_t kUrlErrorTimedOut = -1001;
inline constexpr int64_t kUrlErrorUnsupportedUrl = -1002;
inline constexpr int64_t kUrlErrorCannotFindHost = -1003;
inline constexpr int64_t kUrlErrorCannotConnectToHost = -1004;
inline constexpr int64_t kUrlErrorNetworkConnectionLost = -1005;
inline constexpr int64_t kUrlErrorFileDoesNotExist = -1100;

// What one load ends with: a response and its whole body, or an error.
struct UrlLoadResult {
  std::optional<UrlResponse> response;
  Data data;
  std::optional<Error> error;
};

// A load under way; cancelling it stops the protocol and reports kUrlErrorCancelled.
class UrlLoadTask {
 public:
  virtual ~UrlLoadTask() = default;
  virtual void cancel() = 0;
};

class UrlLoadingSystem {
 public:
  static UrlLoadingSystem& shared();

  void registerProtocolClass(std::shared_ptr<UrlProtocolClass> protocolClass);
  void unregisterProtocolClass(const std::shared_ptr<UrlProtocolClass>& protocolClass);

  using Completion = std::function<void(UrlLoadResult)>;
  // Starts the load on the loader thread; `completion` runs once, as a task of `callbackQueue`.
  std::shared_ptr<UrlLoadTask> load(UrlRequest request, Completion completion,
                                    DispatchQueue& callbackQueue = DispatchQueue::main());
  // Loads and waits. Must not be called on the loader thread.
  UrlLoadResult sendSynchronousRequest(UrlRequest request);
};

}  // namespace plat
