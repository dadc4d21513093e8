/*
 * Checks one batch entry from the page and turns it into a command whose arguments are ready to
 * read. commandFromJson tests the shape before it reads any text, then the constructor takes over
 * the values and decodes byte arguments in place. After that, plugins read through
 * argumentAtIndex, whose shorter forms all end in the three-parameter one.
 */
#include "bridge/HBInvokedUrlCommand.h"

#include <utility>

#include "bridge/HBBase64.h"

namespace {

constexpr size_t kEntryElementCount = 4;

// The bytes a byte-argument dictionary carries, or absent when the argument
// is not one.
plat::Value decodedByteArgument(const plat::Value& argument) {
  // Each failed test gives an absent value, which tells convertByteArguments to leave the argument
  // alone.
  if (!argument.isDictionary()) return plat::Value();
  const plat::Value& type = argument["HBType"];
  if (!type.isString() || type.asString() != "ArrayBuffer") return plat::Value();
  const plat::Value& data = argument["data"];
  if (!data.isString()) return plat::Value();
  return plat::Value(HBBase64Decode(data.asString()));
}

}  // namespace

std::optional<HBInvokedUrlCommand> HBInvokedUrlCommand::commandFromJson(const plat::Value& entry) {
  if (!entry.isArray() || entry.size() < kEntryElementCount) return std::nullopt;
  const plat::Value& callbackId = entry[0];
  const plat::Value& service = entry[1];
  const plat::Value& action = entry[2];
  const plat::Value& arguments = entry[3];
  // Null is let through here and becomes an empty optional below, so a command without a callback
  // differs from one whose id is an empty string.
  if (!callbackId.isString() && !callbackId.isNull()) return std::nullopt;
  if (!service.isString() || !action.isString() || !arguments.isArray()) return std::nullopt;

  std::optional<std::string> id;
  if (callbackId.isString()) id = callbackId.asString();
  return HBInvokedUrlCommand(arguments.asArray(), std::move(id), service.asString(), action.asString());
}

HBInvokedUrlCommand::HBInvokedUrlCommand(plat::Value::Array arguments, std::optional<std::string> callbackId,
                                         std::string className, std::string methodName)
    : arguments_(std::move(arguments)),
      callbackId_(std::move(callbackId)),
      className_(std::move(className)),
      methodName_(std::move(methodName)) {
  convertByteArguments();
}

void HBInvokedUrlCommand::convertByteArguments() {
  // The command owns its copy of the arguments, so the caller's array is
  // never touched.
  for (plat::Value& argument : arguments_) {
    // Only the top level is converted; a byte dictionary nested inside another argument stays a
    // dictionary.
    plat::Value bytes = decodedByteArgument(argument);
    if (bytes) argument = std::move(bytes);
  }
}

plat::Value HBInvokedUrlCommand::argumentAtIndex(size_t index) const {
  return argumentAtIndex(index, plat::Value());
}

plat::Value HBInvokedUrlCommand::argumentAtIndex(size_t index, const plat::Value& defaultValue) const {
  return argumentAtIndex(index, defaultValue, std::nullopt);
}

// With arguments ["a", null] and default "x", index 0 gives "a", while index 1 (null) and index 2
// (past the end) give "x". Without a value class, any non-null argument is accepted.
plat::Value HBInvokedUrlCommand::argumentAtIndex(size_t index, const plat::Value& defaultValue,
                                                 std::optional<plat::ValueClass> valueClass) const {
  // The range test has to come before the element is touched.
  if (index >= arguments_.size()) return defaultValue;
  const plat::Value& argument = arguments_[index];
  if (argument.isNull()) return defaultValue;
  if (valueClass && !argument.isKindOf(*valueClass)) return defaultValue;
  return argument;
}
