#pragma once
// Walks a binary property list's object table before the library reads it:
// the library trusts the file's structure, and deep, cyclic or self-multiplying
// object graphs would exhaust its stack or memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace plat::plist::detail {

inline constexpr char kBinaryPlistMagic[] = "bplist00";

// What is wrong with the list's structure, or nullopt when the library may read it.
[[nodiscard]] std::optional<std::string> binaryPlistFault(const uint8_t* bytes, size_t size);

}  // namespace plat::plist::detail
