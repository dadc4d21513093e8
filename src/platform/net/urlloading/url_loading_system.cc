#include "platform/net/urlloading/url_loading_system.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <future>
#include <mutex>
#include <vector>

#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/loop_thread.h"
#include "platform/net/urlloading/builtin_protocols.h"
#include "platform/net/urlloading/curl_driver.h"
#include "platform/net/urlloading/url_error.h"
#include "platform/net/urlloading/url_load.h"

namespace plat {

namespace {

class LoadTaskHandle final : public UrlLoadTask {
 public:
  explicit LoadTaskHandle(std::shared_ptr<detail::UrlLoad> load) : load_(std::move(load)) {}
  void cancel() override { load_->cancel(); }

 private:
  std::shared_ptr<detail::UrlLoad> load_;
};

// Hands a load's result to `completion` on `queue`.
detail::UrlLoad::Deliver deliverOn(DispatchQueue& queue, UrlLoadingSystem::Completion completion) {
  return [queue = queue.shared_from_this(), completion = std::move(completion)](UrlLoadResult result) {
    queue->async([completion, result = std::move(result)]() mutable {
      if (completion) completion(std::move(result));
    });
  };
}

}  // namespace

class UrlLoadingSystem::Impl {
 public:
  Impl()
      : loader_(std::make_unique<LoopThread>("url-loader")),
        loop_(loader_->loopPtr()),
        builtins_(std::make_shared<detail::BuiltinProtocols>(*loop_)) {}

  // Once, at exit: runs what is queued, then ends the loader thread. Loads
  // still under way are dropped with their thread; later ones are cancelled.
  void shutdown() {
    loader_->post([] { detail::releaseCurlThreadState(); });
    loader_.reset();
  }

  void registerClass(std::shared_ptr<UrlProtocolClass> protocolClass) {
    std::lock_guard lock(mutex_);
    std::erase(classes_, protocolClass);
    classes_.push_back(std::move(protocolClass));
  }

  void unregisterClass(const std::shared_ptr<UrlProtocolClass>& protocolClass) {
    std::lock_guard lock(mutex_);
    std::erase(classes_, protocolClass);
  }

  std::shared_ptr<detail::UrlLoad> begin(UrlRequest request, detail::UrlLoad::Deliver deliver) {
    auto load = std::make_shared<detail::UrlLoad>(std::move(request), std::move(deliver), loop_);
    if (!loop_->post([this, load] { start(*load); })) load->cancel();  // the loader has ended
    return load;
  }

  // Starts the load through the registered protocols only (at once on the
  // loader thread, else there); `decided` learns on the loader thread whether
  // one took it, and ends a load none took as it sees fit. A load begun after
  // the loader ended is cancelled, and then told it was not taken.
  using Decided = std::function<void(bool taken, detail::UrlLoad& load)>;
  std::shared_ptr<detail::UrlLoad> beginIfTaken(UrlRequest request, detail::UrlLoad::Deliver deliver,
                                                Decided decided) {
    auto load = std::make_shared<detail::UrlLoad>(std::move(request), std::move(deliver), loop_);
    auto decide = [this, load, decided] { decided(start(*load, Candidates::RegisteredOnly), *load); };
    if (!runOnLoader(decide)) {
      load->cancel();
      decided(false, *load);
    }
    return load;
  }

  const std::shared_ptr<RunLoop>& loop() const { return loop_; }

  bool isLoaderThread() const { return loop_->isCurrent(); }

  // At once on the loader thread, else posted there; false once it has ended.
  bool runOnLoader(const std::function<void()>& work) {
    if (!isLoaderThread()) return loop_->post(work);
    work();
    return true;
  }

 private:
  enum class Candidates { All, RegisteredOnly };

  // Newest registration first, then (for all) the built-in schemes.
  std::vector<std::shared_ptr<UrlProtocolClass>> candidates(Candidates which) {
    std::vector<std::shared_ptr<UrlProtocolClass>> result;
    {
      std::lock_guard lock(mutex_);
      result.assign(classes_.rbegin(), classes_.rend());
    }
    if (which == Candidates::All) result.push_back(builtins_);
    return result;
  }

  // Loader thread. True when a protocol took the load.
  bool start(detail::UrlLoad& load, Candidates which = Candidates::All) {
    if (load.hasEnded()) return false;
    try {
      for (const auto& protocolClass : candidates(which)) {
        if (!protocolClass->canInitWithRequest(load.request())) continue;
        std::unique_ptr<UrlProtocol> protocol =
            protocolClass->create(protocolClass->canonicalRequestForRequest(load.request()), load);
        if (!protocol) continue;
        load.run(std::move(protocol));
        return true;
      }
    } catch (const std::exception& exception) {
      // A protocol's fault must not take the loader thread down with it.
      log("URL loading: protocol failed for %s: %s", load.request().url.absoluteString(), exception.what());
      load.failWith(detail::urlError(kUrlErrorUnknown, load.request().url));
      return true;
    }
    return false;
  }

