#pragma once
// The file manager's operations, safe to fail: every write goes to a sibling temporary
// name first, so no failure leaves a half-written file. Errors come back as plat::Error.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"

namespace plat::files {

inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
// User-info key holding the path an error is about.
inline constexpr const char* kFilePathErrorKey = "NSFilePath";

// The platform's file error codes.
enum FileErrorCode : int64_t {
  kFileNoSuchFileError = 4,
  kFileReadUnknownError = 256,
  kFileReadNoPermissionError = 257,
  kFileWriteUnknownError = 512,
  kFileWriteNoPermissionError = 513,
  kFileWriteFileExistsError = 516,
  kFileWriteOutOfSpaceError = 640,
  kFileWriteVolumeReadOnlyError = 642,
};

// The whole file; nullopt and the error when it cannot be read.
[[nodiscard]] std::optional<Data> contentsOfFile(const std::filesystem::path& path, Error* error = nullptr);

// Replaces the file with `bytes`: written to a sibling temporary file, synced,
// then renamed into place. A failure leaves any previous file as it was.
[[nodiscard]] bool writeAtomically(const std::filesystem::path& path, const Data& bytes, Error* error = nullptr);

// Creates the folder and any missing parents; true when it already exists.
// Fails with kFileWriteFileExistsError when something else is in the way.
[[nodiscard]] bool createDirectory(const std::filesystem::path& path, Error* error = nullptr);

// Copies a file, a folder (recursively) or a symbolic link to `to`, keeping
// modification times and permissions, and replaces whatever is at `to`. The
// copy is made under a sibling temporary name and swapped into place at the
// end, so a failed copy leaves `to` as it was and never touches `from`.
// The parent of `to` must exist.
[[nodiscard]] bool copyItemPreservingTimes(const std::filesystem::path& from, const std::filesystem::path& to,
                                           Error* error = nullptr);

// Renames `from` to `to` within one file system, replacing a file at `to`;
// the folder is synced so that the new name survives a power loss.
[[nodiscard]] bool moveItem(const std::filesystem::path& from, const std::filesystem::path& to,
                            Error* error = nullptr);

// Removes the temporary files that writes of `path` (writeAtomically) left
// beside it when their process died mid-write. Temporaries of this process
// are left alone: one of its threads may be writing.
void removeLeftoverTemporaries(const std::filesystem::path& path);

// Removes a file or a folder with everything in it. Fails with
// kFileNoSuchFileError when nothing is there.
[[nodiscard]] bool removeItem(const std::filesystem::path& path, Error* error = nullptr);

// The names in a folder (without "." and ".."), sorted.
[[nodiscard]] std::optional<std::vector<std::string>> contentsOfDirectory(const std::filesystem::path& path,
                                                                          Error* error = nullptr);

// When the item was last modified (a link's own time, not its target's).
[[nodiscard]] std::optional<Date> modificationDate(const std::filesystem::path& path, Error* error = nullptr);

// What the file system holding a path says of itself, in bytes.
struct FileSystemAttributes {
  uint64_t systemSize = 0;      // the whole file system
  uint64_t systemFreeSize = 0;  // what an application may still write
};
// Read with statvfs; nullopt and the error when the path cannot be reached.
[[nodiscard]] std::optional<FileSystemAttributes> attributesOfFileSystemForPath(const std::filesystem::path& path,
                                                                                Error* error = nullptr);

// The platform's error for a failed system call on `path`.
Error fileError(int posixError, bool writing, const std::filesystem::path& path);

}  // namespace plat::files
