#pragma once
// A stored file that cannot be read (a cache, settings, a pasteboard) is
// never removed: it is moved aside under a name that says so, where a person
// or a later version can still recover it, and the next write does not
// replace it.

#include <filesystem>
#include <optional>
#include <string_view>

namespace plat::files {

// What a file moved aside has after its name, before the time stamp.
inline constexpr const char* kUnreadableSuffix = ".unreadable-";

// Moves the file to "<name>.unreadable-<time>" in its folder, the time in UTC
// as YYYYMMDDTHHMMSSZ on the shared clock (with "-2", "-3", ... after it when
// that name is taken), and logs the move with `reason`. The new path; nullopt,
// logged, when the file cannot be moved (then the caller must not replace it).
[[nodiscard]] std::optional<std::filesystem::path> moveUnreadableAside(const std::filesystem::path& path,
                                                                       std::string_view reason);

}  // namespace plat::files
