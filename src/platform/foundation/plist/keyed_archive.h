#pragma once
// Keyed archives of the platform's own value classes (dictionaries, arrays,
// sets, strings, numbers, data, dates and the null object): the property
// list that a keyed archiver writes for an object graph, and the graph read
// back from one.

#include <optional>

#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"

namespace plat::keyed_archive {

// NSCoderReadCorruptError: the bytes are a property list but no keyed archive.
inline constexpr int64_t kErrorCodeCorruptArchive = 4864;

// The root object of the archive ("$top"'s "root"). Sets come back as
// arrays. Objects of other classes are left out of their containers (a root
// of another class is absent). nullopt and an error when the bytes are no
// property list (the property list's error) or no keyed archive
// (kErrorCodeCorruptArchive): a reference out of range, a cycle, nesting
// past plist::kMaxNestingDepth, shared objects that would expand to more
// values than an archive of its size can honestly hold. Each object is
// decoded once, however often it is referenced.
[[nodiscard]] std::optional<Value> unarchive(const Data& bytes, Error* error = nullptr);

// The archive of `root` as an XML property list; nullopt and the property
// list's error when a value cannot be written (see plist::write). Absent
// members are left out.
[[nodiscard]] std::optional<Data> archive(const Value& root, Error* error = nullptr);

}  // namespace plat::keyed_archive
