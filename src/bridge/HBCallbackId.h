#pragma once
// The rule a callback id must pass before it is spliced into a page script:
// shared by the command delegate and the plugin result's callback strings.

#include <cstddef>
#include <optional>
#include <string>

class HBCallbackId {
 public:
  // Longest accepted id, in UTF-16 units (every accepted character is ASCII,
  // so this is also its length in bytes).
  static constexpr size_t kMaxLength = 100;

  // True when the id is present, at most kMaxLength long and made only of
  // letters A-Z and a-z, digits, ".", "_" and "-". The empty id is valid;
  // an absent id is not. Anything else could break out of the quoted script
  // argument it is written into.
  static bool isValid(const std::optional<std::string>& callbackId);
};
