/*
 * Runs a WebKitGTK view in an offscreen window and offers it to the host as a WebView. Engine
 * signals arrive in static handlers, which lock a weak pointer to the view, copy what they need
 * and usually post the rest to the main loop, where the delegate is called. A load the host starts
 * asks the delegate first and leaves an approval for the engine's policy question; the page's own
 * navigations are decided in a later step. Pending loads, evaluations and decisions together hold
 * virtual time, and a synchronous evaluation runs the engine's context until an answer, a dialog
 * or a timeout.
 */
#include "platform/web/engine/engine_web_view.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <regex>
#include <string_view>
#include <utility>

#include "platform/device/device_profile.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/net/urlloading/url_loading_system.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/screen.h"
#include "platform/web/channel/engine_channel.h"
#include "platform/web/engine/editing_observer.h"
#include "platform/web/engine/page_scripts.h"
#include "platform/web/engine/viewport_rule.h"
#include "platform/web/engine/request_broker.h"
#include "platform/web/engine/request_provenance.h"
#include "platform/web/engine/script_dialogs.h"
#include "platform/web/engine/virtual_display.h"
#include "platform/web/engine/web_engine.h"

namespace plat {

std::shared_ptr<WebView> WebView::create() { return web::EngineWebView::create(); }

void WebView::prepareEngine() { web::VirtualDisplay::startEarly(); }

// Identifiers start at 1 and rise by one per view. The counter is atomic, so two views made at the
// same time still get different numbers.
WebView::WebView() : identifier_([] {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}()) {}

std::string WebView::defaultUserAgent() {
  return "Mozilla/5.0 (Linux; hybridhost) AppleWebKit/605.1.15 (KHTML, like Gecko) HybridWebView/1.0 Mobile";
}

// The base form knows only the text, so the exception stays nullopt. EngineWebView turns the
// relation round: its string form calls its own evaluateScript, and without that definition the
// two would call each other endlessly.
ScriptEvaluation WebView::evaluateScript(const std::string& script) {
  return ScriptEvaluation{stringByEvaluatingJavaScriptFromString(script), std::nullopt};
}

// The base form is synchronous: the completion, if there is one, has run before this returns.
// EngineWebView replaces it with one that answers from a later step.
void WebView::evaluateJavaScript(const std::string& script, std::function<void(std::string)> completion) {
  std::string answer = stringByEvaluatingJavaScriptFromString(script);
  if (completion) completion(std::move(answer));
}

}  // namespace plat

namespace plat::web {

namespace {

// Where the engine's offscreen window keeps the web view it shows.
constexpr const char* kSignalTargetKey = "hbhost-web-view";

// User default that replaces the built-in user agent; see readUserAgent.
constexpr const char* kUserAgentKey = "UserAgent";
constexpr const char* kFailingUrlStringKey = "NSErrorFailingURLStringKey";

// A reference to a GObject for as long as a posted step holds it.
template <typename T>
class Ref {
 public:
  // Takes a reference of its own and leaves the caller's alone, so the object must not be null.
  // Each copy adds a reference and each destructor drops one. Copying has to work because the
  // steps that capture a Ref are stored in std::function, which accepts copyable callables only.
  explicit Ref(T* object) : object_(object) { g_object_ref(object_); }
  Ref(const Ref& other) : Ref(other.object_) {}
  Ref& operator=(const Ref&) = delete;
  ~Ref() { g_object_unref(object_); }
  T* get() const { return object_; }

 private:
  T* object_;
};

// The page's answer in the text form stringByEvaluatingJavaScriptFromString
// gives: what the script's value converts to in the page, "" for undefined
// and null. The conversion happens in the page, where every value has a text.
std::string answerScript(const std::string& script) {
  // Named, so that the page's exception reports leave the host's scripts out.
  return "(function(s){var r=(0,eval)(s);return r===undefined||r===null?'':String(r);})(" +
         page_scripts::quoted(script + "\n//# sourceURL=" + channel::kHostScriptSource) + ")";
}

// Where the script fails to parse: "SyntaxError: … (line N)"; nullopt when it parses.
std::optional<std::string> syntaxErrorOf(const std::string& script) {
  // A context apart from the page's: the script is parsed here and not run, so the check changes
  // nothing the page can see.
  JSCContext* context = jsc_context_new();
  JSCException* exception = nullptr;
  const JSCCheckSyntaxResult result =
      jsc_context_check_syntax(context, script.data(), static_cast<gssize>(script.size()),
                               JSC_CHECK_SYNTAX_MODE_SCRIPT, nullptr, 1, &exception);
  std::optional<std::string> error;
  // A failed check that brings no exception object also gives nullopt, and the caller then falls
  // back to the place the engine named.
  if (result != JSC_CHECK_SYNTAX_RESULT_SUCCESS && exception) {
    error = std::string(jsc_exception_get_name(exception)) + ": " + jsc_exception_get_message(exception) +
            " (line " + std::to_string(jsc_exception_get_line_number(exception)) + ")";
  }
  if (exception) g_object_unref(exception);
  g_object_unref(context);
  return error;
}

// The exception an evaluated script ended with, as its caller reads it:
// "<message> (line N)" when the script threw it, "<message> (<page
// script>:N)" when a script of the page it called did. The engine says
// "<source>:<line>:<column>: <message>", with the source the host's own
// name (or "undefined") for evaluated code. A script that does not parse fails where the answer
// wrapper evaluates it, at the wrapper's place: its own line comes from
// parsing it here.
std::string evaluatedScriptException(const std::string& script, const std::string& engineMessage) {
  // The lazy first group stops at the first ":line:column: " that fits, and [\s\S] lets the
  // message run over several lines, which a dot would not. "app.js:12:5: Error: x" splits into
  // "app.js", "12" and "Error: x", and comes back as "Error: x (app.js:12)".
  static const std::regex place(R"(^(.*?):([0-9]+):[0-9]+: ([\s\S]*)$)");
  std::smatch parts;
  // A message without a place, such as "the script failed" from evaluateAndWait, goes back
  // unchanged.
  if (!std::regex_match(engineMessage, parts, place)) return engineMessage;
  if (std::optional<std::string> syntaxError = syntaxErrorOf(script)) return *syntaxError;
  const std::string source = parts[1];
  if (source.empty() || source == "undefined" || source == channel::kHostScriptSource) return parts[3].str() + " (line " + parts[2].str() + ")";
  return parts[3].str() + " (" + source + ":" + parts[2].str() + ")";
}

// A value's text, whole: text may hold U+0000.
std::string textOf(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // GLib may give a null pointer for empty bytes, and std::string must not be built from null, so
  // "" stands in with size 0.
  std::string text(data ? data : "", size);
  g_bytes_unref(bytes);
  return text;
}

// A kind without a counterpart becomes Other, which decideNavigation reads as "possibly a frame's"
// and looks into further.
WebViewNavigationType navigationTypeOf(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return WebViewNavigationType::LinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
      return WebViewNavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return WebViewNavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return WebViewNavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return WebViewNavigationType::FormResubmitted;
    default:
      return WebViewNavigationType::Other;
  }
}

// Approvals are stored and compared in this form, so two spellings that the parser writes alike
// count as one address. Text that does not parse is kept as it is and matches only itself.
std::string normalised(const std::string& uri) {
  std::optional<Url> url = Url::parse(uri);
  return url ? url->absoluteString() : uri;
}

// Without a '#', find gives npos and the whole text is kept: "a#b" and "a" both give "a". The
// result points into the argument and must not outlive it.
std::string_view withoutFragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

// Carries over the method and the headers; a header name that comes again replaces the value
// before it. The main document is left for the caller to set, since it depends on whether a frame
// or the page is moving.
UrlRequest requestFrom(WebKitURIRequest* engineRequest, const Url& url) {
  UrlRequest request(url);
  if (const char* method = webkit_uri_request_get_http_method(engineRequest)) request.httpMethod = method;
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(engineRequest)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) request.headers[name] = value;
  }
  return request;
}

