/*
 * Keeps the exclusion mark as an extended attribute whose presence is the whole message; errno
 * tells "not marked" from a real failure.
 */
#include "platform/cloud/device_backup.h"

#include <sys/xattr.h>

#include <cerrno>

#include "platform/foundation/files/file_operations.h"

namespace plat::backup {

namespace {

constexpr const char* kAttributeName = "user.hybridhost.excluded-from-backup";

}  // namespace

bool setExcludedFromBackup(const std::filesystem::path& path, bool excluded, Error* error) {
  int result = 0;
  if (excluded) {
    // Flags of 0 create or replace the attribute, so marking an item twice succeeds.
    result = ::setxattr(path.c_str(), kAttributeName, "1", 1, 0);
  } else {
    result = ::removexattr(path.c_str(), kAttributeName);
    // Not marked is what was asked for.
    if (result != 0 && errno == ENODATA) result = 0;
  }
  if (result == 0) return true;
  if (error) *error = files::fileError(errno, true, path);
  return false;
}

std::optional<bool> isExcludedFromBackup(const std::filesystem::path& path, Error* error) {
  char value = 0;
  ssize_t size = ::getxattr(path.c_str(), kAttributeName, &value, 1);
  // Even an empty value counts as marked; one longer than the single byte fails with ERANGE and
  // ends as an error below.
  if (size >= 0) return true;
  if (errno == ENODATA) return false;
  if (error) *error = files::fileError(errno, false, path);
  return std::nullopt;
}

}  // namespace plat::backup
