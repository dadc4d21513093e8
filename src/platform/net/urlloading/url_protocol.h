#pragma once
// Custom URL protocols: a class-level object that decides which requests it
// takes, and one protocol instance per taken request that answers it through
// its client. Registered with the URL-loading system, they are consulted
// before the built-in schemes, on the loader thread.

#include <memory>

#include "platform/foundation/value/error.h"
#include "platform/net/urlloading/url_request.h"

namespace plat {

class UrlProtocol;

enum class UrlCacheStoragePolicy { Allowed, AllowedInMemoryOnly, NotAllowed };

// Receives what a protocol instance answers: a response, data, then either
// finished or failed. Call it on the loader thread; calls from another thread
// are moved there in order, and calls after the load ended (finished, failed
// or cancelled) are ignored. A second response replaces the first.
class UrlProtocolClient {
 public:
  virtual ~UrlProtocolClient() = default;
  virtual void didReceiveResponse(UrlProtocol& protocol, const UrlResponse& response,
                                  UrlCacheStoragePolicy policy) = 0;
  virtual void didLoadData(UrlProtocol& protocol, const Data& data) = 0;
  virtual void didFinishLoading(UrlProtocol& protocol) = 0;
  virtual void didFailWithError(UrlProtocol& protocol, const Error& error) = 0;
};

class UrlProtocol {
 public:
  UrlProtocol(UrlRequest request, UrlProtocolClient& client) : request_(std::move(request)), client_(client) {}
  virtual ~UrlProtocol() = default;
  UrlProtocol(const UrlProtocol&) = delete;
  UrlProtocol& operator=(const UrlProtocol&) = delete;

  // Answers the request through client(); may do so before returning.
  virtual void startLoading() = 0;
  // Called once when the load ends, whether it finished, failed or was
  // cancelled (then the protocol should stop its work); the instance is
  // destroyed right after. Never called from inside the protocol's own calls
  // to its client.
  virtual void stopLoading() = 0;

  const UrlRequest& request() const { return request_; }
  UrlProtocolClient& client() { return client_; }

 private:
  UrlRequest request_;
  UrlProtocolClient& client_;
};

// The class-level half of a protocol: what the platform registers.
class UrlProtocolClass {
 public:
  virtual ~UrlProtocolClass() = default;
  // Called on the loader thread for every request until one class takes it.
  virtual bool canInitWithRequest(const UrlRequest& request) = 0;
  virtual UrlRequest canonicalRequestForRequest(const UrlRequest& request) { return request; }
  // Makes the instance for a taken request (its canonical form); the client
  // outlives the instance. Null counts as not taking the request.
  virtual std::unique_ptr<UrlProtocol> create(const UrlRequest& request, UrlProtocolClient& client) = 0;
};

}  // namespace plat