// The engine's load errors in the URL-loading system's terms.
Error loadError(const std::string& uri, int domain, int code, const std::string& message) {
  // Any domain or code not matched below keeps this pair, an unknown error in the URL domain.
  int64_t mapped = kUrlErrorUnknown;
  std::string mappedDomain = kUrlErrorDomain;
  // GLib error domains are numbers registered at run time, so they are compared one by one and
  // cannot be switch cases. The domain comes first because the same code means different things in
  // different domains.
  if (domain == static_cast<int>(WEBKIT_NETWORK_ERROR)) {
    switch (code) {
      case WEBKIT_NETWORK_ERROR_CANCELLED:
        mapped = kUrlErrorCancelled;
        break;
      case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST:
        mapped = kUrlErrorFileDoesNotExist;
        break;
      case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
        mapped = kUrlErrorUnsupportedUrl;
        break;
      default:
        break;
    }
  } else if (domain == static_cast<int>(WEBKIT_POLICY_ERROR)) {
    mappedDomain = kWebKitErrorDomain;
    // Other policy codes pass through with their own number, which is why the domain changes along
    // with them.
    mapped = code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE ? kWebKitErrorFrameLoadInterrupted : code;
  } else if (domain == static_cast<int>(G_RESOLVER_ERROR)) {
    mapped = kUrlErrorCannotFindHost;
  } else if (domain == static_cast<int>(G_IO_ERROR)) {
    switch (code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        mapped = kUrlErrorCannotConnectToHost;
        break;
      case G_IO_ERROR_TIMED_OUT:
        mapped = kUrlErrorTimedOut;
        break;
      case G_IO_ERROR_CANCELLED:
        mapped = kUrlErrorCancelled;
        break;
      case G_IO_ERROR_NOT_FOUND:
        mapped = kUrlErrorFileDoesNotExist;
        break;
      case G_IO_ERROR_IS_DIRECTORY:
        mapped = kUrlErrorFileIsDirectory;
        break;
      case G_IO_ERROR_PERMISSION_DENIED:
        mapped = kUrlErrorNoPermissionsToReadFile;
        break;
      case G_IO_ERROR_BROKEN_PIPE:
        mapped = kUrlErrorNetworkConnectionLost;
        break;
      default:
        break;
    }
  }
  Value::Dictionary info;
  info[kFailingUrlStringKey] = uri;
  info[kLocalizedDescriptionKey] = message;
  return Error{mappedDomain, mapped, Value(std::move(info))};
}

}  // namespace

std::shared_ptr<EngineWebView> EngineWebView::create() {
  // setUp calls shared_from_this, which works only once a shared_ptr owns the object, so it cannot
  // run in the constructor. When it fails the view is still handed out: view_ and presenter_ stay
  // null, and the methods test for that before they touch the engine.
  std::shared_ptr<EngineWebView> webView(new EngineWebView());
  if (!webView->setUp()) log("WebView: no engine; pages will not load");
  return webView;
}

bool EngineWebView::setUp() {
  Error error;
  engine_ = WebEngine::shared(&error);
  if (!engine_) return false;
  // The device's appearance as it is now: the user may have changed it.
  engine_->applyAppearance(DeviceProfile::current());

  // Filled before the view is made with it, so that the first document already gets the observer
  // script and the style sheet. The message handler is registered in the same script world as the
  // observer, as the observer could not reach it from another one.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_in_world(content, page_scripts::kObserverHandler,
                                                                       page_scripts::kWorld);
  // Top frame only, because the scroll position and viewport tag reported are the page's and not
  // those of a frame in it. At document start it is in place before the page's own scripts run.
  WebKitUserScript* observer = webkit_user_script_new_for_world(
      page_scripts::observerScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, page_scripts::kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, observer);
  webkit_user_script_unref(observer);
  // A phone's web view draws no scroll bars in its page: the host's scroll
  // view is what scrolls there.
  WebKitUserStyleSheet* noScrollBars =
      webkit_user_style_sheet_new("::-webkit-scrollbar { display: none !important; }",
                                  WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content, noScrollBars);
  webkit_user_style_sheet_unref(noScrollBars);

  // Related to the engine's first view, so that the process's pages share
  // its web process instead of each starting one.
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "related-view", engine_->rootView(), nullptr));
  // The view holds its own reference to the manager by now, so the one from its creation can go.
  g_object_unref(content);
  // A new widget has a floating reference, which the container would otherwise take. Sinking it
  // makes this object an owner, so view_ stays valid past the end of the window, until the
  // destructor drops it.
  g_object_ref_sink(view_);

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // Pages of the application's bundle reach its files, as on the device.
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Compositing here would run on the software GL renderer: it loads a
  // compiler into the web process (about 100 MB more) and slows the first
  // page by a second. Drawn without it, the page looks the same.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_media_playback_requires_user_gesture(settings, preferences().mediaPlaybackRequiresUserAction);
  webkit_settings_set_media_playback_allows_inline(settings, preferences().allowsInlineMediaPlayback);

  window_ = gtk_offscreen_window_new();
  // GTK takes whole sizes, so fractions are cut off: 375.5 becomes 375. The page gets the main
  // screen's size to lay itself out in from the start.
  const Size screen = Screen::mainScreen().bounds().size;
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(screen.width), static_cast<int>(screen.height));
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(window_);

  // GLib hands signal handlers a bare pointer, so they get the address of a weak_ptr on the heap,
  // which stays put as long as this object lives. Locking it gives null once the view is going,
  // and the same address lets the destructor disconnect all handlers by their data.
  signalTarget_ = std::make_shared<std::weak_ptr<EngineWebView>>(std::static_pointer_cast<EngineWebView>(shared_from_this()));
  gpointer target = signalTarget_.get();
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), target);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), target);
  g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), target);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(onScriptDialog), target);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), target);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(onUserMessage), target);
  // Emitted on the main thread, before the new page's requests come.
  g_signal_connect(view_, "notify::page-id", G_CALLBACK(onPageIdChanged), target);
  // The GdkWindow exists only after the window has been shown above. Its invalidate handler takes
  // no user data, so the target is attached to the GdkWindow under a key.
  GdkWindow* windowSurface = gtk_widget_get_window(window_);
  g_object_set_data(G_OBJECT(windowSurface), kSignalTargetKey, target);
  gdk_window_set_invalidate_handler(windowSurface, onWindowInvalidated);
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
  g_signal_connect(manager, (std::string("script-message-received::") + page_scripts::kObserverHandler).c_str(),
                   G_CALLBACK(onObserverMessage), target);

  // The requests of this view's page name it in their provenance.
  static std::once_flag decorating;
  // One decorator serves the whole process: it finds the owner by page id and captures nothing of
  // this view, so only the first view to get here installs it.
  std::call_once(decorating, [engine = engine_] {
    engine->requests().setRequestDecorator(
        [](UrlRequest& request, uint64_t pageId) { EnginePageOwners::shared().decorate(request, pageId); });
  });
  // The notify signal tells of changes only, so the id the view has already is recorded here.
  trackPageId();

  presenter_ = EnginePresenter::create(*this, view_, window_, preferences());
  // Held weakly, so that the observer attached to the engine's view does not keep the presenter
  // alive.
  std::weak_ptr<EnginePresenter> presenter = presenter_;
  // The engine tells on the main thread, in order with the page's requests:
  // a focus that leaves a field is seen before what its click sends.
  observeEditing(view_, [presenter](bool editing) {
    if (auto alive = presenter.lock()) alive->editingChanged(editing);
  });
  applyUserAgent();
  return true;
}

