#pragma once
// The push configuration file of the host app's bundle ("PushConfig.plist"):
// the application key, the distribution channel, the APNs environment the
// app is built for, and where the push servers are.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/url/url.h"
#include "platform/foundation/value/value.h"
#include "pushclient/model/PSHServerEndpoints.h"

class PSHPushConfig {
 public:
  // The channel when the file names none: one character, 0x10.
  static constexpr const char* kNoChannel = "\x10";
  // Values of configApsEnvironment.
  enum ApsEnvironment : int32_t { kApsNotConfigured = 0, kApsDevelopment = 1, kApsProduction = 2 };
  // Where the error alerts send the reader for the file's description.
  static constexpr const char* kDocumentationAddress = "https://docs.push.example.invalid/sdk/integration";

  // Reads and checks the file. False, after an error alert, when there is
  // no URL, the file is not a readable dictionary, or its "APP_KEY" is
  // missing, empty or not letters and digits. Problems with "CHANNEL",
  // "APS_FOR_PRODUCTION" or the server keys never fail the load.
  bool loadWithUrl(const std::optional<plat::Url>& url);

  // A text whose UTF-8 bytes are all ASCII letters or digits (the empty
  // text included); anything else that is not text is refused.
  static bool isValidAppKey(const plat::Value& object);
  static std::string lowerCase(std::string_view text);

  const std::string& applicationKey() const { return applicationKey_; }
  const std::string& pushChanel() const { return pushChanel_; }
  int32_t configApsEnvironment() const { return configApsEnvironment_; }
  // The defaults, with what the file's optional server keys name.
  const PSHServerEndpoints& serverEndpoints() const { return serverEndpoints_; }

 private:
  void readApsEnvironment(const plat::Value& value);

  std::string applicationKey_;
  std::string pushChanel_ = kNoChannel;
  int32_t configApsEnvironment_ = kApsNotConfigured;
  PSHServerEndpoints serverEndpoints_;
};