  std::unique_ptr<LoopThread> loader_;
  const std::shared_ptr<RunLoop> loop_;
  std::shared_ptr<detail::BuiltinProtocols> builtins_;
  std::mutex mutex_;  // registrations come from any thread
  std::vector<std::shared_ptr<UrlProtocolClass>> classes_;
};

UrlLoadingSystem& UrlLoadingSystem::shared() {
  // Leaked on purpose: loads may end while the process exits. Its thread
  // ends in an exit handler, before the static objects that a protocol or a
  // load's completion may use are destroyed.
  static UrlLoadingSystem* system = [] {
    // On this thread rather than the loader's, which ends before the process.
    detail::initialiseCurlOnce();
    auto* created = new UrlLoadingSystem();
    std::atexit([] { UrlLoadingSystem::shared().impl_->shutdown(); });
    return created;
  }();
  return *system;
}

UrlLoadingSystem::UrlLoadingSystem() : impl_(std::make_unique<Impl>()) {}

UrlLoadingSystem::~UrlLoadingSystem() = default;

void UrlLoadingSystem::registerProtocolClass(std::shared_ptr<UrlProtocolClass> protocolClass) {
  if (protocolClass) impl_->registerClass(std::move(protocolClass));
}

void UrlLoadingSystem::unregisterProtocolClass(const std::shared_ptr<UrlProtocolClass>& protocolClass) {
  impl_->unregisterClass(protocolClass);
}

std::shared_ptr<UrlLoadTask> UrlLoadingSystem::load(UrlRequest request, Completion completion,
                                                    DispatchQueue& callbackQueue) {
  auto deliver = deliverOn(callbackQueue, std::move(completion));
  return std::make_shared<LoadTaskHandle>(impl_->begin(std::move(request), std::move(deliver)));
}

UrlLoadResult UrlLoadingSystem::sendSynchronousRequest(UrlRequest request) {
  return sendSynchronousRequest(std::move(request), nullptr);
}

UrlLoadResult UrlLoadingSystem::sendSynchronousRequest(
    UrlRequest request, const std::function<void(std::shared_ptr<UrlLoadTask>)>& started) {
  if (impl_->isLoaderThread()) {
    log("URL loading: a synchronous request on the loader thread would never end: %s",
        request.url.absoluteString());
    return UrlLoadResult{std::nullopt, {}, detail::urlError(kUrlErrorUnknown, request.url)};
  }
  auto promise = std::make_shared<std::promise<UrlLoadResult>>();
  std::future<UrlLoadResult> result = promise->get_future();
  std::shared_ptr<detail::UrlLoad> load =
      impl_->begin(std::move(request), [promise](UrlLoadResult loaded) { promise->set_value(std::move(loaded)); });
  if (started) started(std::make_shared<LoadTaskHandle>(std::move(load)));
  return result.get();
}

std::shared_ptr<UrlLoadTask> UrlLoadingSystem::loadIfProtocolTakes(UrlRequest request, Completion completion,
                                                                   DispatchQueue& callbackQueue) {
  auto deliver = deliverOn(callbackQueue, std::move(completion));
  auto decision = std::make_shared<std::promise<bool>>();
  std::future<bool> taken = decision->get_future();
  std::shared_ptr<detail::UrlLoad> load = impl_->beginIfTaken(
      std::move(request), std::move(deliver), [decision](bool took, detail::UrlLoad&) { decision->set_value(took); });
  if (!taken.get()) {
    // Nobody will deliver: end it quietly so that it stops holding virtual time.
    load->abandon();
    return nullptr;
  }
  return std::make_shared<LoadTaskHandle>(std::move(load));
}

std::shared_ptr<UrlLoadTask> UrlLoadingSystem::loadThroughRegisteredProtocols(UrlRequest request, Completion completion,
                                                                              DispatchQueue& callbackQueue) {
  // A load none takes fails (one that has already ended stays as it ended).
  auto failUntaken = [](bool taken, detail::UrlLoad& load) {
    if (!taken) load.failWith(detail::urlError(kUrlErrorUnsupportedUrl, load.request().url));
  };
  return std::make_shared<LoadTaskHandle>(
      impl_->beginIfTaken(std::move(request), deliverOn(callbackQueue, std::move(completion)), failUntaken));
}

std::shared_ptr<RunLoop> UrlLoadingSystem::loaderLoop() const { return impl_->loop(); }

bool UrlLoadingSystem::isLoaderThread() const { return impl_->isLoaderThread(); }

}  // namespace plat
