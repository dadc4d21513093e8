#pragma once
// The URL-loading system: one loader thread that answers requests through the
// registered protocols (newest registration first), then the built-in schemes:
// "file" (local files), "data" (inline data) and "http"/"https" (the network).
//
// Everything about a load happens on the loader thread: the protocols are
// asked there, their instances are made, started and stopped there, and their
// client calls are handled there (calls from other threads are moved there;
// calls after the load ended are ignored). The network never blocks it:
// libcurl's multi interface runs inside the loader's run loop, its sockets as
// descriptor sources and its timeout as a timer. A load in flight holds
// virtual time still (see run_loop.h), so a test's virtual clock does not jump
// past a timer while a loopback server is answering.

#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/runloop/dispatch_queue.h"
#include "platform/foundation/value/error.h"
#include "platform/net/urlloading/url_protocol.h"

namespace plat {

inline constexpr const char* kUrlErrorDomain = "NSURLErrorDomain";
inline constexpr int64_t kUrlErrorUnknown = -1;
inline constexpr int64_t kUrlErrorCancelled = -999;
inline constexpr int64_t kUrlErrorBadUrl = -1000;
inline constexpr int64_t kUrlErrorTimedOut = -1001;
inline constexpr int64_t kUrlErrorUnsupportedUrl = -1002;
inline constexpr int64_t kUrlErrorCannotFindHost = -1003;
inline constexpr int64_t kUrlErrorCannotConnectToHost = -1004;
inline constexpr int64_t kUrlErrorNetworkConnectionLost = -1005;
inline constexpr int64_t kUrlErrorHttpTooManyRedirects = -1007;
inline constexpr int64_t kUrlErrorBadServerResponse = -1011;
inline constexpr int64_t kUrlErrorFileDoesNotExist = -1100;
inline constexpr int64_t kUrlErrorFileIsDirectory = -1101;
inline constexpr int64_t kUrlErrorNoPermissionsToReadFile = -1102;
inline constexpr int64_t kUrlErrorSecureConnectionFailed = -1200;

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
  // Any thread. When the load has not ended yet, its completion reports
  // kUrlErrorCancelled; otherwise nothing happens. The completion runs once
  // either way.
  virtual void cancel() = 0;
};

class UrlLoadingSystem {
 public:
  // The process's system; its loader thread starts on first use and ends at
  // exit, before static objects are destroyed. A load begun after that ends
  // at once with kUrlErrorCancelled.
  static UrlLoadingSystem& shared();

  // Any thread. Registering a class again makes it the newest.
  void registerProtocolClass(std::shared_ptr<UrlProtocolClass> protocolClass);
  void unregisterProtocolClass(const std::shared_ptr<UrlProtocolClass>& protocolClass);

  using Completion = std::function<void(UrlLoadResult)>;
  // Starts the load on the loader thread; `completion` runs once, as a task of `callbackQueue`.
  // Dropping the returned task does not cancel the load.
  std::shared_ptr<UrlLoadTask> load(UrlRequest request, Completion completion,
                                    DispatchQueue& callbackQueue = DispatchQueue::main());
  // Loads and waits; the calling thread's loop does not run meanwhile, and
  // the load never needs it. Called on the loader thread (where waiting would
  // never end) it fails at once with kUrlErrorUnknown.
  UrlLoadResult sendSynchronousRequest(UrlRequest request);
  // As above; `started` receives the load's task before the wait begins, so
  // that another thread can cancel the wait (an exit that stops a queue).
  UrlLoadResult sendSynchronousRequest(UrlRequest request,
                                       const std::function<void(std::shared_ptr<UrlLoadTask>)>& started);

  // For a page engine that loads requests itself: asks the registered
  // protocols only (not the built-in schemes), on the loader thread as a load
  // would, and when one takes the request starts its instance there;
  // `completion` then runs once on `callbackQueue`. Another thread waits for
  // the decision alone; on the loader thread the protocols are asked at once.
  // Null when no protocol takes the request: the caller loads it.
  std::shared_ptr<UrlLoadTask> loadIfProtocolTakes(UrlRequest request, Completion completion,
                                                   DispatchQueue& callbackQueue = DispatchQueue::main());

  // For a request that only the host's own protocols may answer (one a page
  // hands to the host instead of sending it): as above, without waiting for
  // the decision; a request no registered protocol takes ends with
  // kUrlErrorUnsupportedUrl.
  std::shared_ptr<UrlLoadTask> loadThroughRegisteredProtocols(UrlRequest request, Completion completion,
                                                              DispatchQueue& callbackQueue = DispatchQueue::main());

  // The loader thread's loop, for a page engine's request broker: listening
  // for its pages' requests there, it asks the protocols without waiting on
  // another thread (a thread woken costs more than the asking).
  std::shared_ptr<RunLoop> loaderLoop() const;

  // True on the loader thread, for protocols that assert where they run.
  bool isLoaderThread() const;

 private:
  class Impl;
  UrlLoadingSystem();
  ~UrlLoadingSystem();

  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
