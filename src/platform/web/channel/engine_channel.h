#pragma once
// What the host and its web-process extension say to each other. The engine
// loads pages in processes of its own; before each request of a page goes
// out, the extension there asks the host, over a local socket and waiting
// for the answer, whether the host's URL protocols take it (the bridge's
// request path, a refusal of the whitelist): a taken request is sent to the
// host instead, under kLoadScheme, and answered there. Messages are GLib
// variants, one per socket packet; this header is shared by both sides and
// uses nothing of the platform layer.

#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plat::web::channel {

// The scheme under which the host answers the requests it takes:
// "hbload://load/<token>".
inline constexpr const char* kLoadScheme = "hbload";
// The extension's initialisation data: the socket's path.
inline constexpr const char* kInitialisationFormat = "(s)";

// A console line of a page, as a user message from the extension to the view:
// its level ("log", "info", "warn", "error", "debug", or kExceptionLevel for
// an exception the page did not catch) and its text.
inline constexpr const char* kConsoleMessage = "console";
inline constexpr const char* kConsoleFormat = "(ss)";
inline constexpr const char* kExceptionLevel = "exception";
// The source name of the scripts the host evaluates: their exceptions are the
// host's to report, not the page's.
inline constexpr const char* kHostScriptSource = "hbhost-evaluated-script";

// Whether a navigation the engine asks about is a frame's: the view asks the
// page (a user message with the URL, "(s)"), whose extension answers "(b)":
// true when a frame element of the page shows or is about to show that URL.
inline constexpr const char* kFrameQueryMessage = "frame-query";
inline constexpr const char* kFrameQueryFormat = "(s)";
inline constexpr const char* kFrameAnswerFormat = "(b)";

// A request a page's main frame hands to the host instead of sending it,
// which costs the page far less than sending it: the page dispatches, on its
// document, a cancelable event of this type whose detail is the JSON text
// {"url": <URL, relative to the document's base>, "headers": {name: value}}.
// The extension takes it as a GET (the headers a page may not set left out,
// the page's user agent added), sends it to the page's view as a user message
// and cancels the event, so that the page knows not to send it. A frame's
// document has no such listener: there the event is not cancelled, and the
// page sends its request itself. The host loads a carried request through
// its own URL protocols alone and keeps no answer: the page asked for none.
// The message travels in order with the page's other messages to the host,
// the answers to the host's scripts among them: a request the page handed
// over while a host's script ran is with the host when the answer is.
inline constexpr const char* kCarriedRequestEvent = "hbhostrequest";
// The message: the main frame's URI, the request's URI, its headers.
inline constexpr const char* kCarriedRequestMessage = "carried-request";

// A request of a page, about to go out.
struct RequestQuery {
  uint64_t pageId = 0;
  std::string uri;
  std::string method;
  // The URI of the page's main frame (while a new page loads, the new one's).
  std::string mainFrameUri;
  std::vector<std::pair<std::string, std::string>> headers;
};

enum class Verdict : uint32_t {
  Pass = 0,     // the engine loads it as it is
  Rewrite = 1,  // the engine loads `uri` instead (the host's answer)
  Cancel = 2,   // the request fails
};

struct RequestVerdict {
  Verdict verdict = Verdict::Pass;
  std::string uri;
};

// Serialised forms, at most kMaxMessageSize bytes.
inline constexpr size_t kMaxMessageSize = 1 << 20;
std::string encodeQuery(const RequestQuery& query);
std::optional<RequestQuery> decodeQuery(const void* bytes, size_t size);
std::string encodeVerdict(const RequestVerdict& verdict);
std::optional<RequestVerdict> decodeVerdict(const void* bytes, size_t size);

// A carried request's message parameters (floating): its main frame URI, URI
// and headers. And back, for the page `pageId` the message came from; its
// method is GET. None for parameters of another form.
GVariant* carriedRequestParameters(const RequestQuery& query);
std::optional<RequestQuery> carriedRequestOf(GVariant* parameters, uint64_t pageId);

// "hbload://load/<token>" and back.
std::string loadUri(uint64_t token);
std::optional<uint64_t> tokenOfLoadUri(const std::string& uri);

// The engine gives the extension no headers of a request that is not HTTP's
// (a local file, a scheme of the host's), and the host's protocols decide by
// its headers: such a request of a page goes to the host whole, under the
// load scheme, and the host decides and answers there. A local file keeps its
// path ("file:///a/b.css" is "hbload://file/a/b.css"), so that what it names
// relative to itself maps back too; any other URL travels percent-encoded.
std::string handedOverUri(const std::string& uri);
// The original URL of a handed-over request; none for another URI.
std::optional<std::string> originalOfHandedOverUri(const std::string& uri);

}  // namespace plat::web::channel
