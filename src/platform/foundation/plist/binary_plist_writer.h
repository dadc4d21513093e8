#pragma once
// Writes a plat::Value as a binary property list.

#include <optional>

#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"

namespace plat::plist::detail {

[[nodiscard]] std::optional<Data> writeBinaryPlist(const Value& value, Error* error);

}  // namespace plat::plist::detail
