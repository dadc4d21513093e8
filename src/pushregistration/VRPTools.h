#pragma once
// The push registration protocol's building blocks: the token's hex form, tag
// texts, the errors of the client's own domain, the request header and the
// POST request of every exchange, and the judgement of the service's reply.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"
#include "platform/location/location.h"
#include "platform/net/urlloading/url_request.h"

// Codes of the client's own errors.
enum VRPErrorType : int64_t {
  VRPErrorTypeUnreadableReply = 0,  // a reply that is not UTF-8 text, or none at all, without a transport error
  VRPErrorTypeBadReply = 1,         // not a JSON object, or one with neither "success" nor "errors"
  VRPErrorTypeService = 2,          // the service answered with its error
  VRPErrorTypeBadArgument = 3,      // an empty tag text or alias name, a request without URL or parameters
  VRPErrorTypeNoToken = 4,
  VRPErrorTypeTagsShutdown = 5,     // the service switched tag operations off
};

// A reply as judged: the parsed object or array (absent when none), and the
// error when the exchange did not succeed.
struct VRPReply {
  plat::Value reply;
  std::optional<plat::Error> error;
  bool succeeded() const { return !error.has_value(); }
};

class VRPTools {
 public:
  static constexpr const char* kErrorDomain = "com.vared.pushregistration";
  // Tags beyond this many in one call are dropped; each tag is cut to this many bytes.
  static constexpr size_t kMaxTags = 64;
  static constexpr size_t kMaxTagBytes = 50;

  // The advertising identifier; this platform has no advertising framework, so "".
  static std::string deviceIDAdverString() { return std::string(); }
  // The first 32 bytes as 64 lower-case hex digits; nullopt (logged) for shorter data.
  static std::optional<std::string> tokenStringWithData(const plat::Data& token);
  static std::string sdkVersionString();

  // The tag cut to 50 bytes of UTF-8 without splitting a character; nullopt for "".
  static std::optional<std::string> subTagString(std::string_view tag);
  // One tag, or the text elements of an array joined with "," (at most 64
  // counted, other elements skipped); nullopt for any other value.
  static std::optional<std::string> getStringWithTags(const plat::Value& tags);
  // The tags of a reply's text, empty parts dropped.
  static std::optional<std::vector<std::string>> getTagsWithString(const std::optional<std::string>& tags);

  // Forgets the client's stored state.
  static void resetAllData();

  // An error of the client's domain; a non-empty reason becomes its description.
  static plat::Error errorWithType(VRPErrorType type, const std::string& reason = {});

  // The request header: device, application and client texts, the time
  // ("req_time", left out when absent) and the location, when there is one.
  static plat::Value headerDictionaryWithTs(std::optional<double> ts, const std::optional<plat::Location>& location);
  static plat::Value headerDictionaryWithLocation(const std::optional<plat::Location>& location);

  // A POST of the parameters as JSON; nullopt (logged) for an empty URL or
  // empty parameters, or parameters that cannot be written.
  static std::optional<plat::UrlRequest> requestWithUrl(const std::string& url, const plat::Value& parameters);

  // Judges a reply body: a JSON object with a non-empty "success" succeeds;
  // one with "errors" carries the service's error; anything else is not
  // understood. No body at all gives the transport error, or code 0.
  static VRPReply handleResponeString(const std::optional<std::string>& text,
                                      const std::optional<plat::Error>& transportError);
};
