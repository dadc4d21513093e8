#pragma once
// The sub-resources a page's drawing needs, style sheets and images, fetched
// by absolute URL through the URL-loading system. Local ones (file and data
// URLs) are read at once, so that the first drawing already has them; others
// arrive later and the owner is told, to draw again. Each is fetched once;
// one that fails is logged once and stays missing. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/url/url.h"
#include "platform/graphics/image.h"
#include "platform/net/urlloading/url_loading_system.h"

namespace plat::web {

class PageResources {
 public:
  // `makeRequest` gives a resource's request (the page's user agent and URL);
  // `arrived` is called on the main queue when a remote resource has come.
  PageResources(std::function<UrlRequest(const Url&)> makeRequest, std::function<void()> arrived);
  // Loads still under way are cancelled; their results are dropped.
  ~PageResources();
  PageResources(const PageResources&) = delete;
  PageResources& operator=(const PageResources&) = delete;

  // nullopt while loading and when it cannot be had.
  std::optional<std::string> styleSheet(const Url& url);
  // Null while loading and when it cannot be had or decoded.
  std::shared_ptr<Image> image(const Url& url);

  // Whether the URL is read at once rather than in the background.
  static bool isLocal(const Url& url);

 private:
  struct Entry {
    enum class State { Loading, Loaded, Failed } state = State::Loading;
    Data data;
    std::shared_ptr<Image> image;
    bool decoded = false;
    std::shared_ptr<UrlLoadTask> task;
  };
  // Shared with the completions of remote loads, which may outlive this object.
  struct Shared {
    std::map<std::string, Entry, std::less<>> entries;
    std::function<void()> arrived;
  };

  Entry& fetch(const Url& url);
  static void settle(Entry& entry, const std::string& url, const UrlLoadResult& result);

  ThreadChecker threadChecker_;
  std::function<UrlRequest(const Url&)> makeRequest_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace plat::web
