// The host's extension inside the engine's web processes. Before each HTTP
// request of a page goes out, it asks the host (over the socket the host
// named when the process started, waiting for the answer) whether one of the
// host's URL protocols takes it; a taken request is sent to the host under
// its load scheme, so that the host answers it, and a refused one fails. A
// request of another scheme (a local file, a scheme of the host's) carries no
// headers here, which the protocols decide by: it goes to the host whole and
// is decided and answered there (see channel/engine_channel.h). Schemes that
// never reach the protocols (data, blob, about, the load scheme itself) pass.
// Without its socket the extension refuses every request it would ask about:
// the host's decisions guard the page's reach. A request the main frame hands
// to the host instead of sending it (kCarriedRequestEvent) goes by the
// engine's own channel to the page's view instead.

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/web/channel/engine_channel.h"

namespace {

namespace channel = plat::web::channel;

// The host answers at once unless its main thread must decide; a host that
// does not answer at all must not hang the page for ever.
constexpr int kAnswerTimeoutSeconds = 30;

int hostSocket = -1;

void report(const char* what) { std::fprintf(stderr, "hbload extension: %s\n", what); }

bool connectToHost(const char* path) {
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) {
    ::close(fd);
    return false;
  }
  std::strcpy(address.sun_path, path);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  timeval limit{kAnswerTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  hostSocket = fd;
  return true;
}

std::string schemeOf(const char* uri) {
  const char* colon = std::strchr(uri, ':');
  return colon ? std::string(uri, static_cast<size_t>(colon - uri)) : std::string();
}

// What becomes of a request, by its scheme.
enum class Route { Pass, Ask, HandOver };

Route routeFor(WebKitWebPage* page, const char* uri) {
  const std::string scheme = schemeOf(uri);
  if (scheme.empty() || scheme == "data" || scheme == "blob" || scheme == "about" || scheme == channel::kLoadScheme) {
    return Route::Pass;
  }
  if (scheme == "http" || scheme == "https") return Route::Ask;
  // The page's own document stays where it is.
  const char* pageUri = webkit_web_page_get_uri(page);
  if (pageUri && std::strcmp(pageUri, uri) == 0) return Route::Pass;
  return Route::HandOver;
}

channel::RequestQuery queryFor(WebKitWebPage* page, WebKitURIRequest* request) {
  channel::RequestQuery query;
  query.pageId = webkit_web_page_get_id(page);
  query.uri = webkit_uri_request_get_uri(request);
  const char* method = webkit_uri_request_get_http_method(request);
  query.method = method ? method : "GET";
  const char* pageUri = webkit_web_page_get_uri(page);
  query.mainFrameUri = pageUri ? pageUri : "";
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) query.headers.emplace_back(name, value);
  }
  return query;
}

// Asks the host; a failure to ask refuses the request.
channel::RequestVerdict ask(const channel::RequestQuery& query) {
  const channel::RequestVerdict refused{channel::Verdict::Cancel, {}};
  if (hostSocket < 0) return refused;
  const std::string message = channel::encodeQuery(query);
  if (::send(hostSocket, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) {
    report("cannot reach the host; requests are refused");
    return refused;
  }
  static char answer[channel::kMaxMessageSize];
  for (;;) {
    ssize_t got = ::recv(hostSocket, answer, sizeof answer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      report("the host did not answer; the request is refused");
      return refused;
    }
    std::optional<channel::RequestVerdict> verdict = channel::decodeVerdict(answer, static_cast<size_t>(got));
    return verdict ? *verdict : refused;
  }
}

gboolean onSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri) return FALSE;
  switch (routeFor(page, uri)) {
    case Route::Pass:
      return FALSE;
    case Route::HandOver:
      webkit_uri_request_set_uri(request, channel::handedOverUri(uri).c_str());
      return FALSE;
    case Route::Ask:
      break;
  }
  channel::RequestVerdict verdict = ask(queryFor(page, request));
  switch (verdict.verdict) {
    case channel::Verdict::Pass:
      return FALSE;
    case channel::Verdict::Rewrite:
      webkit_uri_request_set_uri(request, verdict.uri.c_str());
      return FALSE;
    case channel::Verdict::Cancel:
      return TRUE;
  }
  return TRUE;
}

