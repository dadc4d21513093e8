#pragma once
// Property lists over libplist: XML and binary, read and written.

#include <filesystem>
#include <optional>

#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"

namespace plat::plist {

enum class Format { Xml, Binary };

// Reads either format (detected from the bytes). Integers become Int, reals
// Double, booleans Bool, dates Date, data Data. nullopt and the error on
// malformed input.
std::optional<Value> read(const Data& bytes, Error* error = nullptr);
std::optional<Value> readFile(const std::filesystem::path& path, Error* error = nullptr);

// Writes a value; absent and the null object cannot be written anywhere in it.
std::optional<Data> write(const Value& value, Format format, Error* error = nullptr);
// Writes atomically (a sibling temporary file renamed into place): a failed
// write leaves any previous file intact.
bool writeFile(const std::filesystem::path& path, const Value& value, Format format, Error* error = nullptr);

}  // namespace plat::plist
