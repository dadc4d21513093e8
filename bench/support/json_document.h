#pragma once
// A JSON document of about 4.5 MB as the service clients exchange them:
// records with text (some of it escaped or non-ASCII), integers, fractions,
// booleans, nulls and nested objects. Same content on every call.

#include "platform/foundation/value/value.h"

namespace hbbench {

plat::Value largeJsonDocument();

}  // namespace hbbench
