/*
 * Builds the error value for a failed load by pairing a numeric code with a fixed English
 * description and the text of the URL that failed.
 */
#include "platform/net/urlloading/url_error.h"

#include "platform/net/urlloading/url_loading_system.h"

namespace plat::detail {

namespace {

// Returns string literals, so the pointer stays valid and nobody frees it.
const char* descriptionFor(int64_t code) {
  switch (code) {
    case kUrlErrorCancelled: return "cancelled";
    case kUrlErrorBadUrl: return "bad URL";
    case kUrlErrorTimedOut: return "The request timed out.";
    case kUrlErrorUnsupportedUrl: return "unsupported URL";
    case kUrlErrorCannotFindHost: return "A server with the specified hostname could not be found.";
    case kUrlErrorCannotConnectToHost: return "Could not connect to the server.";
    case kUrlErrorNetworkConnectionLost: return "The network connection was lost.";
    case kUrlErrorHttpTooManyRedirects: return "too many HTTP redirects";
    case kUrlErrorBadServerResponse: return "The server returned a bad response.";
    case kUrlErrorSecureConnectionFailed: return "A TLS error caused the secure connection to fail.";
    case kUrlErrorFileDoesNotExist: return "The requested URL was not found on this server.";
    case kUrlErrorFileIsDirectory: return "The file is a folder.";
    case kUrlErrorNoPermissionsToReadFile: return "The file could not be read.";
    // Codes without a case of their own, kUrlErrorUnknown among them, get this text, while
    // urlError() still reports the code itself unchanged.
    default: return "An unknown error occurred.";
  }
}

}  // namespace

Error urlError(int64_t code, const Url& url) {
  Value::Dictionary info;
  info[kLocalizedDescriptionKey] = Value(descriptionFor(code));
  info[kErrorFailingUrlStringKey] = Value(url.absoluteString());
  // The dictionary is moved into the error, so both entries must be set before this point.
  return Error{kUrlErrorDomain, code, Value(std::move(info))};
}

}  // namespace plat::detail
