/*
 * Delivers an opened URL to the page as a script, now or at the next page load. Two events have to
 * meet, a URL arriving and the page having loaded, and they may come in either order: url_ holds a
 * URL that is still waiting, and pageLoaded_ remembers the load. Whichever event comes second
 * sends the script and empties url_, so the same URL is not sent again at a later load.
 */
#include "bridge/HBHandleOpenURL.h"

#include <cstdio>

#include "bridge/HBWebViewDelegate.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/text/format.h"
#include "platform/web/web_view.h"

HBHandleOpenURL::HBHandleOpenURL(const std::shared_ptr<plat::WebView>& webView) : HBPlugin(webView) {}

void HBHandleOpenURL::pluginInitialize() {
  pageDidLoadObserver_ = plat::NotificationCenter::defaultCenter().addObserver(
      HBPageDidLoadNotification, plat::bindWeak(this, &HBHandleOpenURL::applicationPageDidLoad));
}

void HBHandleOpenURL::handleOpenURL(const plat::Notification& notification) {
  if (const plat::Url* url = notification.object.valueAs<plat::Url>()) applicationLaunchedWithUrl(*url);
}

void HBHandleOpenURL::applicationLaunchedWithUrl(const plat::Url& url) {
  url_ = url;  // a later URL replaces one still waiting
  if (!pageLoaded_) return;
  processOpenUrl(url, true);
  url_.reset();
}

void HBHandleOpenURL::applicationPageDidLoad() {
  pageLoaded_ = true;
  if (!url_) return;
  // A copy, because the reset on the next line would destroy the value a reference pointed to.
  const plat::Url url = *url_;
  url_.reset();
  processOpenUrl(url, true);
}

void HBHandleOpenURL::processOpenUrl(const plat::Url& url, bool pageLoaded) {
  // Callers that already know the page has loaded pass true and skip the question to the page.
  if (!pageLoaded) {
    const std::string readyState = writeJavascript("document.readyState");
    if (readyState != "loaded" && readyState != "complete") {
      url_ = url;
      return;
    }
  }
  writeJavascript(scriptForOpenedUrl(url));
}

std::string HBHandleOpenURL::scriptForOpenedUrl(const plat::Url& url) {
  return plat::format(
      "document.addEventListener('deviceready',function(){if (typeof handleOpenURL === 'function') { "
      "handleOpenURL(%@);}});",
      javascriptStringLiteral(url.absoluteString()));
}

std::string HBHandleOpenURL::javascriptStringLiteral(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '<': out += "\\u003C"; continue;  // never closes a surrounding script element
      default: break;
    }
    // Line and paragraph separators end a line in older script engines.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // All three bytes of the separator are replaced by one escape: i moves past two of them here
      // and the loop steps past the third.
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
      out += escaped;
      continue;
    }
    // Other bytes, including those of multi-byte UTF-8 characters, pass through unchanged.
    out += static_cast<char>(c);
  }
  out += "\"";
  return out;
}
