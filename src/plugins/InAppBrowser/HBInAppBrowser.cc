/*
 * Each action arrives from the page as a command. open checks the URL, picks a target and answers,
 * while the browser screen it may create reports back through the navigation delegate methods.
 * Page loads there become events on the callback saved by the latest open. Injected code answers
 * by pointing a hidden frame at a private URL, which shouldStartLoadWithRequest catches and
 * handleReturn matches against the outstanding ids. The saved callback, the screen, the frame
 * flag, the outstanding ids and the saved status bar style are shared state, and browserExit
 * resets them together, so a later open starts afresh.
 */
#include "plugins/InAppBrowser/HBInAppBrowser.h"

#include <utility>

#include "bridge/HBBridgeHost.h"
#include "bridge/HBCommandDelegate.h"
#include "bridge/HBJSONSerializing.h"
#include "bridge/HBScreenOrientationDelegate.h"
#include "bridge/HBSystemVersion.h"
#include "bridge/HBUserAgentUtil.h"
#include "platform/foundation/json/json.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/text/text.h"
#include "platform/net/urlloading/http_cookie_storage.h"
#include "platform/web/web_view.h"
#include "plugins/InAppBrowser/HBInAppBrowserNavigationController.h"

namespace {

// A command carrying this text as its callback id is treated like one with no id: the injection
// runs but nothing is registered and no answer is expected.
constexpr const char* kInvalidCallbackId = "INVALID";
// Compared without regard to case in open, so "JavaScript:" is refused as well.
constexpr const char* kJavascriptScheme = "javascript";

// Adds the hidden frame whose address carries answers back.
constexpr const char* kIframeBridgeScript =
    "(function(d){var e = _hbIframeBridge = d.createElement('iframe');e.style.display='none';"
    "d.body.appendChild(e);})(document)";

// Each wrapper is formatted once with the callback id; its "%%@" becomes the
// "%@" that the source fills.
constexpr const char* kScriptCodeWrapper =
    "_hbIframeBridge.src='bridge-iab://%@/'+encodeURIComponent(JSON.stringify([eval(%%@)]));";
// The return address here has no path after the id, unlike the script code wrapper. handleReturn
// turns that missing path into an empty array, which tells the page that loading has finished.
constexpr const char* kScriptFileWrapper =
    "(function(d) { var c = d.createElement('script'); c.src = %%@; c.onload = function() { "
    "_hbIframeBridge.src='bridge-iab://%@'; }; d.body.appendChild(c); })(document)";
// Has a single "%@" rather than "%%@", because it skips the pass that fills in the callback id and
// is formatted just once, with the source. The other wrappers without a callback follow the same
// rule.
constexpr const char* kScriptFileWrapperWithoutCallback =
    "(function(d) { var c = d.createElement('script'); c.src = %@; d.body.appendChild(c); })(document)";
constexpr const char* kStyleCodeWrapper =
    "(function(d) { var c = d.createElement('style'); c.innerHTML = %%@; c.onload = function() { "
    "_hbIframeBridge.src='bridge-iab://%@'; }; d.body.appendChild(c); })(document)";
constexpr const char* kStyleCodeWrapperWithoutCallback =
    "(function(d) { var c = d.createElement('style'); c.innerHTML = %@; d.body.appendChild(c); })(document)";
constexpr const char* kStyleFileWrapper =
    "(function(d) { var c = d.createElement('link'); c.rel='stylesheet'; c.type='text/css'; c.href = %%@; "
    "c.onload = function() { _hbIframeBridge.src='bridge-iab://%@'; }; d.body.appendChild(c); })(document)";
constexpr const char* kStyleFileWrapperWithoutCallback =
    "(function(d) { var c = d.createElement('link'); c.rel='stylesheet', c.type='text/css'; c.href = %@; "
    "d.body.appendChild(c); })(document)";

// Fills a format's "%@" markers in turn with `arguments` and turns "%%" into
// "%": the way the wrappers are formatted, first with the callback id (its own
// "%" doubled, so that it survives) and then with the source.
std::string formatObjects(std::string_view format, std::initializer_list<std::string_view> arguments) {
  std::string out;
  auto next = arguments.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      // Tested before "%@", so "%%@" yields a plain "%" and the "@" follows as ordinary text. The
      // marker therefore survives for the next pass instead of using up an argument now.
      if (format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      // Inserted text is not scanned again in this pass, so a "%@" inside the source stays as it
      // is. Once the arguments run out, further markers are copied unchanged.
      if (format[i + 1] == '@' && next != arguments.end()) {
        out += *next++;
        ++i;
        continue;
      }
    }
    // A lone "%", at the end or before some other character, is copied as it stands.
    out += format[i];
  }
  return out;
}

