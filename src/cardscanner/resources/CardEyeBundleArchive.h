#pragma once
// The scanner's resource archive: a binary property list whose root is an
// array of [relative path, bytes] pairs. Read here and written out as a folder.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"

using CardEyeBundleEntries = std::map<std::string, plat::Data, std::less<>>;

class CardEyeBundleArchive {
 public:
  // The archive built into the library from the resource folder.
  static const plat::Data& embedded();

  // Relative path -> bytes; nullopt when the bytes are no property list, the
  // root is no array, or an entry is not a [string, data] pair with a safe
  // path (one bad entry fails the whole archive).
  [[nodiscard]] static std::optional<CardEyeBundleEntries> parse(const plat::Data& bytes);

  // A path that stays below whatever folder it is joined to: relative, not
  // empty, no empty, "." or ".." component, no backslash or NUL.
  static bool isSafeEntryPath(std::string_view path);

  // Creates `root` (with its parents), then writes each entry atomically to
  // root/path, creating its folder. Stops at the first failure (files already
  // written stay) with the error; a path that is not safe, or that would
  // resolve outside `root` through a link on disk, is refused before anything
  // is written for it.
  [[nodiscard]] static bool write(const std::filesystem::path& root, const CardEyeBundleEntries& entries,
                                  plat::Error* error = nullptr);
};
