/*
 * Runs one web page's script side: a page model written in JavaScript holds the document, and Page
 * connects it to the native host, timers and requests. Control passes both ways. Native code
 * enters the model by name through callModel, and the model reaches native code through the hook
 * functions handed to it at start-up. Navigation, scrolling and viewport questions go on to the
 * host, which is held weakly and may be gone. Once the page is closed, timers and requests are
 * cancelled and most entry points do nothing, though a script already running may still finish.
 */
#include "platform/web/page.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "platform/foundation/files/device.h"
#include "platform/foundation/json/json.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/text/text.h"
#include "platform/ui/screen.h"
#include "platform/web/html_document.h"
#include "platform/web/page_model_script.h"
#include "platform/web/page_url.h"

namespace plat::web {

namespace {

constexpr const char* kPageModelSourceUrl = "hybridhost:page-model.js";

std::string preferredLanguage() {
  std::vector<std::string> languages = Device::preferredLanguages();
  return languages.empty() ? std::string("en-US") : languages.front();
}

// Lets hooks read an argument the script left out without checking the count. The result refers
// into the given vector, or to a shared default value, so it must not outlive the call's
// arguments.
const ScriptValue& argumentAt(const std::vector<ScriptValue>& arguments, size_t index) {
  static const ScriptValue missing;
  return index < arguments.size() ? arguments[index] : missing;
}

// Text of a hook's argument; hooks are called by the model with strings, so
// a conversion that throws only means a broken model: answer "".
std::string textArgument(ScriptContext& context, const std::vector<ScriptValue>& arguments, size_t index) {
  const ScriptValue& value = argumentAt(arguments, index);
  if (value.isUndefined() || value.isNull()) return {};
  return context.textOf(value).value_or(std::string());
}

}  // namespace

// Construction takes two steps because the hooks need a weak pointer to the page, and
// weak_from_this gives an empty one until a shared_ptr owns the object. Calling installModel from
// the constructor would leave every hook unable to find its page.
std::shared_ptr<Page> Page::create(Url url, std::string userAgent, std::weak_ptr<PageHost> host) {
  std::shared_ptr<Page> page(new Page(std::move(url), std::move(userAgent), std::move(host)));
  page->installModel();
  return page;
}

Page::Page(Url url, std::string userAgent, std::weak_ptr<PageHost> host)
    : url_(std::move(url)), userAgent_(std::move(userAgent)), host_(std::move(host)) {}

Page::~Page() { close(); }

// Evaluating the model script yields a factory function, and calling that with the hooks yields
// the model. If either step throws, the exception is logged and model_ stays empty; the page then
// still exists, but callModel answers each call with an empty value.
void Page::installModel() {
  // Made before any script runs, since the setTimer and clearTimer hooks use timers_ without a
  // check.
  timers_ = std::make_unique<PageTimers>(bindWeak(this, &Page::timerFired));

  ScriptContext::Outcome factory = context_.evaluate(pageModelScript(), kPageModelSourceUrl);
  if (factory.exception) {
    logException(*factory.exception);
    return;
  }
  ScriptContext::Outcome model = context_.call(factory.value, {makeHooks()});
  if (model.exception) {
    logException(*model.exception);
    return;
  }
  // Must be set before updateLocation and the first buildDocument, as callModel does nothing
  // without a model.
  model_ = std::move(model.value);
  updateLocation();
  // Until its document arrives a page is empty, as about:blank is.
  callModel("buildDocument", {context_.string(HtmlDocument::parse("").nodesJson())});
}

// Builds the object through which the model reaches native code: three plain values, read once
// here, and the hook functions. The hook names are the model's interface, so renaming one means
// changing the model script too.
ScriptValue Page::makeHooks() {
  std::weak_ptr<Page> weakPage = weak_from_this();
  ScriptValue hooks = context_.object();
  hooks.setProperty("userAgent", context_.string(userAgent_));
  hooks.setProperty("language", context_.string(preferredLanguage()));
  hooks.setProperty("devicePixelRatio", context_.number(Screen::mainScreen().scale()));

  // Each hook holds the page weakly (the page owns the hooks through its
  // context) and strongly while it runs, since a hook may end the page. A
  // closed page's hooks do nothing, except logging: a script that navigated
  // away still runs to its end.
  enum class WhenClosed { Ignore, Run };
  auto addHook = [&](const char* name, std::function<ScriptValue(Page&, const std::vector<ScriptValue>&)> body,
                     WhenClosed whenClosed = WhenClosed::Ignore) {
    hooks.setProperty(name, context_.function(name, [weakPage, body = std::move(body),
                                                     whenClosed](const std::vector<ScriptValue>& arguments) {
      std::shared_ptr<Page> page = weakPage.lock();
      if (!page || (page->closed_ && whenClosed == WhenClosed::Ignore)) return ScriptValue();
      return body(*page, arguments);
    }));
  };

  addHook(
      "log",
      [](Page& page, const std::vector<ScriptValue>& arguments) {
        logLine(textArgument(page.context_, arguments, 0));
        return ScriptValue();
      },
      WhenClosed::Run);
  addHook(
      "reportException",
      [](Page& page, const std::vector<ScriptValue>& arguments) {
        ScriptException exception;
        exception.message = textArgument(page.context_, arguments, 0);
        exception.sourceUrl = textArgument(page.context_, arguments, 1);
        double line = argumentAt(arguments, 2).toNumber();
        // Converting NaN, an infinity or a negative number to unsigned is undefined, so such a
        // line number, like a missing one, becomes 0.
        exception.line = std::isfinite(line) && line > 0 ? static_cast<unsigned>(line) : 0;
        page.logException(exception);
        return ScriptValue();
      },
      WhenClosed::Run);
  addHook("setTimer", [](Page& page, const std::vector<ScriptValue>& arguments) {
    double milliseconds = argumentAt(arguments, 0).toNumber();
    // A delay that is missing, negative or not a number fires as soon as possible. Script delays
    // are in milliseconds, so 250 becomes 0.25 seconds.
    if (!std::isfinite(milliseconds) || milliseconds < 0) milliseconds = 0;
    int64_t id = page.timers_->add(durationFromSeconds(milliseconds / 1000.0), argumentAt(arguments, 1).toBoolean());
    // The id goes to the script as a double, which is exact up to 2 to the power of 53; timerFired
    // hands it back the same way.
    return page.context_.number(static_cast<double>(id));
  });
  addHook("clearTimer", [](Page& page, const std::vector<ScriptValue>& arguments) {
    page.timers_->cancel(static_cast<int64_t>(argumentAt(arguments, 0).toNumber()));
    return ScriptValue();
  });
  addHook("resolveUrl", [](Page& page, const std::vector<ScriptValue>& arguments) {
    std::optional<Url> resolved = resolvePageUrl(textArgument(page.context_, arguments, 0), page.url_);
    // The script gets null for an address that cannot be resolved, so it can tell that from a
    // resolved one.
    return resolved ? page.context_.string(resolved->absoluteString()) : page.context_.null();
  });
  addHook("navigate", [](Page& page, const std::vector<ScriptValue>& arguments) {
    page.navigate(textArgument(page.context_, arguments, 0), textArgument(page.context_, arguments, 1));
    return ScriptValue();
  });
  addHook("frameNavigate", [](Page& page, const std::vector<ScriptValue>& arguments) {
    page.frameNavigate(textArgument(page.context_, arguments, 0));
    return ScriptValue();
  });
  addHook("send", [](Page& page, const std::vector<ScriptValue>& arguments) { return page.sendRequest(arguments); });
  addHook("abort", [](Page& page, const std::vector<ScriptValue>& arguments) {
    page.requests_.abort(static_cast<int64_t>(argumentAt(arguments, 0).toNumber()));
    return ScriptValue();
  });
  addHook("submit", [](Page& page, const std::vector<ScriptValue>& arguments) {
    page.submitForm(textArgument(page.context_, arguments, 0), textArgument(page.context_, arguments, 1),
                    textArgument(page.context_, arguments, 2));
    return ScriptValue();
  });
  addHook("documentChanged", [](Page& page, const std::vector<ScriptValue>&) {
    // The host is looked up at each call, as it may have gone away while the page lives on; the
    // change is then dropped.
    if (auto host = page.host()) host->pageDocumentChanged(page);
    return ScriptValue();
  });
  addHook("editingChanged", [](Page& page, const std::vector<ScriptValue>& arguments) {
    if (auto host = page.host()) {
      host->pageEditingChanged(page, argumentAt(arguments, 0).toBoolean(), argumentAt(arguments, 1).toBoolean());
    }
    return ScriptValue();
  });
  addHook("viewport", [](Page& page, const std::vector<ScriptValue>&) { return page.viewportObject(); });
  addHook("scrollTo", [](Page& page, const std::vector<ScriptValue>& arguments) {
    const double x = argumentAt(arguments, 0).toNumber();
    const double y = argumentAt(arguments, 1).toNumber();
    // One bad coordinate cancels the whole scroll, so the page does not move along the other axis
    // alone.
    if (!std::isfinite(x) || !std::isfinite(y)) return ScriptValue();
    if (auto host = page.host()) host->pageRequestsScroll(page, Point{x, y});
    return ScriptValue();
  });
  return hooks;
}

void Page::logException(const ScriptException& exception) const {
  log("JavaScript exception: %@", exception.describe());
}

// Goes to the debug log, apart from the page's own errors: these scripts are handed in through
// evaluateToText and do not belong to the page.
void Page::logHostScriptException(const ScriptException& exception) const {
  logDebug("JavaScript exception in an evaluated script: %@", exception.describe());
}

// The single way into the model. An exception is logged here and comes back as an empty value, the
// same as having no model, so callers that use the result must choose what empty means for them.
ScriptValue Page::callModel(const char* entry, const std::vector<ScriptValue>& arguments) {
  if (!model_) return {};
  ScriptContext::Outcome outcome = context_.call(model_.property(entry), arguments);
  if (outcome.exception) {
    logException(*outcome.exception);
    return {};
  }
  return std::move(outcome.value);
}

// Builds a new object from url_ each time, so url_ has to be changed first, as setUrl does. The
// model keeps no link to url_ and would otherwise go on showing the old address.
void Page::updateLocation() {
  LocationParts parts = locationParts(url_);
  ScriptValue object = context_.object();
  object.setProperty("href", context_.string(parts.href));
  object.setProperty("protocol", context_.string(parts.protocol));
  object.setProperty("host", context_.string(parts.host));
  object.setProperty("hostname", context_.string(parts.hostname));
  object.setProperty("port", context_.string(parts.port));
  object.setProperty("pathname", context_.string(parts.pathname));
  object.setProperty("search", context_.string(parts.search));
  object.setProperty("hash", context_.string(parts.hash));
  callModel("setLocation", {object});
}

// Undefined, null and an exception all give an empty string, so the caller cannot tell them from a
// script that answers "".
std::string Page::evaluateToText(std::string_view script) {
  threadChecker_.assertOnValidThread("WebView evaluation");
  std::shared_ptr<Page> self = shared_from_this();  // the script may replace the page
  ScriptContext::Outcome outcome = context_.evaluate(script);
  if (outcome.exception) {
    logHostScriptException(*outcome.exception);
    return {};
  }
  if (outcome.value.isUndefined() || outcome.value.isNull()) return {};
  std::optional<ScriptException> exception;
  // Turning a value into text can run script as well, for instance an object's own toString, so
  // this step may throw even though the evaluation went well.
  std::optional<std::string> text = context_.textOf(outcome.value, &exception);
  if (!text) {
    if (exception) logHostScriptException(*exception);
    return {};
  }
  return *text;
}

// The local shared pointer keeps the page alive until the script returns, even if the script leads
// the host to let go of it. The closed check covers an earlier script of the same document having
// ended the page. The first line lets errors be reported at the script's place in its source.
void Page::runScript(std::string_view code, std::string_view sourceUrl, unsigned firstLine) {
  std::shared_ptr<Page> self = shared_from_this();
  if (closed_) return;
  ScriptContext::Outcome outcome = context_.evaluate(code, sourceUrl, firstLine);
  if (outcome.exception) logException(*outcome.exception);
}

void Page::setUrl(const Url& url) {
  url_ = url;
  updateLocation();
}

void Page::showDocument(const HtmlDocument& document) {
  std::shared_ptr<Page> self = shared_from_this();
  callModel("buildDocument", {context_.string(document.nodesJson())});
}

// Closed pages are skipped here, since a script that ran while the document was being read may
// have ended the page.
void Page::documentParsed() {
  std::shared_ptr<Page> self = shared_from_this();
  if (!closed_) callModel("documentParsed", {});
}

void Page::documentLoaded() {
  std::shared_ptr<Page> self = shared_from_this();
  if (!closed_) callModel("documentLoaded", {});
}

void Page::stopLoading() { callModel("stopLoading", {}); }

// Can be called more than once; the destructor calls it as well. The flag is set before anything
// is cancelled, so a timer or request callback that arrives meanwhile finds the page closed and
// does not enter the model.
void Page::close() {
  if (closed_) return;
  closed_ = true;
  // Null when the page is destroyed before installModel has made the timers.
  if (timers_) timers_->cancelAll();
  requests_.cancelAll();
}

// Names the page as the main document and carries its user agent; sendRequest adds the method,
// headers and body.
UrlRequest Page::subresourceRequest(const Url& url) const {
  UrlRequest request(url);
  request.setValue(userAgent_, "User-Agent");
  request.mainDocumentUrl = url_;
  return request;
}

// Sorts a navigation into three outcomes. A reload goes straight to the host; a target in another
// document becomes a request to the host; a target that differs just in its fragment is handled
// here, without loading. On "page.html#a", the kind "hash" with the text "b" leads to
// "page.html#b" by the last way.
void Page::navigate(const std::string& text, const std::string& kind) {
  std::shared_ptr<PageHost> host = this->host();
  if (!host) return;
  if (kind == "reload") {
    host->pageRequestsReload(*this);
    return;
  }
  const WebViewNavigationType type = kind == "link" ? WebViewNavigationType::LinkClicked : WebViewNavigationType::Other;
  std::optional<Url> target = kind == "hash" ? withFragment(url_, text) : resolvePageUrl(text, url_);
  if (!target) {
    log("Page navigation to an invalid URL ignored: %@", text);
    return;
  }
  if (!isFragmentNavigation(url_, *target)) {
    host->pageRequestsNavigation(*this, UrlRequest(*target), type);
    return;
  }
  // Setting the hash it already has is no navigation at all.
  if (kind == "hash" && url_.fragment() == target->fragment()) return;
  // The policy is asked before the location changes, as a web view does:
  // a delegate reading location.href then still sees the old URL.
  if (!host->pageShouldChangeFragment(*this, *target, type) || closed_) return;
  // Reached when the host agreed and did not close the page while it was being asked.
  setUrl(*target);
}

// An empty action submits to the page's own URL. For the action "find?x=1#top" and the body
// "q=cat", a POST goes to "find?x=1" with q=cat as its body, and any other method goes to
// "find?q=cat" with no body.
void Page::submitForm(const std::string& method, const std::string& action, const std::string& body) {
  std::shared_ptr<PageHost> host = this->host();
  if (!host) return;
  std::optional<Url> target = action.empty() ? std::optional<Url>(url_) : resolvePageUrl(action, url_);
  if (!target || text::equalsIgnoringCase(target->scheme(), "javascript")) {
    log("Form submission to an unusable URL ignored: %@", action);
    return;
  }
  // The form's entries replace the action's query; a fragment does not go along.
  std::string address = withoutFragment(*target);
  if (method == "POST") {
    std::optional<Url> url = Url::parse(address);
    if (!url) return;
    UrlRequest request(*url);
    request.httpMethod = "POST";
    request.body.assign(body.begin(), body.end());
    request.setValue("application/x-www-form-urlencoded", "Content-Type");
    host->pageRequestsNavigation(*this, request, WebViewNavigationType::FormSubmitted);
    return;
  }
  // When the address has no question mark, find gives npos and substr keeps all of it.
  address = address.substr(0, address.find('?')) + "?" + body;
  std::optional<Url> url = Url::parse(address);
  if (!url) {
    log("Form submission to an invalid URL ignored: %@", address);
    return;
  }
  host->pageRequestsNavigation(*this, UrlRequest(*url), WebViewNavigationType::FormSubmitted);
}

// Without a host the script still gets an object with all four numbers, taken from a default
// PageViewport.
ScriptValue Page::viewportObject() {
  PageViewport viewport;
  if (auto host = this->host()) viewport = host->pageViewport(*this);
  ScriptValue object = context_.object();
  object.setProperty("scrollX", context_.number(viewport.scroll.x));
  object.setProperty("scrollY", context_.number(viewport.scroll.y));
  object.setProperty("width", context_.number(viewport.size.width));
  object.setProperty("height", context_.number(viewport.size.height));
  return object;
}

// Gives an empty string when there is no model, or when rendering or turning the result into text
// fails.
std::string Page::renderDocument() {
  threadChecker_.assertOnValidThread("Page::renderDocument");
  std::shared_ptr<Page> self = shared_from_this();
  ScriptValue html = callModel("render", {});
  if (!html) return {};
  return context_.textOf(html).value_or(std::string());
}

bool Page::dispatchTouch(std::string_view type, int64_t node, Point client, Point pagePoint) {
  std::shared_ptr<Page> self = shared_from_this();
  if (closed_) return false;
  ScriptValue handled = callModel("touch", {context_.string(type), context_.number(static_cast<double>(node)),
                                            context_.number(client.x), context_.number(client.y),
                                            context_.number(pagePoint.x), context_.number(pagePoint.y)});
  // An empty result, from a missing model or an exception, counts as true, while a closed page
  // gives false. typeText and endEditing do the reverse and take an empty result as false.
  return !handled || handled.toBoolean();
}

void Page::dispatchTap(int64_t node, Point client, Point pagePoint) {
  // The tap may run handlers that navigate, so the page is held until the model has returned.
  std::shared_ptr<Page> self = shared_from_this();
  if (closed_) return;
  callModel("tap", {context_.number(static_cast<double>(node)), context_.number(client.x), context_.number(client.y),
                    context_.number(pagePoint.x), context_.number(pagePoint.y)});
}

bool Page::typeText(std::string_view text) {
  std::shared_ptr<Page> self = shared_from_this();
  if (closed_) return false;
  ScriptValue typed = callModel("typeText", {context_.string(text)});
  return typed && typed.toBoolean();
}

bool Page::endEditing() {
  std::shared_ptr<Page> self = shared_from_this();
  if (closed_) return false;
  ScriptValue ended = callModel("endEditing", {});
  return ended && ended.toBoolean();
}

// Resolves the address against this page's URL and leaves the loading to the host; url_ and the
// model's location stay as they are.
void Page::frameNavigate(const std::string& text) {
  std::shared_ptr<PageHost> host = this->host();
  if (!host) return;
  std::optional<Url> target = resolvePageUrl(text, url_);
  if (!target) {
    log("Frame navigation to an invalid URL ignored: %@", text);
    return;
  }
  host->pageRequestsFrameLoad(*this, *target);
}

// Reads its arguments by position: id, method, URL, headers as JSON, body and the async flag. The
// URL is parsed without a base, so resolving it against the page is the job of the resolveUrl
// hook. An invalid one throws before anything is sent.
ScriptValue Page::sendRequest(const std::vector<ScriptValue>& arguments) {
  auto id = static_cast<int64_t>(argumentAt(arguments, 0).toNumber());
  std::string method = textArgument(context_, arguments, 1);
  std::string urlText = textArgument(context_, arguments, 2);
  std::string headersJson = textArgument(context_, arguments, 3);
  const ScriptValue& body = argumentAt(arguments, 4);
  bool async = argumentAt(arguments, 5).toBoolean();

  std::optional<Url> url = Url::parse(urlText);
  if (!url) throw std::invalid_argument("Invalid URL: " + urlText);
  UrlRequest request = subresourceRequest(*url);
  request.httpMethod = method;
  // Headers come as an array of name and value pairs. Malformed entries are skipped one by one:
  // [["A","1"],["B"]] sets A and ignores B, and text that is no JSON array sets none.
  std::optional<Value> headers = json::read(headersJson);
  if (headers && headers->isArray()) {
    for (const Value& pair : headers->asArray()) {
      if (!pair.isArray() || pair.asArray().size() != 2) continue;
      if (!pair.asArray()[0].isString() || !pair.asArray()[1].isString()) continue;
      const std::string& name = pair.asArray()[0].asString();
      // The page cannot pose as another user agent, as in a browser.
      if (text::equalsIgnoringCase(name, "User-Agent")) continue;
      request.setValue(pair.asArray()[1].asString(), name);
    }
  }
  // Undefined and null mean no body at all, while an empty string is a body and still gets a
  // content type. The default type is set after the script's headers are in, so it gives way to
  // one the script chose.
  if (!body.isUndefined() && !body.isNull()) {
    std::string text = context_.textOf(body).value_or(std::string());
    request.body.assign(text.begin(), text.end());
    if (!request.valueForHTTPHeaderField("Content-Type")) request.setValue("text/plain;charset=UTF-8", "Content-Type");
  }

  // A synchronous request blocks and returns its result object straight to the script. An
  // asynchronous one returns an empty value, and its result reaches the model later through
  // requestCompleted under the same id. The weak binding keeps a pending request from holding the
  // page alive.
  if (!async) return resultObject(requests_.sendSync(std::move(request)));
  requests_.sendAsync(id, std::move(request), bindWeak(this, &Page::requestCompleted));
  return ScriptValue();
}

// Both kinds of request use this shape, so the model can read them alike. A null error marks
// success; a failed request carries its error text there.
ScriptValue Page::resultObject(const XhrResult& result) {
  ScriptValue object = context_.object();
  object.setProperty("error", result.failed ? context_.string(result.errorText) : context_.null());
  object.setProperty("status", context_.number(result.status));
  object.setProperty("statusText", context_.string(result.statusText));
  object.setProperty("headers", context_.string(result.headers));
  object.setProperty("body", context_.string(result.body));
  return object;
}

void Page::requestCompleted(int64_t id, const XhrResult& result) {
  if (closed_) return;
  callModel("completeRequest", {context_.number(static_cast<double>(id)), resultObject(result)});
}

// The model keeps the callbacks; native code knows a timer just by the id that the setTimer hook
// returned.
void Page::timerFired(int64_t id) {
  if (closed_) return;
  callModel("fireTimer", {context_.number(static_cast<double>(id))});
}

}  // namespace plat::web