// Prepares text that goes through formatObjects twice: "a%b" becomes "a%%b", is inserted in that
// form by the first pass, and is back to "a%b" after the second.
std::string escapePercent(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// Decides between the two kinds of injection: a missing id counts the same as the "INVALID"
// marker.
bool isUsableCallbackId(const std::optional<std::string>& callbackId) {
  return callbackId && *callbackId != kInvalidCallbackId;
}

// An argument of another type gives the fallback instead of an error, so a page may leave out the
// target or the options.
std::string stringArgument(const HBInvokedUrlCommand& command, size_t index, const std::string& fallback) {
  const plat::Value argument = command.argumentAtIndex(index);
  return argument.isString() ? argument.asString() : fallback;
}

// A frame inside the page has a URL different from its main document's, so its loads do not count.
// A request without a main document URL does not count either.
bool isTopLevel(const plat::UrlRequest& request) {
  return request.mainDocumentUrl && *request.mainDocumentUrl == request.url;
}

// Both cache options keep the cookies of local files.
void clearCookies(bool sessionOnly) {
  plat::HttpCookieStorage& storage = plat::HttpCookieStorage::sharedHTTPCookieStorage();
  for (const plat::HttpCookie& cookie : storage.cookies()) {
    // Checked before the session test, so local file cookies stay in both modes.
    if (cookie.dottedDomain() == HBInAppBrowser::kFileCookieDomain) continue;
    if (sessionOnly && !cookie.isSessionOnly()) continue;
    storage.deleteCookie(cookie);
  }
}

// An absent or unknown option falls through to full screen, and the lower-casing lets "PageSheet"
// and "pagesheet" mean the same.
plat::ModalPresentationStyle presentationStyle(const std::optional<std::string>& option) {
  const std::string style = plat::text::toLower(option.value_or(""));
  if (style == "pagesheet") return plat::ModalPresentationStyle::PageSheet;
  if (style == "formsheet") return plat::ModalPresentationStyle::FormSheet;
  return plat::ModalPresentationStyle::FullScreen;
}

// Handles its option as presentationStyle does, with the vertical cover as the default.
plat::ModalTransitionStyle transitionStyle(const std::optional<std::string>& option) {
  const std::string style = plat::text::toLower(option.value_or(""));
  if (style == "fliphorizontal") return plat::ModalTransitionStyle::FlipHorizontal;
  if (style == "crossdissolve") return plat::ModalTransitionStyle::CrossDissolve;
  return plat::ModalTransitionStyle::CoverVertical;
}

}  // namespace

// These names are the ones the page uses to call the actions. A new action has to be added here
// too, or the page cannot reach it by name.
HBInAppBrowser::HBInAppBrowser(const std::shared_ptr<plat::WebView>& webView) : HBPlugin(webView) {
  addAction("open", &HBInAppBrowser::open);
  addAction("close", &HBInAppBrowser::close);
  addAction("show", &HBInAppBrowser::show);
  addAction("injectScriptCode", &HBInAppBrowser::injectScriptCode);
  addAction("injectScriptFile", &HBInAppBrowser::injectScriptFile);
  addAction("injectStyleCode", &HBInAppBrowser::injectStyleCode);
  addAction("injectStyleFile", &HBInAppBrowser::injectStyleFile);
}

// The screen may still be held elsewhere when the plugin goes, so it is detached first and does
// not report to a destroyed object.
HBInAppBrowser::~HBInAppBrowser() {
  if (inAppBrowserViewController_) inAppBrowserViewController_->setNavigationDelegate({});
}

