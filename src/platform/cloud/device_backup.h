#pragma once
// Whether a file or folder goes into the device's backup: the platform's
// exclude-from-backup resource value, kept as an extended attribute of the item.

#include <filesystem>
#include <optional>

#include "platform/foundation/value/error.h"

namespace plat::backup {

// Marks (or unmarks) the item as excluded from the backup. The file error
// (files::fileError) when the item is missing or cannot carry the mark.
bool setExcludedFromBackup(const std::filesystem::path& path, bool excluded, Error* error = nullptr);
// Whether the item is marked; nullopt and the error when it cannot be read.
std::optional<bool> isExcludedFromBackup(const std::filesystem::path& path, Error* error = nullptr);

}  // namespace plat::backup
