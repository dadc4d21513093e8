#pragma once
// Hands a URL the application was opened with to the page's own handleOpenURL
// function, once, waiting for the page when it has not loaded yet. The host
// registers it itself; config.xml does not name it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/HBPlugin.h"
#include "platform/foundation/url/url.h"

class HBHandleOpenURL : public HBPlugin {
 public:
  explicit HBHandleOpenURL(const std::shared_ptr<plat::WebView>& webView);

  // Starts listening for page loads.
  void pluginInitialize() override;
  // Opened URLs arrive here (HBPluginHandleOpenURLNotification, a plat::Url payload).
  void handleOpenURL(const plat::Notification& notification) override;

  void applicationLaunchedWithUrl(const plat::Url& url);
  void applicationPageDidLoad();
  // Without pageLoaded, asks the page first and keeps the URL for the next
  // page load unless the page is loaded.
  void processOpenUrl(const plat::Url& url, bool pageLoaded);

  const std::optional<plat::Url>& url() const { return url_; }
  bool pageLoaded() const { return pageLoaded_; }

  // The script that calls the page's handleOpenURL with the URL, if the page
  // has the function, once the page's bridge reports ready ("deviceready"; the
  // page side of the bridge also calls a listener added after that, once).
  static std::string scriptForOpenedUrl(const plat::Url& url);
  // The text as a double-quoted script string literal.
  static std::string javascriptStringLiteral(std::string_view text);

 private:
  std::optional<plat::Url> url_;
  bool pageLoaded_ = false;
  plat::ObserverToken pageDidLoadObserver_;
};