void HBInAppBrowser::sendResult(const HBPluginResult& result, const std::optional<std::string>& callbackId) {
  if (auto delegate = commandDelegate()) delegate->sendPluginResult(result, callbackId);
}

// Events go to the callback of the latest open, not to that of an injection. Keeping the callback
// leaves it usable for later events; browserExit passes false for the last one.
void HBInAppBrowser::sendEvent(plat::Value event, HBPluginResultStatus status, bool keepCallback) {
  HBPluginResult result(status, std::move(event));
  if (keepCallback) result.setKeepCallback(true);
  sendResult(result, callbackId_);
}

// A setting that is missing, empty or not a string falls back to the default host, as does a
// plugin without a command delegate.
std::string HBInAppBrowser::storeHost() const {
  if (auto delegate = commandDelegate()) {
    const plat::Value host = delegate->settings()[kStoreHostSetting];
    if (host.isString() && !host.asString().empty()) return host.asString();
  }
  return kDefaultStoreHost;
}

// ---- opening ----

void HBInAppBrowser::open(const HBInvokedUrlCommand& command) {
  plat::assertMainThread("HBInAppBrowser::open");
  auto keepAlive = shared_from_this();
  const plat::Value urlArgument = command.argumentAtIndex(0);
  std::string target = stringArgument(command, 1, "_self");
  const std::string options = stringArgument(command, 2, "");
  // From here on, the screen's events go to this call's callback, also when the screen was opened
  // by an earlier call.
  callbackId_ = command.callbackId();

  std::optional<HBPluginResult> answer;
  std::optional<plat::Url> url;
  if (!urlArgument.isString()) {
    answer = HBPluginResult(HBPluginResultStatusError, "incorrect number of arguments");
  } else {
    std::shared_ptr<plat::WebView> mainWebView = webView();
    // The conditional makes a temporary optional, and binding it to a const reference keeps it
    // alive until the end of this block, so base can be used on the next line.
    const std::optional<plat::UrlRequest>& base = mainWebView ? mainWebView->request() : std::nullopt;
    url = base ? plat::Url::parse(urlArgument.asString(), base->url) : plat::Url::parse(urlArgument.asString());
    if (url && url->scheme().empty()) url.reset();  // relative, with nothing to resolve it against
    if (!url) {
      answer = HBPluginResult(HBPluginResultStatusError, "invalid URL");
    } else if (plat::text::equalsIgnoringCase(url->scheme(), kJavascriptScheme)) {
      // Loading one runs its script in whatever page the web view shows: the
      // main page, with the bridge, for "_self". A page passing on a URL it
      // was given (scanned, pushed) must not run what that URL carries.
      plat::log("IAB.open() refused a javascript: URL");
      answer = HBPluginResult(HBPluginResultStatusError, "javascript: URLs are not opened");
      // Clearing the URL skips the opening block below, which would otherwise load it and replace
      // the error with a success.
      url.reset();
    }
  }
  if (url) {
    // Comes before the target is looked at, so a store URL leaves for the system even when the
    // page asked for "_self".
    if (isSystemUrl(*url)) target = "_system";
    // Targets are compared exactly. "_blank", or a misspelt name, lands in the browser screen.
    if (target == "_self") {
      openInHybridWebView(*url, options);
    } else if (target == "_system") {
      openInSystem(*url);
    } else {
      openInInAppBrowser(*url, options);
    }
    answer = HBPluginResult(HBPluginResultStatusOK, plat::Value());
  }
  // The answer is set on each path: a URL that was rejected left an error, and one that was kept
  // left a success. Errors keep the callback open too.
  answer->setKeepCallback(true);
  sendResult(*answer, command.callbackId());
}

// Compares whole host names without regard to case, so a subdomain of the store host does not
// match. A URL without a host is not a system URL.
bool HBInAppBrowser::isSystemUrl(const plat::Url& url) const {
  return url.host() && plat::text::toLower(*url.host()) == plat::text::toLower(storeHost());
}

