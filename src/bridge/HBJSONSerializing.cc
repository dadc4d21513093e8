/*
 * Wraps the platform's JSON reader and writer so that each failure is logged here and callers only
 * test for a missing result. Both parsing helpers go through readLogged and differ only in whether
 * a bare scalar is accepted.
 */
#include "bridge/HBJSONSerializing.h"

#include "platform/foundation/json/json.h"
#include "platform/foundation/log/log.h"

namespace {

// The log text depends on the kind of value, so an array, a dictionary and a value that is no
// container can be told apart in the log.
const char* writeErrorFormat(const plat::Value& value) {
  if (value.isArray()) return "NSArray JSONString error: %@";
  if (value.isDictionary()) return "NSDictionary JSONString error: %@";
  return "JSONString error: %@";
}

void logReadError(const plat::Error& error) { plat::log("NSString JSONObject error: %@", error.description()); }

// Absent stands for failure and is not the same as JSON null: with fragments allowed, the text
// "null" is a successful read.
plat::Value readLogged(std::string_view text, bool allowFragments) {
  plat::Error error;
  std::optional<plat::Value> value = plat::json::read(text, allowFragments, &error);
  if (!value) {
    logReadError(error);
    return plat::Value();
  }
  return std::move(*value);
}

}  // namespace

std::optional<std::string> HBJSONString(const plat::Value& container) {
  plat::Error error;
  std::optional<std::string> text;
  if (container.isArray() || container.isDictionary()) {
    plat::json::WriteOptions options;
    options.pretty = container.isDictionary();
    text = plat::json::write(container, options, &error);
  } else {
    // A scalar is never passed to the writer, so its error is built by hand; it then reaches the
    // same log line as a writer's error.
    error = plat::Error{plat::json::kErrorDomain, plat::json::kErrorCodeWrite,
                        plat::Value::dictionary({{plat::kLocalizedDescriptionKey, "Invalid top-level type in JSON write"}})};
  }
  // The optional decides, not the error object, which is filled only on failure.
  if (!text) plat::log(writeErrorFormat(container), error.description());
  return text;
}

plat::Value HBJSONObject(std::string_view text) { return readLogged(text, false); }

plat::Value HBJSONFragment(std::string_view text) { return readLogged(text, true); }

std::optional<plat::json::TopLevel> HBJSONReadArrayElements(std::string_view text, size_t decodedCount,
                                                            const plat::json::ArrayElementCallback& onElement) {
  plat::Error error;
  std::optional<plat::json::TopLevel> topLevel = plat::json::readArrayElements(text, decodedCount, onElement, &error);
  if (!topLevel) logReadError(error);
  return topLevel;
}

std::optional<std::string> JSONString(const plat::Value& container) { return HBJSONString(container); }

plat::Value JSONObject(std::string_view text) { return HBJSONObject(text); }

plat::Value JSONFragment(std::string_view text) { return HBJSONFragment(text); }
