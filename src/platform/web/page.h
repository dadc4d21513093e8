#pragma once
// One page: its script context with the document and window model, the
// native hooks that model calls (console, timers, requests, navigation), the
// steps of its life that the load drives, and the user's input that the web
// view's screen delivers to it. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/url/url.h"
#include "platform/graphics/geometry.h"
#include "platform/net/urlloading/url_request.h"
#include "platform/web/page_host.h"
#include "platform/web/page_requests.h"
#include "platform/web/page_timers.h"
#include "platform/web/script_context.h"

namespace plat::web {

class HtmlDocument;

class Page : public std::enable_shared_from_this<Page> {
 public:
  // An empty page at `url` whose readyState is "loading"; `userAgent` is what
  // navigator.userAgent and the page's requests carry.
  static std::shared_ptr<Page> create(Url url, std::string userAgent, std::weak_ptr<PageHost> host);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  const Url& url() const { return url_; }
  const std::string& userAgent() const { return userAgent_; }

  // Evaluates a script from outside and answers its value as text: strings
  // as they are, numbers and booleans as the script writes them, objects by
  // their toString; "" for undefined, null and a script that throws (the
  // exception is logged).
  std::string evaluateToText(std::string_view script);
  // Runs one of the document's scripts; an exception is logged.
  void runScript(std::string_view code, std::string_view sourceUrl, unsigned firstLine);

  // The load's steps, in order: the response's URL, the document, then (after
  // the scripts) "interactive" with DOMContentLoaded, then "complete" with load.
  void setUrl(const Url& url);
  void showDocument(const HtmlDocument& document);
  void documentParsed();
  void documentLoaded();
  // The load stopped: readyState becomes "complete" without events.
  void stopLoading();
  // Ends the page: its timers and requests stop, its hooks do nothing more.
  void close();

  // A request the page makes for a resource: its user agent and URL go along.
  UrlRequest subresourceRequest(const Url& url) const;

  // The document as HTML for layout. Every element carries its number in
  // this drawing ("data-hb-node"), the focused one "data-hb-focus"; form
  // controls show their current values. The next change is reported again.
  std::string renderDocument();
  // A finger's event ("touchstart", "touchmove", "touchend", "touchcancel")
  // at the drawn element `node` (the body when there is none); touchstart
  // picks the target the touch's later events go to. False when a listener
  // cancelled it. `client` is in the viewport, `pagePoint` in the document.
  bool dispatchTouch(std::string_view type, int64_t node, Point client, Point pagePoint);
  // A tap that was not cancelled: the mouse events, focus moving to the
  // element tapped (or leaving), and the click with its default action.
  void dispatchTap(int64_t node, Point client, Point pagePoint);
  // Typed into the focused text input or text area; false when none has focus.
  bool typeText(std::string_view text);
  // The focused element loses focus; false when none had it.
  bool endEditing();

 private:
  Page(Url url, std::string userAgent, std::weak_ptr<PageHost> host);
  void installModel();
  ScriptValue makeHooks();
  // Calls one of the model's entry points; an exception is logged (and no
  // value answered).
  ScriptValue callModel(const char* entry, const std::vector<ScriptValue>& arguments);
  void updateLocation();
  void logException(const ScriptException& exception) const;
  // An exception of a script the host evaluated: the phone's web view says
  // nothing of those, so it is a debug line only.
  void logHostScriptException(const ScriptException& exception) const;

  // Hooks.
  void navigate(const std::string& text, const std::string& kind);
  void submitForm(const std::string& method, const std::string& action, const std::string& body);
  ScriptValue viewportObject();
  void frameNavigate(const std::string& text);
  ScriptValue sendRequest(const std::vector<ScriptValue>& arguments);
  ScriptValue resultObject(const XhrResult& result);
  void requestCompleted(int64_t id, const XhrResult& result);
  void timerFired(int64_t id);

  std::shared_ptr<PageHost> host() const { return closed_ ? nullptr : host_.lock(); }

  ThreadChecker threadChecker_;
  Url url_;
  const std::string userAgent_;
  std::weak_ptr<PageHost> host_;
  bool closed_ = false;
  // Declared before what holds its values, so that they go first.
  ScriptContext context_;
  ScriptValue model_;
  std::unique_ptr<PageTimers> timers_;
  PageRequests requests_;
};

}  // namespace plat::web
