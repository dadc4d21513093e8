#pragma once
// Internal to the URL-loading system: the errors it reports, with the
// descriptions and failing URL that the platform puts in their user info.

#include <cstdint>

#include "platform/foundation/url/url.h"
#include "platform/foundation/value/error.h"

namespace plat::detail {

inline constexpr const char* kErrorFailingUrlStringKey = "NSErrorFailingURLStringKey";

// An error of kUrlErrorDomain with `code`, its description and the failing URL.
Error urlError(int64_t code, const Url& url);

}  // namespace plat::detail
