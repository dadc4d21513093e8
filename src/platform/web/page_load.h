#pragma once
// One load of a page: fetches the document through the URL-loading system
// (or takes the HTML given), builds the document, runs its scripts in order
// (fetching external ones the same way), then moves readyState through
// "interactive" (DOMContentLoaded) to "complete" (load) and tells its client.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value/error.h"
#include "platform/net/urlloading/url_loading_system.h"
#include "platform/web/html_document.h"
#include "platform/web/page.h"

namespace plat::web {

class PageLoad : public std::enable_shared_from_this<PageLoad> {
 public:
  class Client {
   public:
    virtual ~Client() = default;
    virtual void pageLoadDidFinish(PageLoad& load) = 0;
    // Only transport errors fail a load: an HTTP error status is a page too.
    virtual void pageLoadDidFail(PageLoad& load, const Error& error) = 0;
  };

  // `html` set: the document is that text, nothing is fetched.
  PageLoad(std::shared_ptr<Page> page, UrlRequest request, std::optional<std::string> html,
           std::weak_ptr<Client> client);
  PageLoad(const PageLoad&) = delete;
  PageLoad& operator=(const PageLoad&) = delete;

  void start();
  // Stops fetching and never tells the client anything more.
  void cancel();
  bool isCancelled() const { return cancelled_; }

  const std::shared_ptr<Page>& page() const { return page_; }

 private:
  void documentArrived(const UrlLoadResult& result);
  void showDocument(const std::string& html);
  void runScripts();
  void scriptArrived(const Url& url, const UrlLoadResult& result);
  void finish();
  void fail(const Error& error);

  std::shared_ptr<Page> page_;
  UrlRequest request_;
  std::optional<std::string> html_;
  std::weak_ptr<Client> client_;
  bool cancelled_ = false;
  std::shared_ptr<UrlLoadTask> task_;
  std::vector<HtmlScript> scripts_;
  size_t nextScript_ = 0;
};

}  // namespace plat::web