EngineWebView::~EngineWebView() {
  // The order matters. The timer goes first, and the presenter lets go of the engine's view while
  // that still exists. Handlers are disconnected before the load is stopped, because stopping
  // emits signals whose target pointer is about to be freed. The window is destroyed after that,
  // and our reference to the view is dropped last.
  if (briefHoldSource_) g_source_remove(briefHoldSource_);
  if (presenter_) presenter_->detach();
  if (pageId_) EnginePageOwners::shared().remove(pageId_);
  if (engine_) engine_->requests().endStringLoad(identifier());
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, signalTarget_.get());
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), signalTarget_.get());
    webkit_web_view_stop_loading(view_);
  }
  if (window_) {
    if (GdkWindow* windowSurface = gtk_widget_get_window(window_)) {
      // Taken off before the window is destroyed, so that no late invalidation finds the freed
      // target.
      gdk_window_set_invalidate_handler(windowSurface, nullptr);
      g_object_set_data(G_OBJECT(windowSurface), kSignalTargetKey, nullptr);
    }
    gtk_widget_destroy(window_);
  }
  if (view_) g_object_unref(view_);
}

void EngineWebView::onWindowInvalidated(GdkWindow* window, cairo_region_t*) {
  auto* target = static_cast<std::weak_ptr<EngineWebView>*>(g_object_get_data(G_OBJECT(window), kSignalTargetKey));
  auto self = target ? target->lock() : nullptr;
  // The engine's view took a new frame of the page (a change of its document,
  // a caret, an animation), before the toolkit paints the window with it:
  // the host's drawing of the page is out of date.
  if (self && self->presenter_) self->presenter_->pageRepainted();
}

// Paired with pageWorkEnded around a script evaluation: evaluateAndWait ends the work after its
// wait, the asynchronous forms in their callbacks. A new caller has to end each piece of work it
// starts, also when the script fails.
void EngineWebView::pageWorkStarted() {
  if (presenter_) presenter_->frameFreshness().workStarted();
}

void EngineWebView::pageWorkEnded() {
  if (presenter_) presenter_->frameFreshness().workEnded();
}

void EngineWebView::onPageIdChanged(WebKitWebView*, GParamSpec*, gpointer target) {
  if (auto self = static_cast<std::weak_ptr<EngineWebView>*>(target)->lock()) self->trackPageId();
}

void EngineWebView::trackPageId() {
  // An unchanged id needs nothing. Otherwise the old entry goes before the new one is added, so a
  // view owns one page id at a time; 0 stands for none recorded yet.
  const uint64_t pageId = webkit_web_view_get_page_id(view_);
  if (pageId == pageId_) return;
  if (pageId_) EnginePageOwners::shared().remove(pageId_);
  pageId_ = pageId;
  EnginePageOwners::shared().add(pageId_, identifier());
}

void EngineWebView::later(std::function<void(EngineWebView&)> step) {
  // Only a weak pointer travels with the step. If the view is gone when its turn comes, the step
  // is dropped and its captures are released, and with them any Ref. While the step runs, `alive`
  // keeps the view from being destroyed by what the step calls.
  std::weak_ptr<EngineWebView> self = std::static_pointer_cast<EngineWebView>(shared_from_this());
  RunLoop::main().post([self, step = std::move(step)] {
    if (auto alive = self.lock()) step(*alive);
  });
}

// ---- loads ----

void EngineWebView::setDelegate(std::weak_ptr<WebViewDelegate> delegate) {
  threadChecker_.assertOnValidThread("WebView::setDelegate");
  delegate_ = std::move(delegate);
}

bool EngineWebView::askPolicy(const UrlRequest& request, WebViewNavigationType type) {
  // Without a delegate every load may go ahead. The local shared_ptr keeps the delegate alive
  // while it answers.
  std::shared_ptr<WebViewDelegate> delegate = delegate_.lock();
  return !delegate || delegate->shouldStartLoadWithRequest(*this, request, type);
}

void EngineWebView::startApprovedLoad(const std::function<void()>& start, const std::string& uri) {
  // Everything is recorded before start(), since the engine's policy question is matched against
  // the queued approval, and without one the delegate would be asked twice. loadAsked_ keeps
  // ensurePage from putting its empty page over this load, and loadPending_ makes isLoading true
  // at once and holds virtual time until the load finishes or fails.
  loadAsked_ = true;
  approvedLoads_.push_back(normalised(uri));
  applyUserAgent();
  loadPending_ = true;
  holdTimeWhileBusy();
  start();
}

