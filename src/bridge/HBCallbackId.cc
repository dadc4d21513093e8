/*
 * Accepts or refuses a callback id by presence, then length, then an ASCII allow-list, so an
 * overlong id is refused before its characters are scanned.
 */
#include "bridge/HBCallbackId.h"

namespace {

bool isAllowedCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

}  // namespace

bool HBCallbackId::isValid(const std::optional<std::string>& callbackId) {
  if (!callbackId) return false;
  if (callbackId->size() > kMaxLength) return false;
  for (char c : *callbackId) {
    if (!isAllowedCharacter(c)) return false;
  }
  return true;
}
