#pragma once
// One request from the page: the service, the action, its arguments and the
// callback id under which the page waits. Immutable once made.

#include <cstddef>
#include <optional>
#include <string>

#include "platform/foundation/value/value.h"

class HBInvokedUrlCommand {
 public:
  // Builds a command from one batch entry [callbackId, service, action,
  // arguments]. The callback id may be null (the command then has none).
  // An entry the page could not have meant returns nullopt, so that one bad
  // entry is reported and skipped by the caller instead of running a
  // half-read command: not an array of at least four elements, a callback id
  // that is neither text nor null, a service or action that is not text, or
  // arguments that are not an array. Elements past the fourth are ignored.
  static std::optional<HBInvokedUrlCommand> commandFromJson(const plat::Value& entry);

  // Stores the four values, then turns every argument that is a dictionary
  // with "HBType" "ArrayBuffer" and a "data" text into the decoded bytes.
  // Dictionaries without a "data" text stay as they are.
  HBInvokedUrlCommand(plat::Value::Array arguments, std::optional<std::string> callbackId, std::string className,
                      std::string methodName);

  const std::optional<std::string>& callbackId() const { return callbackId_; }
  // The service name as the page wrote it.
  const std::string& className() const { return className_; }
  // The action.
  const std::string& methodName() const { return methodName_; }
  const plat::Value::Array& arguments() const { return arguments_; }

  // The argument at the index, or the default when the index is at or past the
  // end, when the argument is the null object, or when a class is given and
  // the argument is not of it. Never fails.
  plat::Value argumentAtIndex(size_t index) const;
  plat::Value argumentAtIndex(size_t index, const plat::Value& defaultValue) const;
  plat::Value argumentAtIndex(size_t index, const plat::Value& defaultValue,
                              std::optional<plat::ValueClass> valueClass) const;

 private:
  void convertByteArguments();

  plat::Value::Array arguments_;
  std::optional<std::string> callbackId_;
  std::string className_;
  std::string methodName_;
};