void EngineWebView::loadRequest(const UrlRequest& request) {
  threadChecker_.assertOnValidThread("WebView::loadRequest");
  // The delegate asked below may let go of the last outside reference to this view.
  auto keepAlive = shared_from_this();
  UrlRequest topLevel = request;
  topLevel.mainDocumentUrl = request.url;
  // The delegate is asked before view_ is tested, so it hears of the load even when no engine can
  // carry it out. A refusal leaves request_ as it was.
  if (!askPolicy(topLevel, WebViewNavigationType::Other) || !view_) return;
  request_ = topLevel;
  const std::string uri = request.url.absoluteString();
  // An earlier loadHTMLString may not have committed yet, and its mark must not cover the requests
  // of this load.
  engine_->requests().endStringLoad(identifier());
  // Capturing by reference works because startApprovedLoad calls the lambda before it returns and
  // does not keep it.
  startApprovedLoad(
      [this, &request, &uri] {
        WebKitURIRequest* engineRequest = webkit_uri_request_new(uri.c_str());
        if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(engineRequest)) {
          for (const auto& [name, value] : request.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
        }
        webkit_web_view_load_request(view_, engineRequest);
        g_object_unref(engineRequest);
      },
      uri);
}

void EngineWebView::loadHTMLString(const std::string& html, const std::optional<Url>& baseUrl) {
  threadChecker_.assertOnValidThread("WebView::loadHTMLString");
  auto keepAlive = shared_from_this();
  // value_or evaluates its argument even when a base URL is given, so "about:blank" is parsed on
  // each call.
  const Url url = baseUrl.value_or(*Url::parse("about:blank"));
  UrlRequest topLevel(url);
  topLevel.mainDocumentUrl = url;
  if (!askPolicy(topLevel, WebViewNavigationType::Other) || !view_) return;
  request_ = topLevel;
  const std::string uri = url.absoluteString();
  // The mark lasts until the document commits, a loadRequest takes over or the view is destroyed.
  engine_->requests().beginStringLoad(identifier());
  startApprovedLoad([this, &html, &uri] { webkit_web_view_load_html(view_, html.c_str(), uri.c_str()); }, uri);
}

void EngineWebView::stopLoading() {
  threadChecker_.assertOnValidThread("WebView::stopLoading");
  // No flag changes here: the engine reports the stopped load as a cancelled one through
  // onLoadFailed, and loadFailed clears the flags and tells the delegate.
  if (view_) webkit_web_view_stop_loading(view_);
}

// True from the moment the host asks for a load, before the engine has started it, until the step
// that handles its end has run.
bool EngineWebView::isLoading() const { return loadPending_; }

const std::optional<UrlRequest>& EngineWebView::request() const { return request_; }

bool EngineWebView::canGoBack() const { return view_ && webkit_web_view_can_go_back(view_); }

bool EngineWebView::canGoForward() const { return view_ && webkit_web_view_can_go_forward(view_); }

void EngineWebView::goBack() {
  threadChecker_.assertOnValidThread("WebView::goBack");
  if (!canGoBack()) return;
  // No approval is queued for a step through the history: it reaches decideNavigation as
  // BackForward, and the delegate is asked there. Until the engine starts the load, the brief hold
  // keeps virtual time still.
  expectNavigation();
  webkit_web_view_go_back(view_);
}

void EngineWebView::goForward() {
  threadChecker_.assertOnValidThread("WebView::goForward");
  if (!canGoForward()) return;
  expectNavigation();
  webkit_web_view_go_forward(view_);
}

std::string EngineWebView::readUserAgent() const {
  // An empty setting counts as none.
  std::optional<std::string> configured = UserDefaults::standardUserDefaults()->stringForKey(kUserAgentKey);
  if (configured && !configured->empty()) return *configured;
  return defaultUserAgent();
}

void EngineWebView::applyUserAgent() {
  // Read again for each load the host starts and each navigation of the page itself, so a changed
  // default takes effect from the next one. Until then userAgent() keeps giving the value last
  // applied.
  pageUserAgent_ = readUserAgent();
  if (view_) webkit_settings_set_user_agent(webkit_web_view_get_settings(view_), pageUserAgent_.c_str());
}

std::string EngineWebView::userAgent() const { return pageUserAgent_.empty() ? readUserAgent() : pageUserAgent_; }

// ---- the engine's decisions ----

gboolean EngineWebView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer target) {
  // FALSE leaves responses to the engine's default handling; only navigations and new windows are
  // decided here.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto self = static_cast<std::weak_ptr<EngineWebView>*>(target)->lock();
  // With the view gone nobody can be asked, so the navigation is refused at once.
  if (!self) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // A load started here was asked about already; it may be decided at once,
  // also while a script evaluation waits.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->takeApproval(decision)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Answered later, on the main loop: the engine waits for it.
  self->later([held = Ref<WebKitPolicyDecision>(decision), type](EngineWebView& view) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      view.decideNavigation(held.get());
    } else {
      view.decideNewWindow(held.get());
    }
  });
  // TRUE tells the engine that the decision is being dealt with. The Ref in the posted step keeps
  // the decision object alive until it is answered.
  return TRUE;
}

bool EngineWebView::takeApproval(WebKitPolicyDecision* decision) {
  // Approvals are used in the order the loads were started: only the front one is compared, and a
  // match uses it up. When the page itself later goes to the same address, the delegate is
  // therefore asked again.
  if (approvedLoads_.empty()) return false;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri || approvedLoads_.front() != normalised(uri)) return false;
  approvedLoads_.pop_front();
  return true;
}

