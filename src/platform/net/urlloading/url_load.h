#pragma once
// Internal to the URL-loading system: one load, from the chosen protocol's
// start to the single delivery of its result.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/virtual_time_hold.h"
#include "platform/net/urlloading/url_loading_system.h"
#include "platform/net/urlloading/url_protocol.h"

namespace plat::detail {

// The client of the load's protocol instance. It gathers the response and
// body on the loader thread and delivers the result exactly once: when the
// protocol finishes or fails, or when the load is cancelled (from any
// thread), whichever comes first. Holds virtual time still until then.
class UrlLoad final : public UrlProtocolClient, public std::enable_shared_from_this<UrlLoad> {
 public:
  using Deliver = std::function<void(UrlLoadResult)>;
  // `deliver` runs once, on the thread that ends the load.
  UrlLoad(UrlRequest request, Deliver deliver, std::shared_ptr<RunLoop> loader);

  const UrlRequest& request() const { return request_; }
  bool hasEnded() const { return ended_.load(); }

  // Loader thread: owns and starts the protocol instance; the load keeps
  // itself alive until the instance has been stopped.
  void run(std::unique_ptr<UrlProtocol> protocol);
  // Loader thread: ends the load with `error` (a protocol threw).
  void failWith(const Error& error);
  // Any thread.
  void cancel();
  // Ends a load that no protocol took, delivering nothing.
  void abandon();

  void didReceiveResponse(UrlProtocol& protocol, const UrlResponse& response, UrlCacheStoragePolicy policy) override;
  void didLoadData(UrlProtocol& protocol, const Data& data) override;
  void didFinishLoading(UrlProtocol& protocol) override;
  void didFailWithError(UrlProtocol& protocol, const Error& error) override;

 private:
  // Runs `step` on the loader thread unless the load has ended by then.
  void onLoader(std::function<void(UrlLoad&)> step);
  void complete(std::optional<Error> error);
  // Delivers `result` and stops the protocol if this call is the one that
  // ends the load; otherwise does nothing.
  void end(UrlLoadResult result);
  void scheduleTeardown();
  void teardown();

  const UrlRequest request_;
  const std::shared_ptr<RunLoop> loader_;
  std::atomic<bool> ended_{false};
  // Used only by the caller that ended the load.
  Deliver deliver_;
  VirtualTimeHold hold_;
  // Loader thread only.
  std::optional<UrlResponse> response_;
  Data data_;
  std::unique_ptr<UrlProtocol> protocol_;
  std::shared_ptr<UrlLoad> keepAlive_;
  bool tornDown_ = false;
};

}  // namespace plat::detail
