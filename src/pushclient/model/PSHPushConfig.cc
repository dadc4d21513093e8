/*
 * Loads the push settings from a property list and reports problems to the developer through
 * alerts. loadWithUrl runs its checks from the file down to the app key and stops at the first
 * failure. It sets fields only after the key has passed, so a failed load leaves the earlier
 * settings in place. A bad channel or APS value doesn't fail the load.
 */
#include "pushclient/model/PSHPushConfig.h"

#include <memory>

#include "platform/foundation/log/log.h"
#include "platform/foundation/plist/plist.h"
#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"
#include "pushclient/utilities/PSHLogAlert.h"
#include "pushclient/utilities/PSHLogger.h"

namespace {

constexpr const char* kAppKeyKey = "APP_KEY";
constexpr const char* kChannelKey = "CHANNEL";
constexpr const char* kApsForProductionKey = "APS_FOR_PRODUCTION";

constexpr const char* kErrorTitle = "VAred ERROR";
constexpr const char* kFileHint = "（有关配置文件的说明请参考开发文档“SDK集成步骤”第5条。";
constexpr const char* kAppKeyHint = "（有关APP_KEY的说明请参考开发文档“SDK集成步骤”第5条。";

enum class Hint { File, AppKey };

void errorAlert(const std::string& message, Hint hint) {
  std::string text = message + "\n";
  if (hint == Hint::File) {
    text += std::string(kFileHint) + PSHPushConfig::kDocumentationAddress;
  } else {
    text += std::string(kAppKeyHint) + PSHPushConfig::kDocumentationAddress + "）";
  }
  PSHLogErrorAlert(kErrorTitle, text);
}

bool isAsciiLetterOrDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// An empty string passes, which is why loadWithUrl tests for emptiness first. The test goes byte
// by byte, so a UTF-8 letter outside ASCII is refused.
bool PSHPushConfig::isValidAppKey(const plat::Value& object) {
  if (!object.isString()) return false;
  for (unsigned char c : object.asString()) {
    if (!isAsciiLetterOrDigit(c)) return false;
  }
  return true;
}

std::string PSHPushConfig::lowerCase(std::string_view text) { return plat::text::toLower(text); }

bool PSHPushConfig::loadWithUrl(const std::optional<plat::Url>& url) {
  if (!url) {
    errorAlert("配置文件不存在。", Hint::File);
    return false;
  }
  std::optional<plat::Value> config;
  // A URL that isn't a file URL is not read; config stays empty and ends in the same alert as an
  // unreadable file.
  if (url->isFileUrl()) config = plat::plist::readFile(url->filePath());
  const plat::Value shown = config ? *config : plat::Value();
  const std::string loaded = plat::format("push config:\n%@", shown);
  // Logged ahead of the check below, so the log also shows what was read when it is not a
  // dictionary.
  PSHClassLogger<"PSHPushConfig">()->logMessage(loaded, loaded + ",info:" + PSH_TRACE_TEXT(), &PSHLevel::debug());
  if (!config || !config->isDictionary()) {
    errorAlert("配置文件错误。", Hint::File);
    return false;
  }

  const plat::Value& appkey = (*config)[kAppKeyKey];
  if (appkey.isAbsent() || (appkey.isString() && appkey.asString().empty())) {
    errorAlert("APP_KEY不能为空。", Hint::AppKey);
    return false;
  }
  // A key of another type, such as a number, gets past the emptiness test and is refused here.
  if (!isValidAppKey(appkey)) {
    errorAlert(plat::format("“%@”不是合法的APP_KEY。", appkey), Hint::AppKey);
    return false;
  }
  // The key is kept in lower case: "AbC123" is stored as "abc123".
  applicationKey_ = lowerCase(appkey.asString());

  const plat::Value& channel = (*config)[kChannelKey];
  // A channel that is missing, empty or not a string becomes kNoChannel without an alert.
  pushChanel_ = channel.isString() && !channel.asString().empty() ? channel.asString() : std::string(kNoChannel);

  readApsEnvironment((*config)[kApsForProductionKey]);
  serverEndpoints_ = PSHServerEndpoints::fromConfigDictionary(*config);
  return true;
}

void PSHPushConfig::readApsEnvironment(const plat::Value& value) {
  // Set first, so a second load doesn't keep the earlier result. It remains when the value is
  // missing or not recognised.
  configApsEnvironment_ = kApsNotConfigured;
  if (value.isString()) {
    const std::string& text = value.asString();
    // Strings must match exactly: "1" and "0" are accepted, while "YES" or "true" leads to the
    // warning.
    if (text == "1") {
      configApsEnvironment_ = kApsProduction;
    } else if (text == "0") {
      configApsEnvironment_ = kApsDevelopment;
    } else {
      PSHLogWarningAlert(plat::format("Vared WARNING\n Unkown string value for APS_FOR_PRODUCTION %@, default set "
                                      "to development aps evironment",
                                      value),
                         text);
    }
    return;
  }
  if (value.isNumber()) {
    configApsEnvironment_ = value.boolValue() ? kApsProduction : kApsDevelopment;
    return;
  }
  plat::log("Vared WARNING\n Unkown value for APS_FOR_PRODUCTION %@, default set to development aps evironment", value);
}
