/*
 * Keeps one entry per absolute URL and answers style sheet and image requests from it without
 * waiting for remote loads. Both accessors go through fetch, which creates the entry and starts
 * the load on the first request; anything but a Loaded entry then reads as missing. An entry
 * leaves the Loading state in settle, called by fetch itself for local URLs and by the completion
 * for remote ones.
 */
#include "platform/web/page_resources.h"

#include <utility>

#include "platform/foundation/log/log.h"
#include "platform/foundation/text/text.h"

namespace plat::web {

PageResources::PageResources(std::function<UrlRequest(const Url&)> makeRequest, std::function<void()> arrived)
    : makeRequest_(std::move(makeRequest)) {
  shared_->arrived = std::move(arrived);
}

PageResources::~PageResources() {
  for (auto& [url, entry] : shared_->entries) {
    if (entry.task) entry.task->cancel();
  }
}

bool PageResources::isLocal(const Url& url) {
  return url.isFileUrl() || text::equalsIgnoringCase(url.scheme(), "data");
}

void PageResources::settle(Entry& entry, const std::string& url, const UrlLoadResult& result) {
  entry.task.reset();
  std::string failure;
  if (result.error) {
    failure = result.error->localizedDescription();
  } else if (result.response && result.response->statusCode >= 400) {
    failure = "HTTP status " + std::to_string(result.response->statusCode);
  }
  if (!failure.empty()) {
    entry.state = Entry::State::Failed;
    log("Web view: cannot load %@: %@", url, failure);
    return;
  }
  entry.state = Entry::State::Loaded;
  entry.data = result.data;
}

PageResources::Entry& PageResources::fetch(const Url& url) {
  threadChecker_.assertOnValidThread("PageResources");
  const std::string& key = url.absoluteString();
  auto found = shared_->entries.find(key);
  // Failed entries are returned too, so a missing resource is not requested again at each drawing.
  if (found != shared_->entries.end()) return found->second;
  // std::map keeps references to its elements valid while others are inserted, so `entry` can be
  // held through the load.
  Entry& entry = shared_->entries[key];
  UrlRequest request = makeRequest_(url);
  if (isLocal(url)) {
    settle(entry, key, UrlLoadingSystem::shared().sendSynchronousRequest(std::move(request)));
    return entry;
  }
  std::weak_ptr<Shared> weakShared = shared_;
  entry.task = UrlLoadingSystem::shared().load(std::move(request), [weakShared, key](UrlLoadResult result) {
    std::shared_ptr<Shared> shared = weakShared.lock();
    if (!shared) return;
    auto loading = shared->entries.find(key);
    if (loading == shared->entries.end() || loading->second.state != Entry::State::Loading) return;
    settle(loading->second, key, result);
    // Runs after a failed load too, and only once the entry is settled, so a drawing started from
    // here sees the final state.
    if (shared->arrived) shared->arrived();
  });
  return entry;
}

std::optional<std::string> PageResources::styleSheet(const Url& url) {
  Entry& entry = fetch(url);
  if (entry.state != Entry::State::Loaded) return std::nullopt;
  return std::string(entry.data.begin(), entry.data.end());
}

std::shared_ptr<Image> PageResources::image(const Url& url) {
  Entry& entry = fetch(url);
  if (entry.state != Entry::State::Loaded) return nullptr;
  if (!entry.decoded) {
    // Set before decoding, so data that is no image is tried and logged only once.
    entry.decoded = true;
    Error error;
    entry.image = Image::imageWithData(entry.data, 1, &error);
    if (!entry.image) log("Web view: cannot show the image %@: %@", url.absoluteString(), error.localizedDescription());
    entry.data.clear();
  }
  return entry.image;
}

}  // namespace plat::web
