#pragma once
// The files that were moved aside, as unreadable, from beside a stored file
// (plat::files::moveUnreadableAside), oldest first.

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/foundation/files/unreadable_file.h"

namespace hbtest {

inline std::vector<std::filesystem::path> filesMovedAside(const std::filesystem::path& file) {
  const std::string prefix = file.filename().string() + plat::files::kUnreadableSuffix;
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
  }
  // "…Z" before "…Z-2": the name's time stamp, then its count, orders them.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace hbtest