// Works out whose navigation this is before the delegate is asked, because the request's main
// document depends on it. What can be told from the address or the kind of navigation is settled
// at once; the rest is put to the page in a message, and the decision waits for the reply.
void EngineWebView::decideNavigation(WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const WebViewNavigationType type = navigationTypeOf(webkit_navigation_action_get_navigation_type(action));
  // The host's own answer to a request a protocol took: the engine may ask
  // again for the navigation it rewrote (when it moves it to another of its
  // processes), which was decided already. Its token names nothing else.
  if (channel::tokenOfLoadUri(uri)) {
    webkit_policy_decision_use(decision);
    return;
  }
  // A user's link, a form, a reload or a step through the history moves the
  // page. Anything else may be a frame's: the page knows its frame elements.
  if (type != WebViewNavigationType::Other) {
    decideNavigationOf(decision, false);
    return;
  }
  // An empty document the page did not ask for by a link is a new frame's
  // first (its element may have a source by the time the page is asked).
  if (uri == "about:blank" || uri == "about:srcdoc") {
    decideNavigationOf(decision, true);
    return;
  }
  // Travels through the C callback as a raw pointer, which a unique_ptr owns again there. The view
  // is held weakly and the decision strongly, so the decision can still be answered when the view
  // has gone.
  struct Question {
    std::weak_ptr<EngineWebView> view;
    Ref<WebKitPolicyDecision> decision;
    std::string uri;
  };
  // Virtual time waits for the page's answer, as it waits for a load.
  ++decisionsPending_;
  holdTimeWhileBusy();
  // The variant is floating and the message made from it takes it over, so it is not released
  // here.
  GVariant* parameters = g_variant_new(channel::kFrameQueryFormat, uri.c_str());
  webkit_web_view_send_message_to_page(
      view_, webkit_user_message_new(channel::kFrameQueryMessage, parameters), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Question> question(static_cast<Question*>(data));
        // Three outcomes: a frame's, the page's own, or nullopt when no reply came or it had
        // another shape. The type is checked first because g_variant_get must not be given a
        // variant that does not fit its format.
        std::optional<bool> frame;
        if (WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
          GVariant* answer = webkit_user_message_get_parameters(reply);
          if (answer && g_variant_is_of_type(answer, G_VARIANT_TYPE(channel::kFrameAnswerFormat))) {
            // GLib writes a gboolean, which is as wide as an int, so a bool must not be passed in
            // its place.
            gboolean isFrame = FALSE;
            g_variant_get(answer, channel::kFrameAnswerFormat, &isFrame);
            frame = isFrame;
          }
          g_object_unref(reply);
        }
        auto view = question->view.lock();
        if (!view) {
          webkit_policy_decision_ignore(question->decision.get());
          return;
        }
        logDebug("WebView: the page says the navigation to %s is %s", question->uri,
                 !frame ? "of unknown kind" : *frame ? "a frame's" : "its own");
        view->later([held = question->decision, frame](EngineWebView& self) {
          // The count falls first, but the hold is looked at again only after deciding. A
          // navigation that was let through has taken its brief hold by then, so virtual time
          // finds no gap between the two.
          --self.decisionsPending_;
          // An unknown answer is treated as the page's own navigation.
          self.decideNavigationOf(held.get(), frame.value_or(false));
          self.holdTimeWhileBusy();
        });
      },
      new Question{std::static_pointer_cast<EngineWebView>(shared_from_this()), Ref<WebKitPolicyDecision>(decision), uri});
}

void EngineWebView::decideNavigationOf(WebKitPolicyDecision* decision, bool frame) {
  auto keepAlive = shared_from_this();
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* engineRequest = webkit_navigation_action_get_request(action);
  std::optional<Url> url = Url::parse(webkit_uri_request_get_uri(engineRequest));
  // An address that does not parse is refused without asking the delegate, which could not be
  // given a URL for it.
  if (!url) {
    webkit_policy_decision_ignore(decision);
    return;
  }
  const WebViewNavigationType type = navigationTypeOf(webkit_navigation_action_get_navigation_type(action));
  UrlRequest request = requestFrom(engineRequest, *url);
  const char* current = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  std::optional<Url> page = current ? Url::parse(current) : std::nullopt;
  // A frame's request names the page around it as its main document, anything else names itself:
  // page A loading B in a frame gives url B with main document A.
  request.mainDocumentUrl = frame && page ? *page : *url;
  // A refusal leaves request_ and the user agent as they were.
  if (!askPolicy(request, type)) {
    webkit_policy_decision_ignore(decision);
    return;
  }
  if (!frame) {
    applyUserAgent();
    request_ = request;
    // A move within the document (a new fragment) loads nothing.
    const std::string_view target = webkit_uri_request_get_uri(engineRequest);
    // From "page.html#a", a link to "page.html#b" stays within the document, so no load start is
    // expected and time is not held for one. A target without a '#' counts as a load even when it
    // is the page's own address.
    const bool sameDocument = current && target.find('#') != std::string_view::npos &&
                              withoutFragment(target) == withoutFragment(current);
    if (!sameDocument) expectNavigation();
  }
  webkit_policy_decision_use(decision);
}

void EngineWebView::decideNewWindow(WebKitPolicyDecision* decision) {
  auto keepAlive = shared_from_this();
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* engineRequest = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(engineRequest);
  // A page has one view here: what would open a window opens in this one.
  webkit_policy_decision_ignore(decision);
  std::optional<Url> url = Url::parse(uri);
  if (!url) return;
  UrlRequest request = requestFrom(engineRequest, *url);
  request.mainDocumentUrl = *url;
  const WebViewNavigationType type = navigationTypeOf(webkit_navigation_action_get_navigation_type(action));
  if (!askPolicy(request, type) || !view_) return;
  request_ = request;
  // Passing on the engine's own request keeps its method and headers. It belongs to the decision,
  // which the calling step keeps alive through its Ref. The approval queued here lets the load
  // through without asking the delegate again.
  startApprovedLoad([this, engineRequest] { webkit_web_view_load_request(view_, engineRequest); }, uri);
}

// ---- load events ----

void EngineWebView::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer target) {
  auto self = static_cast<std::weak_ptr<EngineWebView>*>(target)->lock();
  if (!self) return;
  // What the engine's next events depend on is done here at once; request_ and the delegate's
  // calls follow in the posted step. evaluateAndWait gives empty answers until documentShown_ is
  // set.
  if (event == WEBKIT_LOAD_COMMITTED) {
    self->documentShown_ = true;
    // A string's document has been asked for by now (or needed no asking).
    self->engine_->requests().endStringLoad(self->identifier());
  }
  // Frames from before this point may show what the load replaces.
  if (self->presenter_) self->presenter_->frameFreshness().workDone();
  // The events of ensurePage's empty page stop here, so the delegate hears nothing of them. The
  // flag is cleared right away and not in a step, because ensurePage is waiting on it while only
  // the engine's context runs.
  if (self->blankLoadPending_) {
    if (event == WEBKIT_LOAD_FINISHED) self->blankLoadPending_ = false;
    return;
  }
  // The step holds what it needs; the engine's view may move on meanwhile.
  std::string uri;
  if (const char* current = webkit_web_view_get_uri(self->view_)) uri = current;
  self->later([event, uri](EngineWebView& view) {
    if (event == WEBKIT_LOAD_COMMITTED && !uri.empty()) {
      if (std::optional<Url> url = Url::parse(uri)) {
        // The committed address can differ from the one asked for, after a redirect for example,
        // and a plain request for the new address then takes over. When they agree, request_ stays
        // with its method and headers.
        if (!view.request_ || view.request_->url.absoluteString() != url->absoluteString()) {
          UrlRequest committed(*url);
          committed.mainDocumentUrl = *url;
          view.request_ = committed;
        }
      }
    }
    view.loadChanged(event);
  });
}

