#pragma once
// Writes a value as an XML property list, refusing anything the format (or
// XML itself) cannot carry rather than writing a list that would read back wrong.

#include <optional>
#include <string>

#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"

namespace plat::plist::detail {

[[nodiscard]] std::optional<std::string> writeXmlPlist(const Value& value, Error* error);

}  // namespace plat::plist::detail