void HBInAppBrowser::openInHybridWebView(const plat::Url& url, const std::string& options) {
  std::shared_ptr<HBCommandDelegate> delegate = commandDelegate();
  std::shared_ptr<plat::WebView> mainWebView = webView();
  // Only a whitelisted URL may replace the main page. Any other, or a call made when the delegate
  // or main web view is gone, opens in the browser screen instead, with the same options.
  if (delegate && mainWebView && delegate->URLIsWhitelisted(url)) {
    mainWebView->loadRequest(plat::UrlRequest(url));
    return;
  }
  openInInAppBrowser(url, options);
}

void HBInAppBrowser::openInSystem(const plat::Url& url) {
  plat::Application& application = plat::Application::sharedApplication();
  if (application.canOpenURL(url)) {
    application.openURL(url);
    return;
  }
  // When no application takes the URL, it is offered inside this one: observers of the
  // notification receive it as the payload.
  plat::NotificationCenter::defaultCenter().post(HBPluginHandleOpenURLNotification,
                                                 plat::NotificationObject::payload(url));
}

void HBInAppBrowser::openInInAppBrowser(const plat::Url& url, const std::string& options) {
  const HBInAppBrowserOptions browserOptions = HBInAppBrowserOptions::parseOptions(options);
  // Cookies go before the screen navigates, so the first request is already made without them.
  if (browserOptions.clearcache()) clearCookies(false);
  if (browserOptions.clearsessioncache()) clearCookies(true);

  // A screen that is still open is reused: a second open skips creation, applies its options to
  // the existing screen below and navigates it to the new URL.
  if (!inAppBrowserViewController_) {
    std::shared_ptr<HBCommandDelegate> delegate = commandDelegate();
    std::shared_ptr<plat::WebView> browserWebView = browserWebViewFactory_ ? browserWebViewFactory_() : nullptr;
    inAppBrowserViewController_ = HBInAppBrowserViewController::create(
        HBUserAgentUtil::originalUserAgent(), delegate ? delegate->userAgent() : std::string(), browserOptions,
        std::move(browserWebView));
    // shared_from_this yields the base plugin type, so the pointer is cast back to reach the
    // navigation delegate interface. This needs the plugin to be owned by a shared_ptr.
    inAppBrowserViewController_->setNavigationDelegate(
        std::static_pointer_cast<HBInAppBrowser>(shared_from_this()));
    // The cast gives null when the hosting controller does not decide orientations, and the screen
    // is then left without an orientation delegate.
    if (auto orientationDelegate = std::dynamic_pointer_cast<HBScreenOrientationDelegate>(viewController())) {
      inAppBrowserViewController_->setOrientationDelegate(orientationDelegate);
    }
  }
  // The screen may go while its page is told what to do.
  std::shared_ptr<HBInAppBrowserViewController> screen = inAppBrowserViewController_;
  screen->showLocationBar(browserOptions.location());
  screen->showToolBar(browserOptions.toolbar(), browserOptions.toolbarposition());
  if (browserOptions.closebuttoncaption()) screen->setCloseButtonTitle(*browserOptions.closebuttoncaption());

  screen->setModalPresentationStyle(presentationStyle(browserOptions.presentationstyle()));
  screen->setModalTransitionStyle(transitionStyle(browserOptions.transitionstyle()));

  const std::shared_ptr<plat::WebView>& browserWebView = screen->webView();
  if (browserOptions.disallowoverscroll()) {
    // When the web view does not expose its scroll view, the direct subviews are searched for
    // scroll views instead.
    if (std::shared_ptr<plat::ScrollView> scrollView = browserWebView->scrollView()) {
      scrollView->setBounces(false);
    } else {
      for (const std::shared_ptr<plat::View>& subview : browserWebView->view()->subviews()) {
        if (auto scroll = std::dynamic_pointer_cast<plat::ScrollView>(subview)) scroll->setBounces(false);
      }
    }
  }

  // The preferences are set before navigateTo, so they are in place when the new page starts to
  // load.
  plat::WebViewPreferences& preferences = browserWebView->preferences();
  preferences.scalesPageToFit = browserOptions.enableviewportscale();
  preferences.mediaPlaybackRequiresUserAction = browserOptions.mediaplaybackrequiresuseraction();
  preferences.allowsInlineMediaPlayback = browserOptions.allowinlinemediaplayback();
  // These two preferences are touched only from system version 6.0 on.
  if (hb::systemVersionAtLeast("6.0")) {
    preferences.keyboardDisplayRequiresUserAction = browserOptions.keyboarddisplayrequiresuseraction();
    preferences.suppressesIncrementalRendering = browserOptions.suppressesincrementalrendering();
  }

  // Navigation starts even for a hidden screen, so its page loads and sends events in the
  // background until the page calls show.
  screen->navigateTo(url);
  // show ignores its command, so an empty one will do. If a reused screen is already showing, show
  // logs that and returns, and the navigation above still stands.
  if (!browserOptions.hidden()) show(HBInvokedUrlCommand(plat::Value::Array{}, std::nullopt, "", "show"));
}

