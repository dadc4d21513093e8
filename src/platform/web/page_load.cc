/*
 * Drives one page load as a chain of callbacks. Given HTML and fetched text meet in showDocument,
 * which stores the parsed scripts and starts the run. An external script suspends that run until
 * scriptArrived resumes it, so scripts keep document order, and finish follows the last one. Calls
 * into the page can end in cancel(), so cancelled_ is tested again after them.
 */
#include "platform/web/page_load.h"

#include <utility>

#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/web/page_url.h"
#include "platform/web/script_context.h"

namespace plat::web {

PageLoad::PageLoad(std::shared_ptr<Page> page, UrlRequest request, std::optional<std::string> html,
                   std::weak_ptr<Client> client)
    : page_(std::move(page)), request_(std::move(request)), html_(std::move(html)), client_(std::move(client)) {}

void PageLoad::start() {
  if (cancelled_) return;
  if (html_) {
    showDocument(*html_);
    return;
  }
  UrlRequest request = request_;
  // A User-Agent already on the request wins over the page's. The changes go into a copy, leaving
  // request_ as given.
  if (!request.valueForHTTPHeaderField("User-Agent")) request.setValue(page_->userAgent(), "User-Agent");
  request.mainDocumentUrl = request.url;
  task_ = UrlLoadingSystem::shared().load(std::move(request), bindWeak(this, &PageLoad::documentArrived),
                                          DispatchQueue::main());
}

// A result that still arrives afterwards finds cancelled_ set and is dropped; a second call does
// nothing.
void PageLoad::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  if (task_) task_->cancel();
  task_.reset();
}

void PageLoad::documentArrived(const UrlLoadResult& result) {
  task_.reset();
  if (cancelled_) return;
  if (result.error || !result.response) {
    // A missing response without an error is reported as kUrlErrorUnknown.
    fail(result.error.value_or(Error{kUrlErrorDomain, kUrlErrorUnknown, {}}));
    return;
  }
  // After redirects the page is where the document came from.
  if (!(result.response->url == page_->url())) page_->setUrl(result.response->url);
  showDocument(textOfData(result.data));
}

void PageLoad::showDocument(const std::string& html) {
  // Keeps this object alive if page code releases its last outside owner during the calls below.
  std::shared_ptr<PageLoad> self = shared_from_this();
  HtmlDocument document = HtmlDocument::parse(html);
  scripts_ = document.scripts();
  page_->showDocument(document);
  if (cancelled_) return;  // a frame's navigation policy started another load
  runScripts();
}

// Runs the scripts from nextScript_ on; returns at an external script, whose
// arrival continues the run.
void PageLoad::runScripts() {
  std::shared_ptr<PageLoad> self = shared_from_this();
  while (!cancelled_ && nextScript_ < scripts_.size()) {
    const HtmlScript& script = scripts_[nextScript_];
    if (!script.src) {
      ++nextScript_;
      page_->runScript(script.text, page_->url().absoluteString(), script.line);
      continue;
    }
    // Relative addresses resolve against the page's present URL, which a redirect may have
    // replaced.
    std::optional<Url> url = resolvePageUrl(*script.src, page_->url());
    if (!url) {
      ++nextScript_;
      log("Failed to load script %@: not a URL", *script.src);
      continue;
    }
    task_ = UrlLoadingSystem::shared().load(page_->subresourceRequest(*url),
                                            bindWeak(this, &PageLoad::scriptArrived, *url), DispatchQueue::main());
    return;
  }
  if (!cancelled_) finish();
}

void PageLoad::scriptArrived(const Url& url, const UrlLoadResult& result) {
  task_.reset();
  if (cancelled_) return;
  // Counted before the outcome is known, so a failed script is logged and skipped, not requested
  // again.
  ++nextScript_;
  if (result.error || !result.response) {
    std::string reason = result.error ? result.error->localizedDescription() : std::string("no response");
    log("Failed to load script %@: %@", url.absoluteString(), reason);
  } else if (result.response->statusCode >= 400) {
    log("Failed to load script %@: HTTP status %d", url.absoluteString(), result.response->statusCode);
  } else {
    page_->runScript(textOfData(result.data), url.absoluteString(), 1);
  }
  runScripts();
}

void PageLoad::finish() {
  std::shared_ptr<PageLoad> self = shared_from_this();
  page_->documentParsed();
  // Listeners run by documentParsed may have cancelled the load; then neither the load stage nor
  // the client call follows.
  if (cancelled_) return;
  page_->documentLoaded();
  if (cancelled_) return;
  if (auto client = client_.lock()) client->pageLoadDidFinish(*this);
}

void PageLoad::fail(const Error& error) {
  std::shared_ptr<PageLoad> self = shared_from_this();
  page_->stopLoading();
  if (auto client = client_.lock()) client->pageLoadDidFail(*this, error);
}

}  // namespace plat::web
