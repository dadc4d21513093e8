#pragma once
// Binary property lists through libplist: the structure is checked before the
// library reads it, and values are mapped to and from plat::Value.

#include <optional>

#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"

namespace plat::plist::detail {

bool looksBinary(const Data& bytes);
[[nodiscard]] std::optional<Value> readBinaryPlist(const Data& bytes, Error* error);
[[nodiscard]] std::optional<Data> writeBinaryPlist(const Value& value, Error* error);

}  // namespace plat::plist::detail