void EngineWebView::loadChanged(WebKitLoadEvent event) {
  auto keepAlive = shared_from_this();
  std::shared_ptr<WebViewDelegate> delegate = delegate_.lock();
  // loadPending_ says that a load is under way, loadReported_ that the delegate was told of its
  // start. The delegate hears of an end only when it heard of the start.
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      // The navigation a brief hold was waiting for has begun; from here loadPending_ holds time.
      endBriefHold();
      // A navigation the engine moved to another of its processes starts
      // again there: its start was told already.
      if (loadPending_ && loadReported_) break;
      loadPending_ = true;
      loadReported_ = true;
      holdTimeWhileBusy();
      if (delegate) delegate->webViewDidStartLoad(*this);
      break;
    case WEBKIT_LOAD_COMMITTED:
      if (presenter_) presenter_->pageChanged();
      break;
    case WEBKIT_LOAD_FINISHED:
      finishLoad();
      break;
    default:
      break;
  }
}

void EngineWebView::finishLoad() {
  // The flags are cleared before the delegate is called, because it may start the next load from
  // inside the call, and clearing them afterwards would wipe out that load's state.
  const bool reported = std::exchange(loadReported_, false);
  loadPending_ = false;
  holdTimeWhileBusy();
  if (!reported) return;
  if (auto delegate = delegate_.lock()) delegate->webViewDidFinishLoad(*this);
}

gboolean EngineWebView::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer target) {
  auto self = static_cast<std::weak_ptr<EngineWebView>*>(target)->lock();
  if (!self) return TRUE;
  // The address and the error belong to the engine and last only for the signal, so the step takes
  // copies.
  self->later([uri = std::string(uri ? uri : ""), domain = static_cast<int>(error->domain), code = error->code,
               message = std::string(error->message ? error->message : "")](EngineWebView& view) {
    view.loadFailed(uri, domain, code, message);
  });
  // The page stays as it is; the engine shows no error page of its own.
  return TRUE;
}

void EngineWebView::loadFailed(const std::string& uri, int domain, int code, const std::string& message) {
  auto keepAlive = shared_from_this();
  const bool reported = std::exchange(loadReported_, false);
  loadPending_ = false;
  holdTimeWhileBusy();
  // The engine follows a failure with a finished event. Whichever is handled first takes
  // loadReported_, so the delegate gets the failure and not a finish as well.
  if (!reported) return;
  if (auto delegate = delegate_.lock()) delegate->didFailLoadWithError(*this, loadError(uri, domain, code, message));
}

void EngineWebView::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer target) {
  auto self = static_cast<std::weak_ptr<EngineWebView>*>(target)->lock();
  if (!self) return;
  log("WebView: the page's process ended (%s)",
      reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "it crashed");
  self->later([](EngineWebView& view) {
    // A load under way would otherwise have no end for the delegate, so it fails here. loadError
    // does not list this code, so it comes out as the unknown error. A process that ends after its
    // page has loaded leaves just the log line.
    if (view.loadReported_) view.loadFailed(view.request_ ? view.request_->url.absoluteString() : "", static_cast<int>(WEBKIT_NETWORK_ERROR), WEBKIT_NETWORK_ERROR_FAILED, "The page's process ended.");
  });
}

// ---- what the page says ----

void EngineWebView::onObserverMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer target) {
  auto self = static_cast<std::weak_ptr<EngineWebView>*>(target)->lock();
  if (!self) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // The observer sends two kinds of array: one that starts with a string carries the viewport tag,
  // any other is read as four numbers, x, y, width and height.
  if (!jsc_value_is_array(value)) return;
  JSCValue* first = jsc_value_object_get_property_at_index(value, 0);
  const bool viewport = jsc_value_is_string(first);
  // Each property read from the array comes as a new reference and has to be released.
  g_object_unref(first);
  if (viewport) {
    // ['viewport', content or null]: the page's viewport meta tag.
    JSCValue* content = jsc_value_object_get_property_at_index(value, 1);
    std::optional<std::string> tag;
    if (jsc_value_is_string(content)) tag = textOf(content);
    g_object_unref(content);
    self->later([tag = std::move(tag)](EngineWebView& view) { view.applyViewport(tag); });
    return;
  }
  double numbers[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    JSCValue* item = jsc_value_object_get_property_at_index(value, static_cast<guint>(i));
    numbers[i] = jsc_value_to_double(item);
    g_object_unref(item);
  }
  // A lambda cannot take a plain array through an init-capture, so it is copied into a std::array.
  self->later([numbers = std::to_array(numbers)](EngineWebView& view) {
    if (view.presenter_) view.presenter_->pageScrollChanged(numbers[0], numbers[1], numbers[2], numbers[3]);
  });
}

void EngineWebView::applyViewport(const std::optional<std::string>& tag) {
  if (!view_ || !presenter_) return;
  std::optional<std::string_view> content;
  // The view points into `tag`, which outlives its use here. A missing tag stays nullopt and so
  // differs from an empty one.
  if (tag) content = *tag;
  const double zoom = viewportZoom(content, presenter_->viewportWidth());
  // Zoom levels within a millionth count as equal, so a repeated tag does not make the engine lay
  // the page out again. A real change marks the freshness record, as earlier frames show the old
  // zoom. The presenter is told in either case.
  if (std::abs(webkit_web_view_get_zoom_level(view_) - zoom) > 1e-6) {
    webkit_web_view_set_zoom_level(view_, zoom);
    presenter_->frameFreshness().workDone();
  }
  presenter_->setPageZoom(zoom);
}

gboolean EngineWebView::onUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer target) {
  const char* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  // The page id is taken from the view that received the message, not from its contents. The
  // message counts as handled even when it does not parse into a request.
  if (name && std::string(name) == channel::kCarriedRequestMessage) {
    auto self = static_cast<std::weak_ptr<EngineWebView>*>(target)->lock();
    std::optional<channel::RequestQuery> request =
        channel::carriedRequestOf(parameters, webkit_web_view_get_page_id(view));
    if (self && self->engine_ && request) self->engine_->requests().carry(*request);
    return TRUE;
  }
  // The format is checked before g_variant_get reads by it; FALSE leaves any other message to the
  // engine.
  if (!name || std::string(name) != channel::kConsoleMessage || !parameters ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE(channel::kConsoleFormat))) {
    return FALSE;
  }
  const char* level = nullptr;
  const char* text = nullptr;
  g_variant_get(parameters, channel::kConsoleFormat, &level, &text);
  if (std::string(level) == channel::kExceptionLevel) {
    log("JavaScript exception: %s", text);
  } else {
    log("[console.%s] %s", level, text);
  }
  // g_variant_get gave out copies of both strings, so they are freed here.
  g_free(const_cast<char*>(level));
  g_free(const_cast<char*>(text));
  return TRUE;
}

gboolean EngineWebView::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer target) {
  auto self = static_cast<std::weak_ptr<EngineWebView>*>(target)->lock();
  if (!self) return FALSE;
  // The page now waits for its user: a script evaluation waiting for it ends.
  ++self->dialogsOpened_;
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_ALERT) {
    log("[alert] %s", webkit_script_dialog_get_message(dialog));
  }
  // With a reference of its own the dialog can be answered after this handler has returned, and
  // TRUE keeps the engine from showing its own. The page stays stopped until the answer.
  webkit_script_dialog_ref(dialog);
  self->later([dialog](EngineWebView& view) {
    showScriptDialog(dialog);
    (void)view;
  });
  return TRUE;
}