void HBInAppBrowser::show(const HBInvokedUrlCommand& command) {
  (void)command;
  plat::assertMainThread("HBInAppBrowser::show");
  if (!inAppBrowserViewController_) {
    plat::logLine("Tried to show IAB after it was closed.");
    return;
  }
  // The saved style doubles as the "already shown" flag: any value other than kNoStatusBarStyle
  // means a show has happened and browserExit has not yet run.
  if (previousStatusBarStyle_ != kNoStatusBarStyle) {
    plat::logLine("Tried to show IAB while already shown");
    return;
  }
  // Saved now rather than in the posted task, so a second show in the same turn is refused before
  // it can present the screen twice.
  previousStatusBarStyle_ = static_cast<int64_t>(plat::Application::sharedApplication().statusBarStyle());

  auto navigation = std::make_shared<HBInAppBrowserNavigationController>(inAppBrowserViewController_);
  navigation->setOrientationDelegate(inAppBrowserViewController_);
  navigation->setNavigationBarHidden(true, false);

  std::weak_ptr<HBInAppBrowser> weakSelf = std::static_pointer_cast<HBInAppBrowser>(shared_from_this());
  // Presenting waits for a later turn of the main run loop. The task holds the plugin weakly, so a
  // pending show does not prolong its life, and it owns the navigation controller until it has
  // run.
  plat::RunLoop::main().post([weakSelf, navigation] {
    auto self = weakSelf.lock();
    // A close in the same turn has taken the screen away already.
    if (!self || !self->inAppBrowserViewController_) return;
    if (auto presenter = std::dynamic_pointer_cast<plat::ViewController>(self->viewController())) {
      presenter->presentViewController(navigation, true);
    }
  });
}

void HBInAppBrowser::close(const HBInvokedUrlCommand& command) {
  (void)command;
  plat::assertMainThread("HBInAppBrowser::close");
  if (!inAppBrowserViewController_) {
    plat::logLine("IAB.close() called but it was already closed.");
    return;
  }
  // The screen's close ends in browserExit, which drops it.
  std::shared_ptr<HBInAppBrowserViewController> screen = inAppBrowserViewController_;
  screen->close();
}

// A reset of the main page closes the browser screen as well. With no screen open, close just logs
// and returns.
void HBInAppBrowser::onReset() { close(HBInvokedUrlCommand(plat::Value::Array{}, std::nullopt, "", "close")); }

// ---- injection ----

void HBInAppBrowser::injectScriptCode(const HBInvokedUrlCommand& command) {
  // With no usable callback there is no wrapper, so the source runs directly as script instead of
  // being passed to eval as a string literal.
  injectWithCallback(command, kScriptCodeWrapper, nullptr);
}

void HBInAppBrowser::injectScriptFile(const HBInvokedUrlCommand& command) {
  injectWithCallback(command, kScriptFileWrapper, kScriptFileWrapperWithoutCallback);
}

void HBInAppBrowser::injectStyleCode(const HBInvokedUrlCommand& command) {
  injectWithCallback(command, kStyleCodeWrapper, kStyleCodeWrapperWithoutCallback);
}

void HBInAppBrowser::injectStyleFile(const HBInvokedUrlCommand& command) {
  injectWithCallback(command, kStyleFileWrapper, kStyleFileWrapperWithoutCallback);
}