// The page's console lines go to the host's log, each argument written as the
// host's log shows values (objects as JSON, errors by name and message).
constexpr const char* kConsoleWrapper = R"JS(
(function (post) {
  var target = window.console;
  if (!target) return;
  function text(value) {
    if (typeof value === 'string') return value;
    if (value instanceof Error) return value.name + ': ' + value.message;
    if (value !== null && typeof value === 'object' && !(typeof Node !== 'undefined' && value instanceof Node)) {
      try {
        var json = JSON.stringify(value);
        if (json !== undefined) return json;
      } catch (ignored) {}
    }
    try { return String(value); } catch (ignored) { return Object.prototype.toString.call(value); }
  }
  ['log', 'info', 'warn', 'error', 'debug'].forEach(function (level) {
    var original = target[level];
    target[level] = function () {
      try { post(level, Array.prototype.map.call(arguments, text).join(' ')); } catch (ignored) {}
      if (typeof original === 'function') return original.apply(this, arguments);
    };
  });
})
)JS";

void sendConsoleLine(WebKitWebPage* page, const char* level, const char* text) {
  GVariant* parameters = g_variant_new(channel::kConsoleFormat, level, text ? text : "");
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(channel::kConsoleMessage, parameters), nullptr,
                                       nullptr, nullptr);
}

void postConsoleLine(const char* level, const char* text, gpointer page) {
  sendConsoleLine(static_cast<WebKitWebPage*>(page), level ? level : "log", text);
}

// The extension's own script world: the page's scripts neither see nor reach
// what runs there.
WebKitScriptWorld* extensionWorld() {
  static WebKitScriptWorld* world = webkit_script_world_new_with_name("hbhost-extension");
  return world;
}

// Takes the requests the page's main frame hands to the host (see
// kCarriedRequestEvent). Runs in the extension's world, where the page cannot
// stand in for what it reads (the document's base, the user agent) nor reach
// `carry`.
constexpr const char* kRequestCarrier = R"JS(
(function (eventType, carry) {
  var forbidden = new RegExp('^(accept-charset|accept-encoding|access-control-request-headers|' +
      'access-control-request-method|connection|content-length|cookie2?|date|dnt|expect|host|keep-alive|origin|' +
      'referer|te|trailer|transfer-encoding|upgrade|user-agent|via|proxy-.*|sec-.*)$', 'i');
  var token = /^[!#$%&'*+.^_`|~0-9A-Za-z-]+$/;
  var badValue = /[\0\r\n]/;
  window.addEventListener(eventType, function (event) {
    if (event.target !== document || !event.cancelable || typeof event.detail !== 'string') return;
    var url;
    var given;
    try {
      var request = JSON.parse(event.detail);
      url = new URL(String(request.url), document.baseURI).href;
      given = request.headers;
    } catch (e) {
      return;
    }
    var headers = [];
    if (given && typeof given === 'object') {
      Object.keys(given).forEach(function (name) {
        var value = given[name];
        if (typeof value === 'string' && token.test(name) && !forbidden.test(name) && !badValue.test(value)) {
          headers.push(name, value);
        }
      });
    }
    headers.push('User-Agent', navigator.userAgent);
    if (carry(url, headers)) event.preventDefault();
  }, true);
})
)JS";

gboolean carryRequest(const char* uri, GStrv headers, gpointer data) {
  if (!uri || !g_utf8_validate(uri, -1, nullptr)) return FALSE;
  auto* page = static_cast<WebKitWebPage*>(data);
  channel::RequestQuery request;
  request.uri = uri;
  const char* pageUri = webkit_web_page_get_uri(page);
  request.mainFrameUri = pageUri ? pageUri : "";
  for (guint i = 0; headers && headers[i] && headers[i + 1]; i += 2) {
    // A text the page made of lone surrogates is no header (nor UTF-8).
    if (g_utf8_validate(headers[i], -1, nullptr) && g_utf8_validate(headers[i + 1], -1, nullptr)) {
      request.headers.emplace_back(headers[i], headers[i + 1]);
    }
  }
  WebKitUserMessage* message =
      webkit_user_message_new(channel::kCarriedRequestMessage, channel::carriedRequestParameters(request));
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
  return TRUE;
}

