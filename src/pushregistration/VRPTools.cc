/*
 * Builds what goes out to the push service and judges what comes back. Tokens and tags are turned
 * into bounded texts, the header dictionary gathers device and application values, and
 * requestWithUrl turns a parameter dictionary into a JSON POST. A reply body goes through
 * handleResponeString, which pairs the parsed value with an error from errorWithType or one that
 * carries the service's own dictionary. The functions keep no state of their own; the header reads
 * the current installation, and resetAllData acts on the shared VRPCoreData instance.
 */
#include "pushregistration/VRPTools.h"

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"
#include "pushregistration/utilities/VArevazoProtocolData.h"
#include "pushregistration/utilities/VArevazoUtils.h"
#include "pushregistration/VRPCoreData.h"
#include "pushregistration/VRPInstallation.h"

std::optional<std::string> VRPTools::tokenStringWithData(const plat::Data& token) {
  constexpr size_t kTokenBytes = 32;
  if (token.size() < kTokenBytes) {
    VArevazoUtils::outLog("error,tokenStringWithData, token inValid! [%ld]", token.size());
    return std::nullopt;
  }
  // The pointer is read for a fixed 32 bytes, so the size check above has to come first. Longer
  // data is accepted and its tail ignored.
  return plat::text::toLower(plat::text::hexString(token.data(), kTokenBytes));
}

std::string VRPTools::sdkVersionString() { return plat::format("%@(%@.idfa)", "1.2.0", "15729f2"); }

std::optional<std::string> VRPTools::subTagString(std::string_view tag) {
  // The limit counts bytes, not characters: 60 ASCII letters keep 50, while a tag of three-byte
  // characters keeps 16 of them (48 bytes), because a 17th would need 51.
  std::optional<std::string> cut = VArevazoUtils::subString(tag, serviceclient::TextEncoding::UTF8, kMaxTagBytes);
  // Text that is not UTF-8 comes back whole: hold it to 50 characters instead.
  if (cut && plat::text::utf16Length(*cut) > kMaxTagBytes) cut = plat::text::substringWithRange(*cut, {0, kMaxTagBytes});
  return cut;
}

// A lone empty string gives nullopt, but an array without a usable string gives an empty text, so
// callers have to tell the two apart.
std::optional<std::string> VRPTools::getStringWithTags(const plat::Value& tags) {
  if (tags.isString()) return subTagString(tags.asString());
  if (!tags.isArray()) {
    VArevazoUtils::outLog("tagClass is error [%@]", plat::runtimeClassName(tags));
    return std::nullopt;
  }
  std::string joined;
  size_t taken = 0;
  for (const plat::Value& tag : tags.asArray()) {
    if (!tag.isString()) continue;
    // Tested only when a further string turns up, so exactly 64 strings pass without the log line,
    // and elements of other types neither count nor trigger it.
    if (taken == kMaxTags) {
      VArevazoUtils::outLog("error,your number tag is over 64 [%ld]!we ignore left tags", kMaxTags);
      break;
    }
    ++taken;
    // An empty tag counts toward the limit but leaves no empty part behind.
    if (std::optional<std::string> cut = subTagString(tag.asString())) joined += *cut + ",";
  }
  // Each kept tag brought its own comma, so one is left over at the end: "a", "" and "b" build
  // "a,b," and return "a,b", with three counted.
  if (!joined.empty()) joined.pop_back();
  return joined;
}

