#pragma once
// Reads an XML property list with the platform's XML parser, checking every
// element and value strictly, so that a malformed list is an error, never a guess.

#include <optional>
#include <string>

#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"

namespace plat::plist::detail {

[[nodiscard]] std::optional<Value> readXmlPlist(std::string document, Error* error);

}  // namespace plat::plist::detail
