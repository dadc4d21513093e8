#pragma once
// A plugin's answer to the page: a status, an optional message and a
// keep-callback flag, and the script texts that carry it back into the page.

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value/value.h"

// The number the page receives as the result's status.
enum HBPluginResultStatus : int32_t {
  HBPluginResultStatusNoResult = 0,
  HBPluginResultStatusOK = 1,
  HBPluginResultStatusClassNotFound = 2,
  HBPluginResultStatusIllegalAccess = 3,
  HBPluginResultStatusInstantiationError = 4,
  HBPluginResultStatusMalformedUrl = 5,
  HBPluginResultStatusIOError = 6,
  HBPluginResultStatusInvalidAction = 7,
  HBPluginResultStatusJSONError = 8,
  HBPluginResultStatusError = 9,
};

// "No result", "OK", … "Error"; the empty text for a number outside the enumeration.
std::string_view HBPluginResultStatusText(int32_t status);

// Message shapes shared with the page's script.
// {"HBType": "ArrayBuffer", "data": <base-64 text of the bytes>}
plat::Value HBArrayBufferMessage(const plat::Data& bytes);
// A byte-buffer message for bytes; any other item as it is.
plat::Value HBMultipartItemMessage(const plat::Value& item);
// {"HBType": "MultiPart", "messages": <each item through HBMultipartItemMessage>}
plat::Value HBMultipartMessage(const plat::Value::Array& items);

class HBPluginResult {
 public:
  // Status "No result", no message.
  HBPluginResult();
  HBPluginResult(HBPluginResultStatus status, plat::Value message);

  static std::shared_ptr<HBPluginResult> resultWithStatus(HBPluginResultStatus status);
  static std::shared_ptr<HBPluginResult> resultWithStatus(HBPluginResultStatus status, std::string message);
  static std::shared_ptr<HBPluginResult> resultWithStatusMessageAsArray(HBPluginResultStatus status,
                                                                        plat::Value::Array message);
  static std::shared_ptr<HBPluginResult> resultWithStatusMessageAsDictionary(HBPluginResultStatus status,
                                                                             plat::Value::Dictionary message);
  static std::shared_ptr<HBPluginResult> resultWithStatusMessageAsInt(HBPluginResultStatus status, int32_t message);
  static std::shared_ptr<HBPluginResult> resultWithStatusMessageAsDouble(HBPluginResultStatus status, double message);
  static std::shared_ptr<HBPluginResult> resultWithStatusMessageAsBool(HBPluginResultStatus status, bool message);
  static std::shared_ptr<HBPluginResult> resultWithStatusMessageAsArrayBuffer(HBPluginResultStatus status,
                                                                              const plat::Data& message);
  static std::shared_ptr<HBPluginResult> resultWithStatusMessageAsMultipart(HBPluginResultStatus status,
                                                                            const plat::Value::Array& messages);
  // The message is the error object {"code": errorCode}.
  static std::shared_ptr<HBPluginResult> resultWithStatusMessageToErrorObject(HBPluginResultStatus status,
                                                                              int32_t errorCode);

  HBPluginResultStatus status() const { return status_; }
  // Absent when the result has no message.
  const plat::Value& message() const { return message_; }

  bool keepCallback() const { return keepCallback_; }
  void setKeepCallback(bool keepCallback) { keepCallback_ = keepCallback; }
  void setKeepCallbackAsBool(bool keepCallback) { setKeepCallback(keepCallback); }

  // A free slot for the plugin; never written into scripts.
  const std::any& associatedObject() const { return associatedObject_; }
  void setAssociatedObject(std::any object) { associatedObject_ = std::move(object); }

  // The message as the text of one compact JSON value ("null" without a
  // message), for splicing into a script. A message JSON cannot carry is
  // logged ("NSArray JSONString error: %@") and written as "null", so the
  // script stays whole. U+2028 and U+2029 are escaped.
  std::string argumentsAsJSON() const;

  // The whole result as a pretty-printed JSON object with "status", "message"
  // (null without one) and "keepCallback". A message JSON cannot carry is
  // logged ("toJSONString error: %@") and the object is written with a null
  // message instead, so the page still learns the status. U+2028 and U+2029
  // are escaped.
  std::string toJSONString() const;

  // "hybrid.callbackSuccess('<id>',<toJSONString>);" and the matching
  // "hybrid.callbackError(…);". An id that fails HBCallbackId::isValid
  // (including an absent one) would break out of the script, so it yields the
  // empty string (which evaluates to nothing) and logs
  // "ERROR: Invalid callback id received by toSuccessCallbackString"
  // (or toErrorCallbackString).
  std::string toSuccessCallbackString(const std::optional<std::string>& callbackId) const;
  std::string toErrorCallbackString(const std::optional<std::string>& callbackId) const;

  // When set, toJSONString and the callback strings log what they write.
  static void setVerbose(bool verbose);
  static bool isVerbose();

 private:
  struct CallbackTexts {
    std::string_view scriptFormat;
    std::string_view invalidIdLine;
    std::string_view verboseFormat;
  };
  std::string callbackString(const CallbackTexts& texts, const std::optional<std::string>& callbackId) const;

  HBPluginResultStatus status_ = HBPluginResultStatusNoResult;
  plat::Value message_;
  bool keepCallback_ = false;
  std::any associatedObject_;
};