void installRequestCarrier(WebKitWebPage* page, WebKitFrame* frame) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, extensionWorld());
  JSCValue* install = jsc_context_evaluate(context, kRequestCarrier, -1);
  JSCValue* carry = jsc_value_new_function(context, nullptr, G_CALLBACK(carryRequest), page, nullptr, G_TYPE_BOOLEAN, 2,
                                           G_TYPE_STRING, G_TYPE_STRV);
  if (jsc_value_is_function(install)) {
    JSCValue* result = jsc_value_function_call(install, G_TYPE_STRING, channel::kCarriedRequestEvent, JSC_TYPE_VALUE,
                                               carry, G_TYPE_NONE);
    if (result) g_object_unref(result);
  }
  g_object_unref(carry);
  g_object_unref(install);
  g_object_unref(context);
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (webkit_frame_is_main_frame(frame)) installRequestCarrier(page, frame);
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* wrapper = jsc_context_evaluate(context, kConsoleWrapper, -1);
  JSCValue* post = jsc_value_new_function(context, nullptr, G_CALLBACK(postConsoleLine), page, nullptr, G_TYPE_NONE, 2,
                                          G_TYPE_STRING, G_TYPE_STRING);
  if (jsc_value_is_function(wrapper)) {
    JSCValue* result = jsc_value_function_call(wrapper, JSC_TYPE_VALUE, post, G_TYPE_NONE);
    if (result) g_object_unref(result);
  }
  g_object_unref(post);
  g_object_unref(wrapper);
  g_object_unref(context);
}

// The page's uncaught exceptions; its console calls come through the wrapper.
void onConsoleMessage(WebKitWebPage* page, WebKitConsoleMessage* message, gpointer) {
  if (webkit_console_message_get_source(message) != WEBKIT_CONSOLE_MESSAGE_SOURCE_JAVASCRIPT ||
      webkit_console_message_get_level(message) != WEBKIT_CONSOLE_MESSAGE_LEVEL_ERROR) {
    return;
  }
  const char* source = webkit_console_message_get_source_id(message);
  if (source && std::strcmp(source, channel::kHostScriptSource) == 0) return;
  std::string text = webkit_console_message_get_text(message) ? webkit_console_message_get_text(message) : "";
  if (source && *source) {
    text += " (" + std::string(source) + ":" + std::to_string(webkit_console_message_get_line(message)) + ")";
  }
  sendConsoleLine(page, channel::kExceptionLevel, text.c_str());
}

// Looks through the page's frame elements (in every document it can reach)
// for one whose source is the URL; a frame added without a source shows
// "about:blank". Runs in the extension's world, out of the page's reach.
constexpr const char* kFrameFinder = R"JS(
(function (url) {
  function showsUrl(frame) {
    var source = frame.getAttribute('src');
    if (!source && !frame.hasAttribute('srcdoc')) return url === 'about:blank';
    if (frame.hasAttribute('srcdoc')) return url === 'about:srcdoc';
    return frame.src === url;
  }
  function search(document) {
    var frames = document.querySelectorAll('iframe, frame');
    for (var i = 0; i < frames.length; i++) {
      if (showsUrl(frames[i])) return true;
      try {
        if (frames[i].contentDocument && search(frames[i].contentDocument)) return true;
      } catch (ignored) {}
    }
    return false;
  }
  try { return search(document); } catch (ignored) { return false; }
})
)JS";

gboolean onPageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!name || std::strcmp(name, channel::kFrameQueryMessage) != 0 || !parameters ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE(channel::kFrameQueryFormat))) {
    return FALSE;
  }
  const char* url = nullptr;
  g_variant_get(parameters, "(&s)", &url);
  bool frame = false;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(webkit_web_page_get_main_frame(page), extensionWorld());
  JSCValue* finder = jsc_context_evaluate(context, kFrameFinder, -1);
  if (jsc_value_is_function(finder)) {
    JSCValue* found = jsc_value_function_call(finder, G_TYPE_STRING, url, G_TYPE_NONE);
    frame = found && jsc_value_to_boolean(found);
    if (found) g_object_unref(found);
  }
  g_object_unref(finder);
  g_object_unref(context);
  webkit_user_message_send_reply(
      message, webkit_user_message_new(channel::kFrameQueryMessage, g_variant_new(channel::kFrameAnswerFormat, frame)));
  return TRUE;
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(onPageMessage), nullptr);
  g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  g_signal_connect(page, "console-message-sent", G_CALLBACK(onConsoleMessage), nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               GVariant* data) {
  const char* path = nullptr;
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE(channel::kInitialisationFormat))) {
    g_variant_get(data, "(&s)", &path);
  }
  if (!path || !connectToHost(path)) report("no connection to the host; requests are refused");
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                   nullptr);
}
