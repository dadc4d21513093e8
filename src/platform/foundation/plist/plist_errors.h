#pragma once
// The errors property-list reading and writing report: the platform's codes
// and sentences, with the particular fault in the debug description.

#include <string>

#include "platform/foundation/value/error.h"

namespace plat::plist::detail {

Error readError(const std::string& reason);
Error writeError(const std::string& reason);

// Stores the error when the caller asked for one.
inline void report(Error* out, Error error) {
  if (out) *out = std::move(error);
}

}  // namespace plat::plist::detail