void HBInAppBrowser::injectWithCallback(const HBInvokedUrlCommand& command, const char* wrapperWithCallback,
                                        const char* wrapperWithout) {
  plat::assertMainThread("HBInAppBrowser::inject");
  // A source that is not a string becomes empty text rather than an error.
  const std::string source = stringArgument(command, 0, "");
  if (!inAppBrowserViewController_) {
    plat::log("IAB.%@() called but the browser is closed.", command.methodName());
    return;
  }
  std::optional<std::string> wrapper;
  if (isUsableCallbackId(command.callbackId())) {
    // Registered first: a script's answer comes back while it runs.
    outstandingInjections_.insert(*command.callbackId());
    wrapper = formatObjects(wrapperWithCallback, {escapePercent(*command.callbackId())});
  } else if (wrapperWithout) {
    // Needs no first pass, since there is no id to fill in.
    wrapper = wrapperWithout;
  }
  injectDeferredObject(source, wrapper);
}

void HBInAppBrowser::injectDeferredObject(const std::string& source, const std::optional<std::string>& wrapper) {
  if (!inAppBrowserViewController_) return;
  std::shared_ptr<plat::WebView> browserWebView = inAppBrowserViewController_->webView();
  // The frame is added once per page, before the first injection, because the wrappers that answer
  // assign to the variable it sets. webViewDidStartLoad clears the flag, since a new document has
  // lost the frame.
  if (!injectedIframeBridge_) {
    injectedIframeBridge_ = true;
    browserWebView->stringByEvaluatingJavaScriptFromString(kIframeBridgeScript);
  }
  if (!wrapper) {
    browserWebView->stringByEvaluatingJavaScriptFromString(source);
    return;
  }
  // The source as a script string literal: its one-element JSON array without the brackets.
  const std::optional<std::string> array = HBJSONString(plat::Value::Array{plat::Value(source)});
  if (!array || array->size() < 2) return;
  // For alert(1) the array text is ["alert(1)"], 12 characters long. Taking 10 from index 1 leaves
  // "alert(1)" with its quotes.
  const std::string literal = array->substr(1, array->size() - 2);
  browserWebView->stringByEvaluatingJavaScriptFromString(formatObjects(*wrapper, {literal}));
}

bool HBInAppBrowser::isValidCallbackId(const std::string& callbackId) {
  // The pattern is compiled at the first check and then kept, as building a regex is costly. If it
  // does not compile, the id is refused.
  if (!callbackIdPattern_) {
    try {
      callbackIdPattern_ = std::regex(kCallbackIdPattern);
    } catch (const std::regex_error&) {
      return false;
    }
  }
  // The pattern's own anchors make the search cover the whole id: "InAppBrowser42" passes, while
  // "InAppBrowser" without digits, or with eleven of them, does not.
  return std::regex_search(callbackId, *callbackIdPattern_);
}

// ---- the browser screen's loads ----

bool HBInAppBrowser::shouldStartLoadWithRequest(plat::WebView& webView, const plat::UrlRequest& request,
                                                plat::WebViewNavigationType navigationType) {
  (void)webView, (void)navigationType;
  if (request.url.scheme() == kReturnScheme) {
    // Never loaded: an answer we wait for is taken, any other swallowed.
    handleReturn(request.url);
    return false;
  }
  // Frames inside the page load without an event. The callback is missing before the first open
  // and after browserExit, and then nothing is sent.
  if (callbackId_ && isTopLevel(request)) {
    sendEvent(plat::Value::dictionary({{"type", "loadstart"}, {"url", request.url.absoluteString()}}),
              HBPluginResultStatusOK, true);
  }
  return true;
}

