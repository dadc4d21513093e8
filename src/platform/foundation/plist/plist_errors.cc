/*
 * Builds read and write errors through one helper, so both carry the same domain and the same two
 * user-info entries: a fixed sentence as the description and the caller's reason, which names the
 * particular fault, for debugging.
 */
#include "platform/foundation/plist/plist_errors.h"

#include "platform/foundation/plist/plist.h"

namespace plat::plist::detail {
namespace {

Error makeError(int64_t code, const char* description, const std::string& reason) {
  return Error{kErrorDomain, code,
               Value::dictionary({{kLocalizedDescriptionKey, Value(description)}, {kDebugDescriptionKey, Value(reason)}})};
}

}  // namespace

Error readError(const std::string& reason) {
  return makeError(kErrorCodeRead, "The data couldn\u2019t be read because it isn\u2019t in the correct format.", reason);
}

Error writeError(const std::string& reason) {
  return makeError(kErrorCodeWrite, "The data couldn\u2019t be written because it isn\u2019t in the correct format.",
                   reason);
}

}  // namespace plat::plist::detail
