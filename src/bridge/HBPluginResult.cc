/*
 * Turns a native answer (status, message and keep-callback flag) into script text for the page.
 * The factory functions wrap each kind of message in a plat::Value, with bytes becoming a tagged
 * dictionary that holds base64 text. Both callback-string methods go through callbackString, which
 * checks the callback id first and then puts the id and the output of toJSONString into a script
 * call. A refused id yields an empty string instead of a script. The verbose flag is shared by all
 * results and affects logging alone.
 */
#include "bridge/HBPluginResult.h"

#include <array>
#include <atomic>
#include <utility>

#include "bridge/HBBase64.h"
#include "bridge/HBCallbackId.h"
#include "bridge/HBJSONSerializing.h"
#include "platform/foundation/json/json.h"
#include "platform/foundation/log/log.h"

namespace {

// Atomic, so logging can be switched while another thread is writing a result.
std::atomic<bool> verboseLogging{false};

// The position is the numeric status: 0 gives "No result", 1 gives "OK", 9 gives "Error".
// Inserting or reordering entries changes the text of the statuses behind them.
constexpr std::array<std::string_view, 10> kStatusTexts = {
    "No result", "OK",         "Class not found", "Illegal access", "Instantiation error",
    "Malformed url", "IO error", "Invalid action", "JSON error", "Error",
};

// U+2028 and U+2029 are valid inside JSON strings but end a line in older
// script engines, which would cut the callback script in two. In JSON text
// they can only occur inside strings, so the escape keeps the meaning.
std::string escapeLineSeparators(std::string json) {
  // The UTF-8 bytes of U+2028; U+2029 below differs in the last byte only.
  static constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
  static constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size();) {
    std::string_view rest = std::string_view(json).substr(i);
    if (rest.starts_with(kLineSeparator)) {
      // Three bytes become six characters here, a backslash, a "u" and four digits, so the output
      // can outgrow the space reserved above.
      out += "\\u2028";
      i += kLineSeparator.size();
    } else if (rest.starts_with(kParagraphSeparator)) {
      out += "\\u2029";
      i += kParagraphSeparator.size();
    } else {
      // Bytes of other characters are copied one at a time. In valid UTF-8 the lead byte E2 never
      // occurs inside another character, so no match can start halfway through one.
      out += json[i++];
    }
  }
  return out;
}

// An unset message is replaced by an explicit null, so the object is built with the same three
// keys whatever the result holds.
plat::Value resultObject(HBPluginResultStatus status, const plat::Value& message, bool keepCallback) {
  return plat::Value::dictionary({
      {"status", static_cast<int>(status)},
      {"message", message ? message : plat::Value::null()},
      {"keepCallback", keepCallback},
  });
}

std::optional<std::string> writePretty(const plat::Value& object, plat::Error* error) {
  plat::json::WriteOptions options;
  options.pretty = true;
  return plat::json::write(object, options, error);
}

}  // namespace

std::string_view HBPluginResultStatusText(int32_t status) {
  // Out-of-range numbers give an empty view: -1 and 10 are refused, 9 is the last one accepted.
  if (status < 0 || static_cast<size_t>(status) >= kStatusTexts.size()) return {};
  return kStatusTexts[static_cast<size_t>(status)];
}

plat::Value HBArrayBufferMessage(const plat::Data& bytes) {
  // JSON has no type for raw bytes, so they travel as base64 text, and the "HBType" tag tells them
  // apart from an ordinary dictionary.
  return plat::Value::dictionary({{"HBType", "ArrayBuffer"}, {"data", HBBase64EncodedString(bytes)}});
}

plat::Value HBMultipartItemMessage(const plat::Value& item) {
  if (item.isData()) return HBArrayBufferMessage(item.asData());
  return item;
}

plat::Value HBMultipartMessage(const plat::Value::Array& items) {
  plat::Value::Array messages;
  messages.reserve(items.size());
  // Order is kept, and an empty list gives an empty "messages" array. Only the items themselves
  // are converted: bytes nested inside an array or dictionary item stay as they are.
  for (const plat::Value& item : items) messages.push_back(HBMultipartItemMessage(item));
  return plat::Value::dictionary({{"HBType", "MultiPart"}, {"messages", plat::Value(std::move(messages))}});
}

HBPluginResult::HBPluginResult() = default;

HBPluginResult::HBPluginResult(HBPluginResultStatus status, plat::Value message)
    : status_(status), message_(std::move(message)) {}

std::shared_ptr<HBPluginResult> HBPluginResult::resultWithStatus(HBPluginResultStatus status) {
  // The message stays unset here and is written as null later on.
  return std::make_shared<HBPluginResult>(status, plat::Value());
}

std::shared_ptr<HBPluginResult> HBPluginResult::resultWithStatus(HBPluginResultStatus status, std::string message) {
  return std::make_shared<HBPluginResult>(status, plat::Value(std::move(message)));
}

std::shared_ptr<HBPluginResult> HBPluginResult::resultWithStatusMessageAsArray(HBPluginResultStatus status,
                                                                               plat::Value::Array message) {
  return std::make_shared<HBPluginResult>(status, plat::Value(std::move(message)));
}