// ---- scripts ----

void EngineWebView::ensurePage() {
  // A script evaluated before any load still needs a document to run in, so an empty page is
  // loaded once. Any earlier load has set loadAsked_, and then nothing is done.
  if (loadAsked_ || !view_) return;
  loadAsked_ = true;
  // Unseen by the delegate: no load was asked for.
  blankLoadPending_ = true;
  // Queued as approved, so the policy question for this page passes without the delegate.
  approvedLoads_.push_back("about:blank");
  webkit_web_view_load_html(view_, "", "about:blank");
  // Runs the engine's context in place until onLoadChanged sees the empty page finish. After a
  // timeout the caller goes on, and documentShown_ decides whether it may evaluate.
  if (!engine_->events().runContextUntil([&] { return !blankLoadPending_; }, kEvaluationTimeout)) {
    log("WebView: the engine did not show an empty page in time");
  }
}

ScriptEvaluation EngineWebView::evaluateAndWait(const std::string& script, const char* world) {
  threadChecker_.assertOnValidThread("WebView evaluation");
  if (!view_) return {};
  ensurePage();
  // Until the first page's document arrives there is none to run in.
  if (!documentShown_) return {};
  struct Outcome {
    bool done = false;
    ScriptEvaluation evaluation;
  };
  // Shared by the wait and the callback: the callback may come after the wait has given up and
  // this function has returned, and must still have somewhere to write.
  auto outcome = std::make_shared<Outcome>();
  ++evaluationsPending_;
  holdTimeWhileBusy();
  pageWorkStarted();
  webkit_web_view_evaluate_javascript(
      view_, script.data(), static_cast<gssize>(script.size()), world, channel::kHostScriptSource, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Outcome>> holder(static_cast<std::shared_ptr<Outcome>*>(data));
        Outcome& outcome = **holder;
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          // Undefined and null leave the text empty. Scripts for the host's world rely on this, as
          // they do not go through answerScript.
          if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) outcome.evaluation.text = textOf(value);
          g_object_unref(value);
        } else {
          outcome.evaluation.exception = error ? error->message : "the script failed";
          if (error) g_error_free(error);
        }
        outcome.done = true;
      },
      new std::shared_ptr<Outcome>(outcome));
  // Handlers that run during the wait may release the last outside reference to this view, whose
  // members are used afterwards.
  auto keepAlive = shared_from_this();
  // Compared with the count during the wait, so a dialog opened since then ends it, while one that
  // was counted earlier does not.
  const int dialogsBefore = dialogsOpened_;
  const bool answered = engine_->events().runContextUntil(
      [&] { return outcome->done || dialogsOpened_ != dialogsBefore; }, kEvaluationTimeout);
  --evaluationsPending_;
  holdTimeWhileBusy();
  pageWorkEnded();
  // The script has not ended: it goes on once the dialog is answered, and its late result lands in
  // an outcome nobody reads. The caller gets an empty answer without an exception.
  if (answered && !outcome->done) return {};  // the page waits for a dialog's answer
  if (!answered) {
    log("WebView: the page did not answer a script within %d s (%s, %s)", static_cast<int>(kEvaluationTimeout.count()),
        webkit_web_view_get_uri(view_) ? webkit_web_view_get_uri(view_) : "no page",
        webkit_web_view_get_is_web_process_responsive(view_) ? "its process responds" : "its process does not respond");
    // A timeout is reported as an exception, so the caller can tell it from a script that answered
    // with nothing.
    return ScriptEvaluation{"", std::string("the page did not answer in time")};
  }
  return outcome->evaluation;
}

std::string EngineWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  return evaluateScript(script).text;
}

ScriptEvaluation EngineWebView::evaluateScript(const std::string& script) {
  // The null world is the page's own, so the script sees the page's globals, unlike those that
  // evaluateInHostWorld runs.
  ScriptEvaluation evaluation = evaluateAndWait(answerScript(script), nullptr);
  if (evaluation.exception) {
    evaluation.exception = evaluatedScriptException(script, *evaluation.exception);
    logDebug("JavaScript exception in an evaluated script: %s", *evaluation.exception);
  }
  return evaluation;
}

void EngineWebView::evaluateJavaScript(const std::string& script, std::function<void(std::string)> completion) {
  threadChecker_.assertOnValidThread("WebView evaluation");
  // Even without a page the completion is posted, not called here, so callers can rely on it
  // running after this function has returned.
  if (!view_) {
    if (completion) later([completion](EngineWebView&) { completion(""); });
    return;
  }
  ensurePage();
  if (!documentShown_) {
    if (completion) later([completion](EngineWebView&) { completion(""); });
    return;
  }
  // The script's text goes along so that the place of an exception can be worked out when the
  // answer comes.
  struct Pending {
    std::weak_ptr<EngineWebView> view;
    std::function<void(std::string)> completion;
    std::string script;
  };
  ++evaluationsPending_;
  holdTimeWhileBusy();
  pageWorkStarted();
  const std::string wrapped = answerScript(script);
  webkit_web_view_evaluate_javascript(
      view_, wrapped.data(), static_cast<gssize>(wrapped.size()), nullptr, channel::kHostScriptSource, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        std::string answer;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
          answer = textOf(value);
          g_object_unref(value);
        } else {
          // The phone's web view says nothing of these: a debug line, its place found only then.
          if (debugLoggingEnabled()) {
            logDebug("JavaScript exception in an evaluated script: %s",
                     evaluatedScriptException(pending->script, error ? error->message : ""));
          }
          if (error) g_error_free(error);
        }
        auto view = pending->view.lock();
        // With the view gone the completion is dropped without being called.
        if (!view) return;
        // The end of the work is noted at once, in step with the engine's frames, but the
        // evaluation count falls only in the step. Virtual time therefore stands still until the
        // completion's turn has come.
        view->pageWorkEnded();
        view->later([completion = std::move(pending->completion), answer](EngineWebView& self) {
          --self.evaluationsPending_;
          self.holdTimeWhileBusy();
          if (completion) completion(answer);
        });
      },
      new Pending{std::static_pointer_cast<EngineWebView>(shared_from_this()), std::move(completion), script});
}

std::string EngineWebView::evaluateInHostWorld(const std::string& script) {
  // Runs as given, without the answerScript wrapper. An exception only reaches the debug log, so
  // the caller sees it as an empty answer.
  ScriptEvaluation evaluation = evaluateAndWait(script, page_scripts::kWorld);
  if (evaluation.exception) logDebug("JavaScript exception in the host's script: %s", *evaluation.exception);
  return evaluation.text;
}