std::optional<std::vector<std::string>> VRPTools::getTagsWithString(const std::optional<std::string>& tags) {
  if (!tags) return std::nullopt;
  std::vector<std::string> parts;
  size_t start = 0;
  // For "a,,b" the parts start at 0, 2 and 3; the middle one has no length and is skipped. After
  // the last part start becomes size + 1, which ends the loop. An empty text runs once and gives
  // an empty list, not nullopt.
  while (start <= tags->size()) {
    size_t end = tags->find(',', start);
    if (end == std::string::npos) end = tags->size();
    if (end > start) parts.push_back(tags->substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

void VRPTools::resetAllData() {
  // Clear before sync, so that sync works on the emptied state.
  VRPCoreData::sharedInstance().clearAllData();
  VRPCoreData::sharedInstance().sync();
}

plat::Error VRPTools::errorWithType(VRPErrorType type, const std::string& reason) {
  plat::Error error{kErrorDomain, type, plat::Value()};
  // Without a reason userInfo stays the default value, so readers of the error can't count on a
  // description being there.
  if (!reason.empty()) {
    error.userInfo = plat::Value::dictionary({{plat::kLocalizedDescriptionKey, reason}, {"NSLocalizedFailureReason", reason}});
  }
  return error;
}

plat::Value VRPTools::headerDictionaryWithTs(std::optional<double> ts, const std::optional<plat::Location>& location) {
  using Data = VArevazoProtocolData;
  const VRPInstallation& installation = VRPInstallation::currentInstallation();
  plat::Value header;
  header.set("idfa", deviceIDAdverString());
  header.set("oid", Data::openDevIDString());
  header.set("idfv", Data::deviceIDVendorString());
  header.set("device_model", Data::deviceModelString());
  header.set("is_jailbroken", Data::deviceJailBreakString());
  header.set("resolution", Data::resolutionString());
  header.set("os", Data::osString());
  header.set("os_version", Data::osVersionString());
  header.set("country", Data::countryString());
  header.set("carrier", Data::carrierString());
  header.set("access", Data::accessString());
  header.set("language", Data::languageString());
  header.set("timezone", Data::timezoneString());
  header.set("package_name", Data::appPackageNameString());
  header.set("app_version", Data::appBundleVersionString());
  header.set("short_version", Data::appShortVersionString());
  header.set("display_name", Data::appDisplayNameString());
  header.set("sdk_version", sdkVersionString());
  // The key is left out when the installation has none, instead of being sent as an empty text.
  if (installation.appKey()) header.set("appkey", *installation.appKey());
  header.set("channel", installation.channel());
  header.set("sdk_type", "iOS");
  if (ts) header.set("req_time", *ts);
  if (location) {
    header.set("lng", location->coordinate.longitude);
    header.set("lat", location->coordinate.latitude);
    header.set("gps_time", location->timestamp.secondsSince1970);
  }
  return header;
}

// Stamps the header with the present time, so "req_time" is set here whether or not there is a
// location.
plat::Value VRPTools::headerDictionaryWithLocation(const std::optional<plat::Location>& location) {
  return headerDictionaryWithTs(plat::Clock::shared()->secondsSince1970(), location);
}

std::optional<plat::UrlRequest> VRPTools::requestWithUrl(const std::string& url, const plat::Value& parameters) {
  std::optional<plat::Url> address = url.empty() ? std::nullopt : plat::Url::parse(url);
  // Empty parameters are ruled out before the JSON writer runs; a failed write ends in the same
  // nullopt and log line as a bad URL.
  std::optional<std::string> json = parameters.empty() ? std::nullopt : VArevazoUtils::JSONFragment(parameters);
  if (!address || !json) {
    VArevazoUtils::outLog("requestWithUrl:url or parameters nil");
    return std::nullopt;
  }
  plat::UrlRequest request(*address);
  request.cachePolicy = plat::UrlRequestCachePolicy::ReloadIgnoringLocalCacheData;
  request.timeoutInterval = 60.0;
  request.setValue("application/json;charset=utf-8", "Content-type");
  request.httpMethod = "POST";
  request.body.assign(json->begin(), json->end());
  return request;
}

VRPReply VRPTools::handleResponeString(const std::optional<std::string>& text,
                                       const std::optional<plat::Error>& transportError) {
  // The transport error counts only when there is no body. Any non-empty text is judged by its
  // content alone, even if a transport error came with it.
  if (!text || text->empty()) {
    if (transportError) return {plat::Value(), transportError};
    VArevazoUtils::outLog("error,responseString nil,error nil?");
    return {plat::Value(), errorWithType(VRPErrorTypeUnreadableReply)};
  }
  std::optional<plat::Value> parsed = VArevazoUtils::JSONValue(*text);
  if (!parsed || !parsed->isDictionary()) {
    VArevazoUtils::outLog("responseDic is [%@]", plat::runtimeClassName(parsed.value_or(plat::Value())));
    return {parsed.value_or(plat::Value()), errorWithType(VRPErrorTypeBadReply)};
  }
  const plat::Value& reply = *parsed;
  // Tested before "errors", so a reply that holds both counts as a success.
  if (!VArevazoUtils::getStringFromDictionary(reply, "success").empty()) return {reply, std::nullopt};
  const plat::Value& errors = reply["errors"];
  // A dictionary becomes the error's userInfo unchanged, keeping the service's own keys; a text
  // goes through errorWithType and ends up under the description keys.
  if (errors.isDictionary()) return {reply, plat::Error{kErrorDomain, VRPErrorTypeService, errors}};
  if (errors.isString()) return {reply, errorWithType(VRPErrorTypeService, errors.asString())};
  // Any other "errors" value is still the service's error.
  if (errors) return {reply, errorWithType(VRPErrorTypeService, errors.description())};
  VArevazoUtils::outLog("responseDic didn't find success or errors [%@]", reply);
  // The parsed reply goes back along with the error, so a caller can still read its fields and
  // judge it.
  return {reply, errorWithType(VRPErrorTypeBadReply)};
}