std::shared_ptr<HBPluginResult> HBPluginResult::resultWithStatusMessageAsDictionary(
    HBPluginResultStatus status, plat::Value::Dictionary message) {
  return std::make_shared<HBPluginResult>(status, plat::Value(std::move(message)));
}

std::shared_ptr<HBPluginResult> HBPluginResult::resultWithStatusMessageAsInt(HBPluginResultStatus status,
                                                                             int32_t message) {
  return std::make_shared<HBPluginResult>(status, plat::Value(static_cast<int>(message)));
}

std::shared_ptr<HBPluginResult> HBPluginResult::resultWithStatusMessageAsDouble(HBPluginResultStatus status,
                                                                                double message) {
  return std::make_shared<HBPluginResult>(status, plat::Value(message));
}

std::shared_ptr<HBPluginResult> HBPluginResult::resultWithStatusMessageAsBool(HBPluginResultStatus status,
                                                                              bool message) {
  return std::make_shared<HBPluginResult>(status, plat::Value(message));
}

std::shared_ptr<HBPluginResult> HBPluginResult::resultWithStatusMessageAsArrayBuffer(HBPluginResultStatus status,
                                                                                     const plat::Data& message) {
  return std::make_shared<HBPluginResult>(status, HBArrayBufferMessage(message));
}

std::shared_ptr<HBPluginResult> HBPluginResult::resultWithStatusMessageAsMultipart(
    HBPluginResultStatus status, const plat::Value::Array& messages) {
  return std::make_shared<HBPluginResult>(status, HBMultipartMessage(messages));
}

std::shared_ptr<HBPluginResult> HBPluginResult::resultWithStatusMessageToErrorObject(HBPluginResultStatus status,
                                                                                     int32_t errorCode) {
  // The code is wrapped rather than sent bare: error code 3 becomes the message {"code": 3}.
  return std::make_shared<HBPluginResult>(status,
                                          plat::Value::dictionary({{"code", static_cast<int>(errorCode)}}));
}

std::string HBPluginResult::argumentsAsJSON() const {
  // Writes the message alone, without status or keepCallback. It is wrapped in a one-element array
  // so that the text written is an array even for a bare string or number, and the brackets are
  // cut off afterwards: ["hi"] has 6 characters, so substr(1, 4) leaves "hi" with its quotes.
  plat::Value wrapped = plat::Value::array({message_ ? message_ : plat::Value::null()});
  std::optional<std::string> text = HBJSONString(wrapped);
  // Without this the page would receive a hole where the argument belongs.
  if (!text || text->size() < 2) return "null";
  return escapeLineSeparators(text->substr(1, text->size() - 2));
}

std::string HBPluginResult::toJSONString() const {
  plat::Error error;
  std::optional<std::string> text = writePretty(resultObject(status_, message_, keepCallback_), &error);
  if (!text) {
    plat::log("toJSONString error: %@", error.description());
    // Status and keepCallback are always writable, so the page still gets an
    // answer, with a null message.
    text = writePretty(resultObject(status_, plat::Value(), keepCallback_), nullptr);
  }
  // If the second attempt fails too, the word null is used, which is still a legal script
  // argument. Escaping comes last so that it covers whichever text was chosen.
  std::string json = escapeLineSeparators(text.value_or("null"));
  if (isVerbose()) plat::log("PluginResult:toJSONString - %@", json);
  return json;
}

std::string HBPluginResult::toSuccessCallbackString(const std::optional<std::string>& callbackId) const {
  // The id is placed in quotes but the JSON is not, so the page's function receives an object and
  // not a string.
  return callbackString({"hybrid.callbackSuccess('%@',%@);",
                         "ERROR: Invalid callback id received by toSuccessCallbackString",
                         "PluginResult toSuccessCallbackString: %@"},
                        callbackId);
}

std::string HBPluginResult::toErrorCallbackString(const std::optional<std::string>& callbackId) const {
  return callbackString({"hybrid.callbackError('%@',%@);",
                         "ERROR: Invalid callback id received by toErrorCallbackString",
                         "PluginResult toErrorCallbackString: %@"},
                        callbackId);
}

std::string HBPluginResult::callbackString(const CallbackTexts& texts,
                                           const std::optional<std::string>& callbackId) const {
  // Checked before any formatting, because the id is dereferenced below and put between single
  // quotes without escaping.
  if (!HBCallbackId::isValid(callbackId)) {
    plat::logLine(texts.invalidIdLine);
    return {};
  }
  // With the id Echo1 the success form reads hybrid.callbackSuccess('Echo1',{...}); where the
  // braces stand for the toJSONString text. In verbose mode that JSON is logged first, and the
  // whole script after it.
  std::string script = plat::format(texts.scriptFormat, *callbackId, toJSONString());
  if (isVerbose()) plat::log(texts.verboseFormat, script);
  return script;
}

// Results that already exist follow the change too, since the flag is read at each conversion.
void HBPluginResult::setVerbose(bool verbose) { verboseLogging.store(verbose); }

bool HBPluginResult::isVerbose() { return verboseLogging.load(); }