void HBInAppBrowser::handleReturn(const plat::Url& url) {
  const std::string scriptCallbackId = url.host().value_or("");
  auto outstanding = outstandingInjections_.find(scriptCallbackId);
  // Both tests must pass: the id has to be waiting and has to have the expected form. The lookup
  // comes first, so the pattern is not tried on ids that nobody waits for.
  if (outstanding == outstandingInjections_.end() || !isValidCallbackId(scriptCallbackId)) {
    plat::log("IAB: refused an answer for %@ that no injection waits for", scriptCallbackId);
    return;
  }
  // Erasing through the iterator removes one entry, whereas erasing by value would drop all equal
  // ids. Two injections sharing an id can thus each get an answer, and the same answer cannot be
  // taken twice.
  outstandingInjections_.erase(outstanding);

  const std::string path = url.path();
  std::optional<HBPluginResult> result;
  // A path of "/" or nothing carries no value. "/[42]" has five characters, and dropping the slash
  // leaves "[42]" to be parsed.
  if (path.size() >= 2) {
    const std::optional<plat::Value> value = plat::json::read(path.substr(1));
    if (value && value->isArray()) {
      result = HBPluginResult(HBPluginResultStatusOK, *value);
    } else {
      // Reached when the text is not JSON and also when it is JSON but not an array, since the
      // wrapper puts the script's value into one.
      result = HBPluginResult(HBPluginResultStatusJSONError, plat::Value());
    }
  } else {
    result = HBPluginResult(HBPluginResultStatusOK, plat::Value::array());
  }
  // Goes to the injection's own callback and is not marked as kept, because an injection gets one
  // answer.
  sendResult(*result, scriptCallbackId);
}

void HBInAppBrowser::webViewDidStartLoad(plat::WebView& webView) {
  (void)webView;
  // Each new page gets a new return frame; the old page's answers cannot come.
  injectedIframeBridge_ = false;
  outstandingInjections_.clear();
}

void HBInAppBrowser::webViewDidFinishLoad(plat::WebView& webView) {
  (void)webView;
  // The screen can finish a load when no open call is listening, and there is then nobody to tell.
  if (!callbackId_) return;
  sendEvent(plat::Value::dictionary({{"type", "loadstop"}, {"url", currentUrlText()}}), HBPluginResultStatusOK, true);
}

void HBInAppBrowser::didFailLoadWithError(plat::WebView& webView, const plat::Error& error) {
  (void)webView;
  if (!callbackId_) return;
  // Sent with an error status but with the callback kept, so the page can go on receiving events
  // from the same screen after a failed load.
  sendEvent(plat::Value::dictionary({{"type", "loaderror"},
                                     {"url", currentUrlText()},
                                     {"code", plat::Value(error.code)},
                                     {"message", error.localizedDescription()}}),
            HBPluginResultStatusError, true);
}

// Events are built from the screen's current URL, which may be missing, so both the screen and its
// URL are checked before use.
std::string HBInAppBrowser::currentUrlText() const {
  if (!inAppBrowserViewController_ || !inAppBrowserViewController_->currentURL()) return "";
  return inAppBrowserViewController_->currentURL()->absoluteString();
}

void HBInAppBrowser::browserExit() {
  // Dropping the screen and sending the last event may release the plugin's other owners, so this
  // reference keeps it alive until the method ends.
  auto keepAlive = shared_from_this();
  if (callbackId_) {
    // The exit event goes out first, while the callback id is still known, and does not keep the
    // callback. Clearing the id afterwards means a repeated call sends no second exit.
    sendEvent(plat::Value::dictionary({{"type", "exit"}}), HBPluginResultStatusOK, false);
    callbackId_.reset();
  }
  // Detached before it is released, because another owner may keep the screen alive a little
  // longer and its late reports must not arrive here.
  if (inAppBrowserViewController_) inAppBrowserViewController_->setNavigationDelegate({});
  inAppBrowserViewController_.reset();
  outstandingInjections_.clear();
  injectedIframeBridge_ = false;
  // Only a style saved by showing the screen is put back.
  if (hb::systemVersionAtLeast("7.0") && previousStatusBarStyle_ != kNoStatusBarStyle) {
    plat::Application::sharedApplication().setStatusBarStyle(static_cast<plat::StatusBarStyle>(previousStatusBarStyle_));
  }
  // Reset on every system version, not just where the style is restored, because show would
  // otherwise refuse the next screen as already shown.
  previousStatusBarStyle_ = kNoStatusBarStyle;
}