void EngineWebView::evaluateInHostWorldLater(const std::string& script) {
  if (!view_) return;
  // Counts as work on the page for frame freshness but not as a pending evaluation, so virtual
  // time runs on meanwhile. The result is released unread, and errors are dropped.
  pageWorkStarted();
  webkit_web_view_evaluate_javascript(
      view_, script.data(), static_cast<gssize>(script.size()), page_scripts::kWorld, channel::kHostScriptSource,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::weak_ptr<EngineWebView>> view(static_cast<std::weak_ptr<EngineWebView>*>(data));
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
          g_object_unref(value);
        }
        if (auto alive = view->lock()) alive->pageWorkEnded();
      },
      new std::weak_ptr<EngineWebView>(std::static_pointer_cast<EngineWebView>(shared_from_this())));
}

void EngineWebView::waitForFrame() {
  if (!view_ || !documentShown_ || !presenter_) return;
  // Answered once the engine's next rendering of the page (which paints what
  // changed, and sends its frame before this answer) is over. A page that
  // renders no frames (a dialog open) answers nothing: the wait gives up.
  constexpr const char* kAfterNextFrame =
      "return new Promise(function (done) { requestAnimationFrame(function () { setTimeout(done, 0); }); });";
  constexpr std::chrono::milliseconds kFrameWait{100};
  // Shared with the callback, which may still come after the wait below has given up.
  auto answered = std::make_shared<bool>(false);
  webkit_web_view_call_async_javascript_function(
      view_, kAfterNextFrame, -1, nullptr, page_scripts::kWorld, channel::kHostScriptSource, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<bool>> answered(static_cast<std::shared_ptr<bool>*>(data));
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                                    &error)) {
          g_object_unref(value);
          **answered = true;
        }
        if (error) g_error_free(error);
      },
      new std::shared_ptr<bool>(answered));
  auto keepAlive = shared_from_this();
  // A frame that comes first shows it too.
  FrameFreshness& freshness = presenter_->frameFreshness();
  // Only the page's answer proves that a rendering has taken place, so only then is the record
  // marked as caught up. If a current frame came first, the record knows already; after a timeout
  // it stays as it is, and the caller can see that.
  if (engine_->events().runContextUntil([&] { return *answered || freshness.frameIsCurrent(); }, kFrameWait) &&
      *answered) {
    freshness.caughtUp();
  }
}

void EngineWebView::waitForPage(const std::string& condition) {
  if (!view_) return;
  // Real time, so it passes even while virtual time is held. There is no pause between questions:
  // each evaluation runs the engine's context, which lets the page get on. The deadline is looked
  // at between answers only, so one slow answer can carry the wait past it.
  const auto deadline = std::chrono::steady_clock::now() + kEvaluationTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (evaluateInHostWorld(condition) == "true") return;
  }
  log("WebView: the page did not take its input in time");
}

void EngineWebView::settleAfterInput() {
  // Long enough for the engine to turn a touch into its click and the click
  // into a navigation; tests on virtual time never see the gap.
  constexpr guint kInputSettleMs = 60;
  holdTimeBriefly(kInputSettleMs);
}

void EngineWebView::expectNavigation() {
  // Until the engine starts the load (which holds time itself), or gives up.
  constexpr guint kNavigationStartMs = 1000;
  holdTimeBriefly(kNavigationStartMs);
}

void EngineWebView::holdTimeBriefly(unsigned milliseconds) {
  // One hold and one timer serve both callers. A further call restarts the wait with its own
  // length: a 60 ms call replaces a 1000 ms timer still running. The timer is GLib's and runs on
  // real time, since virtual time cannot end its own hold.
  briefHold_ = VirtualTimeHold();
  if (briefHoldSource_) g_source_remove(briefHoldSource_);
  // The destroy notify deletes the weak pointer both after the timer has fired and when
  // g_source_remove takes it away early.
  briefHoldSource_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, milliseconds,
      [](gpointer data) -> gboolean {
        if (auto self = static_cast<std::weak_ptr<EngineWebView>*>(data)->lock()) {
          // The source removes itself on return, so its id is forgotten first; removing it again
          // later could hit another source that has been given the same number.
          self->briefHoldSource_ = 0;
          self->briefHold_.release();
        }
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<EngineWebView>(std::static_pointer_cast<EngineWebView>(shared_from_this())),
      [](gpointer data) { delete static_cast<std::weak_ptr<EngineWebView>*>(data); });
}

void EngineWebView::endBriefHold() {
  // Also called with no timer running, when the id is 0 and there is nothing to remove.
  if (briefHoldSource_) g_source_remove(std::exchange(briefHoldSource_, 0));
  briefHold_.release();
}

void EngineWebView::holdTimeWhileBusy() {
  // To be called after each change to these three values. They share one hold: if a load finishes
  // while one evaluation is pending, the hold stays until that count is back at 0. The isHeld test
  // keeps a held one from being replaced.
  const bool busy = loadPending_ || evaluationsPending_ > 0 || decisionsPending_ > 0;
  if (busy && !busyHold_.isHeld()) busyHold_ = VirtualTimeHold();
  if (!busy) busyHold_.release();
}

// ---- on screen ----

std::shared_ptr<View> EngineWebView::view() { return presenter_ ? presenter_->view() : nullptr; }

// Null when set up found no engine, as for view().
std::shared_ptr<ScrollView> EngineWebView::scrollView() { return presenter_ ? presenter_->scrollView() : nullptr; }

bool EngineWebView::tapElementMatchingSelector(const std::string& selector) {
  threadChecker_.assertOnValidThread("WebView::tapElementMatchingSelector");
  // A tap can run the page's handlers and through them host code that releases this view, so it is
  // kept alive until the presenter returns. Without a presenter the answer is false; the other
  // input methods below work the same way.
  auto keepAlive = shared_from_this();
  return presenter_ && presenter_->tapElementMatchingSelector(selector);
}

bool EngineWebView::tapElementWithText(const std::string& text) {
  threadChecker_.assertOnValidThread("WebView::tapElementWithText");
  auto keepAlive = shared_from_this();
  return presenter_ && presenter_->tapElementWithText(text);
}

bool EngineWebView::typeText(const std::string& text) {
  threadChecker_.assertOnValidThread("WebView::typeText");
  auto keepAlive = shared_from_this();
  return presenter_ && presenter_->typeText(text);
}

bool EngineWebView::endEditing(bool force) {
  threadChecker_.assertOnValidThread("WebView::endEditing");
  (void)force;  // nothing here refuses to give up focus
  auto keepAlive = shared_from_this();
  return presenter_ && presenter_->endEditing();
}

}  // namespace plat::web
