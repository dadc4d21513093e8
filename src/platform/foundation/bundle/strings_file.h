#pragma once
// Strings tables: the localised texts of a bundle, read from "<table>.strings"
// files in the text format ("key" = "value"; with comments) or as a property list.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"

namespace plat {

using StringsTable = std::map<std::string, std::string, std::less<>>;

// Parses a strings file. The text format may be UTF-8 (with or without a
// byte-order mark) or UTF-16 with a byte-order mark; it takes /* */ and //
// comments, quoted or bare keys and values, the escapes \n \t \r \" \\ \' \a
// \b \f \v, \Uxxxx and octal \ooo, a "key"; entry meaning "key" = "key";, and
// an optional pair of braces around everything. A property list must hold a
// dictionary; its entries that are not strings are skipped. nullopt and an
// error naming the line on malformed input.
std::optional<StringsTable> parseStringsFile(const Data& bytes, Error* error = nullptr);

}  // namespace plat
