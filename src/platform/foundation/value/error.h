#pragma once
// The platform's error value: a domain, an integer code and a user-info dictionary.

#include <cstdint>
#include <string>

#include "platform/foundation/value/value.h"

namespace plat {

inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";

struct Error {
  std::string domain;
  int64_t code = 0;
  Value userInfo;  // a dictionary, or absent

  // The user info's description when it has one, else a generic sentence
  // naming the domain and code, as the platform writes it.
  std::string localizedDescription() const {
    const Value& text = userInfo[kLocalizedDescriptionKey];
    if (text.isString()) return text.asString();
    return "The operation couldn\u2019t be completed. (" + domain + " error " + std::to_string(code) + ".)";
  }
  // "Error Domain=<domain> Code=<code> \"<description>\"", as the platform's log lines show errors.
  std::string description() const {
    return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription() + "\"";
  }
};

}  // namespace plat
