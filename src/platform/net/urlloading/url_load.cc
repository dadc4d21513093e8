#include "platform/net/urlloading/url_load.h"

#include "platform/net/urlloading/url_error.h"

namespace plat::detail {

UrlLoad::UrlLoad(UrlRequest request, Deliver deliver, std::shared_ptr<RunLoop> loader)
    : request_(std::move(request)), loader_(std::move(loader)), deliver_(std::move(deliver)) {}

void UrlLoad::run(std::unique_ptr<UrlProtocol> protocol) {
  protocol_ = std::move(protocol);
  keepAlive_ = shared_from_this();
  // A cancel that came first has already queued the teardown that stops it.
  protocol_->startLoading();
}

void UrlLoad::failWith(const Error& error) {
  end(UrlLoadResult{std::nullopt, {}, error});
}

void UrlLoad::cancel() {
  end(UrlLoadResult{std::nullopt, {}, urlError(kUrlErrorCancelled, request_.url)});
}

void UrlLoad::abandon() {
  if (ended_.exchange(true)) return;
  deliver_ = nullptr;
  hold_.release();
}

void UrlLoad::didReceiveResponse(UrlProtocol&, const UrlResponse& response, UrlCacheStoragePolicy) {
  onLoader([response](UrlLoad& load) { load.response_ = response; });
}

void UrlLoad::didLoadData(UrlProtocol&, const Data& data) {
  onLoader([data](UrlLoad& load) { load.data_.insert(load.data_.end(), data.begin(), data.end()); });
}

void UrlLoad::didFinishLoading(UrlProtocol&) {
  onLoader([](UrlLoad& load) { load.complete(std::nullopt); });
}

void UrlLoad::didFailWithError(UrlProtocol&, const Error& error) {
  onLoader([error](UrlLoad& load) { load.complete(error); });
}

void UrlLoad::onLoader(std::function<void(UrlLoad&)> step) {
  if (loader_->isCurrent()) {
    if (!hasEnded()) step(*this);
    return;
  }
  loader_->post([self = shared_from_this(), step = std::move(step)] {
    if (!self->hasEnded()) step(*self);
  });
}

void UrlLoad::complete(std::optional<Error> error) {
  UrlLoadResult result;
  if (error) {
    result.error = std::move(error);
  } else {
    // A protocol that finished without a response still answered something.
    if (!response_) {
      response_.emplace();
      response_->url = request_.url;
      response_->expectedContentLength = static_cast<int64_t>(data_.size());
    }
    result.response = std::move(response_);
    result.data = std::move(data_);
  }
  end(std::move(result));
}

void UrlLoad::end(UrlLoadResult result) {
  if (ended_.exchange(true)) return;
  // Queued before the result goes out, so that whoever sees the result and
  // then queues work on the loader finds the protocol already stopped.
  scheduleTeardown();
  Deliver deliver = std::move(deliver_);
  deliver(std::move(result));
  // Only now: the delivered result is queued where it holds time itself.
  hold_.release();
}

void UrlLoad::scheduleTeardown() {
  loader_->post([self = shared_from_this()] { self->teardown(); });
}

// Posted, so that a protocol is never stopped or destroyed inside its own call.
void UrlLoad::teardown() {
  if (tornDown_) return;
  tornDown_ = true;
  std::unique_ptr<UrlProtocol> protocol = std::move(protocol_);
  if (protocol) protocol->stopLoading();
  protocol.reset();
  keepAlive_.reset();
}

}  // namespace plat::detail
