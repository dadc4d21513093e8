/*
 * Reads, writes, copies, moves and removes files through POSIX calls, and turns errno values into
 * Error objects. Writes and copies first build the complete result under a hidden temporary name
 * beside the target, then rename or exchange it into place, so a failure while building leaves the
 * target as it was. The copy helpers recurse through copyItem and answer a Failure naming the item
 * that stopped them; the public functions turn it into an Error. Temporary names share one atomic
 * counter, and FileFaults is asked once for each file written.
 */
#include "platform/foundation/files/file_operations.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/foundation/files/file_faults.h"
#include "platform/foundation/text/format.h"

namespace plat::files {

namespace fs = std::filesystem;

namespace {

// Covers set-user-id, set-group-id and the sticky bit as well as the nine read, write and execute
// bits.
constexpr mode_t kPermissionBits = 07777;
constexpr size_t kCopyBufferSize = 64 * 1024;
constexpr int kTemporaryNameAttempts = 100;

// Closes the descriptor it owns, so that every early return releases it.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    // The result is lost here, so code that must know whether its data was accepted calls close()
    // itself first.
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports whether the close (which may flush) succeeded.
  bool close() {
    int result = ::close(fd_);
    // Forgotten even when closing failed: the number may already belong to another file, and the
    // destructor must not close it a second time.
    fd_ = -1;
    return result == 0;
  }

 private:
  int fd_;
};

// What went wrong in one step of a larger operation.
struct Failure {
  int posixError = 0;
  // Chooses between the read and the write codes and texts in fileError.
  bool writing = false;
  fs::path where;
};
using StepResult = std::optional<Failure>;  // nullopt when the step succeeded

Failure failure(int posixError, bool writing, const fs::path& where) { return Failure{posixError, writing, where}; }

// Always answers false, so that a caller can report and return in one statement; a null error only
// skips the report.
bool fail(Error* error, int posixError, bool writing, const fs::path& path) {
  if (error) *error = fileError(posixError, writing, path);
  return false;
}

bool fail(Error* error, const Failure& f) { return fail(error, f.posixError, f.writing, f.where); }

// The same, for operations that answer an optional.
std::nullopt_t failNone(Error* error, int posixError, bool writing, const fs::path& path) {
  fail(error, posixError, writing, path);
  return std::nullopt;
}

// "a/b/" and "a/./b" both name "a/b".
fs::path cleanPath(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  // Normalizing "a/b/" keeps the trailing slash and so an empty file name; the parent is then
  // "a/b". The root "/" is its own parent and stays as it is.
  if (!normal.has_filename() && normal.has_parent_path()) normal = normal.parent_path();
  return normal;
}

// What the temporary names of writes to `target` begin with.
std::string temporaryNamePrefix(const fs::path& target) {
  // The cut leaves room for the process id and counter within the 255 bytes that common file
  // systems allow a name: 1 + 180 + 7 bytes come before them at most.
  return "." + target.filename().string().substr(0, 180) + ".hbtmp-";
}

// A hidden name beside `target`, unique within this process and (through the
// process id) among processes.
fs::path siblingTemporaryName(const fs::path& target) {
  static std::atomic<uint64_t> counter{0};
  std::string name = temporaryNamePrefix(target) + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  // Staying in the target's own folder keeps both names on one file system, which rename needs.
  return target.parent_path() / name;
}

// write may accept only part of the bytes, so the loop goes on from where it stopped. On failure
// errno is still that of the write, and callers read it straight away.
bool writeAll(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// An empty folder is what parent_path gives for a bare file name, and stands for the current
// directory.
void syncFolder(const fs::path& folder) {
  // Makes a rename durable; best effort, as some file systems refuse it.
  FileDescriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

StepResult removeTree(const fs::path& path) {
  std::error_code error;
  // remove_all does not follow links and does not count a missing path as an error.
  fs::remove_all(path, error);
  if (error) return failure(error.value(), true, path);
  return std::nullopt;
}

// Declared early because copyDirectory and copyItem call each other.
StepResult copyItem(const fs::path& from, const struct stat& info, const fs::path& to);

StepResult copyRegularFile(const fs::path& from, const struct stat& info, const fs::path& to) {
  // O_NOFOLLOW makes the open fail if the entry has become a link since it was examined.
  FileDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in.valid()) return failure(errno, false, from);
  // O_EXCL refuses an existing name, and copyItemPreservingTimes relies on that EEXIST to try
  // another. Mode 0600 keeps the contents private until the source's permissions are applied.
  FileDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out.valid()) return failure(errno, true, to);

  // Asked before the loop, so a file counts as one write however many buffers it takes.
  const bool injectedFailure = FileFaults::writeShouldFail();
  std::vector<uint8_t> buffer(kCopyBufferSize);
  for (;;) {
    ssize_t count = ::read(in.get(), buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return failure(errno, false, from);
    }
    if (count == 0) break;
    if (injectedFailure) {
      // Leave a torn file behind, as a disk failing mid-write would.
      writeAll(out.get(), buffer.data(), static_cast<size_t>(count) / 2);
      return failure(EIO, true, to);
    }
    if (!writeAll(out.get(), buffer.data(), static_cast<size_t>(count))) return failure(errno, true, to);
  }
  // An empty source never reaches the injected failure inside the loop, so it is reported here.
  if (injectedFailure) return failure(EIO, true, to);

  // Permissions and times follow the contents, since writing changes the modification time and can
  // clear the set-user-id bits. The sync comes after both, so that it covers them too.
  if (::fchmod(out.get(), info.st_mode & kPermissionBits) != 0) return failure(errno, true, to);
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  if (::futimens(out.get(), times) != 0) return failure(errno, true, to);
  if (::fsync(out.get()) != 0) return failure(errno, true, to);
  if (!out.close()) return failure(errno, true, to);
  return std::nullopt;
}

StepResult copySymbolicLink(const fs::path& from, const struct stat& info, const fs::path& to) {
  std::error_code error;
  // The link's text is copied as it stands. A relative target still resolves the same way after
  // the final rename, because the temporary name is in the same folder.
  fs::path target = fs::read_symlink(from, error);
  if (error) return failure(error.value(), false, from);
  if (::symlink(target.c_str(), to.c_str()) != 0) return failure(errno, true, to);
  // Some file systems cannot time a link itself; the link is still a faithful copy.
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
  return std::nullopt;
}

StepResult copyDirectory(const fs::path& from, const struct stat& info, const fs::path& to) {
  // The owner needs write and search permission to fill the folder, whatever the source allows.
  if (::mkdir(to.c_str(), 0700) != 0) return failure(errno, true, to);
  std::error_code error;
  fs::directory_iterator entries(from, error);
  if (error) return failure(error.value(), false, from);
  for (const fs::directory_entry& entry : entries) {
    struct stat childInfo {};
    // lstat describes a link itself, so links inside the tree are copied as links and not
    // followed.
    if (::lstat(entry.path().c_str(), &childInfo) != 0) return failure(errno, false, entry.path());
    // The first failure ends the whole copy; the partial tree is left for copyItemPreservingTimes
    // to clear away.
    if (StepResult result = copyItem(entry.path(), childInfo, to / entry.path().filename())) return result;
  }
  // Permissions and times last: adding entries changes the folder's time, and
  // a read-only source folder must stay writable until its copy is complete.
  if (::chmod(to.c_str(), info.st_mode & kPermissionBits) != 0) return failure(errno, true, to);
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) return failure(errno, true, to);
  return std::nullopt;
}

StepResult copyItem(const fs::path& from, const struct stat& info, const fs::path& to) {
  if (S_ISREG(info.st_mode)) return copyRegularFile(from, info, to);
  if (S_ISDIR(info.st_mode)) return copyDirectory(from, info, to);
  if (S_ISLNK(info.st_mode)) return copySymbolicLink(from, info, to);
  return failure(ENOTSUP, false, from);  // devices, sockets and pipes are not content
}

bool isStrictlyInside(const fs::path& inner, const fs::path& outer) {
  std::error_code error;
  // weakly_canonical resolves links in the part that exists and accepts a tail that does not, as a
  // copy's target may not exist yet.
  fs::path innerFull = fs::weakly_canonical(inner, error);
  if (error) return false;
  fs::path outerFull = fs::weakly_canonical(outer, error);
  if (error || innerFull == outerFull) return false;
  // Compares whole path components: "/a/b/c" runs through all of "/a/b" and is inside it, while
  // "/a/bc" differs at the last component and is not.
  auto [outerEnd, innerAt] = std::mismatch(outerFull.begin(), outerFull.end(), innerFull.begin(), innerFull.end());
  return outerEnd == outerFull.end();
}

bool isDirectory(const fs::path& path) {
  struct stat info {};
  // A link to a folder does not count as one, since rename replaces the link itself as it would a
  // file.
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Moves the finished copy at `temporary` to `target`, replacing what is there
// without a moment in which `target` is missing where the system allows it.
StepResult installReplacing(const fs::path& temporary, const fs::path& target) {
  // The exchange needs both names to exist. Afterwards the temporary name holds the old target,
  // which can then be removed at leisure.
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    removeTree(temporary);  // now the old target; a leftover costs space, not data
    return std::nullopt;
  }
  // Usually there is no target yet, so a plain rename is enough; if something else is missing,
  // that rename fails and reports it.
  if (errno == ENOENT) {
    if (::rename(temporary.c_str(), target.c_str()) != 0) return failure(errno, true, target);
    return std::nullopt;
  }
  // EINVAL and ENOSYS say that the exchange is not supported here; other errors are real and end
  // the operation.
  if (errno != EINVAL && errno != ENOSYS) return failure(errno, true, target);

  // No atomic exchange on this file system: files can still be replaced by one
  // rename; a folder is moved aside first and moved back if the swap fails.
  if (!isDirectory(temporary) && !isDirectory(target)) {
    if (::rename(temporary.c_str(), target.c_str()) != 0) return failure(errno, true, target);
    return std::nullopt;
  }
  fs::path aside = siblingTemporaryName(target);
  if (::rename(target.c_str(), aside.c_str()) != 0) return failure(errno, true, target);
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    // Saved first, because moving the old folder back may overwrite errno.
    int swapError = errno;
    ::rename(aside.c_str(), target.c_str());
    return failure(swapError, true, target);
  }
  removeTree(aside);
  return std::nullopt;
}

std::string quotedName(const fs::path& path) {
  std::string name = path.filename().string();
  // A path such as "/" has no file name, so the whole path is quoted instead.
  if (name.empty()) name = path.string();
  return "\u201c" + name + "\u201d";
}

}  // namespace

std::optional<FileSystemAttributes> attributesOfFileSystemForPath(const fs::path& path, Error* error) {
  struct statvfs info {};
  if (statvfs(path.c_str(), &info) != 0) {
    if (error) *error = fileError(errno, false, path);
    return std::nullopt;
  }
  // Block counts are in units of f_frsize; f_bsize stands in when that is zero. With 1000 blocks
  // of 4096 bytes the total is 4,096,000. f_bavail leaves out blocks reserved for privileged
  // users.
  const uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  return FileSystemAttributes{static_cast<uint64_t>(info.f_blocks) * unit, static_cast<uint64_t>(info.f_bavail) * unit};
}

Error fileError(int posixError, bool writing, const fs::path& path) {
  // The general code for the direction, kept unless a case below finds a more exact one.
  int64_t code = writing ? kFileWriteUnknownError : kFileReadUnknownError;
  std::string description;
  const std::string name = quotedName(path);
  switch (posixError) {
    case ENOENT:
    case ENOTDIR:
      code = kFileNoSuchFileError;
      // Used for writes too, for instance when the folder that should hold the file does not
      // exist.
      description = "The file " + name + " couldn\u2019t be opened because there is no such file.";
      break;
    case EACCES:
    case EPERM:
      code = writing ? kFileWriteNoPermissionError : kFileReadNoPermissionError;
      description = writing ? "You don\u2019t have permission to save the file " + name + "."
                            : "The file " + name + " couldn\u2019t be opened because you don\u2019t have permission to view it.";
      break;
    case EEXIST:
    case ENOTEMPTY:
      // These causes have special texts only for writing; a read that meets one keeps the general
      // code and gets the general text below.
      if (!writing) break;
      code = kFileWriteFileExistsError;
      description = "The file " + name + " couldn\u2019t be saved because a file with the same name already exists.";
      break;
    case ENOSPC:
    case EDQUOT:
      if (!writing) break;
      code = kFileWriteOutOfSpaceError;
      description = "The file " + name + " couldn\u2019t be saved because there isn\u2019t enough space.";
      break;
    case EROFS:
      if (!writing) break;
      code = kFileWriteVolumeReadOnlyError;
      description = "The file " + name + " couldn\u2019t be saved because the volume is read only.";
      break;
    default:
      break;
  }
  // Still empty when no case supplied a text, which covers both unlisted errors and the write-only
  // cases met while reading.
  if (description.empty()) {
    description = writing ? "The file " + name + " couldn\u2019t be saved."
                          : "The file " + name + " couldn\u2019t be opened.";
  }
  Error error{kCocoaErrorDomain, code, Value::dictionary()};
  error.userInfo.set(kFilePathErrorKey, path.string());
  error.userInfo.set(kLocalizedDescriptionKey, description);
  return error;
}

std::optional<Data> contentsOfFile(const fs::path& path, Error* error) {
  FileDescriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return failNone(error, errno, false, path);
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return failNone(error, errno, false, path);
  // Opening a folder read-only succeeds, so it is caught here before any read is tried.
  if (S_ISDIR(info.st_mode)) return failNone(error, EISDIR, false, path);
  Data bytes;
  // The size is only a hint for the allocation. The loop reads until the end, so a file that grows
  // meanwhile, or reports size 0 yet has contents, is read on.
  if (info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
  std::vector<uint8_t> buffer(kCopyBufferSize);
  for (;;) {
    ssize_t count = ::read(in.get(), buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return failNone(error, errno, false, path);
    }
    if (count == 0) break;
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + count);
  }
  return bytes;
}

bool writeAtomically(const fs::path& path, const Data& bytes, Error* error) {
  const fs::path target = cleanPath(path);
  struct stat existing {};
  const bool replacing = ::stat(target.c_str(), &existing) == 0;
  // Refused before anything is created, so this case leaves no temporary file.
  if (replacing && S_ISDIR(existing.st_mode)) return fail(error, EISDIR, true, target);

  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < kTemporaryNameAttempts && fd < 0; ++attempt) {
    temporary = siblingTemporaryName(target);
    // For a new file the process's umask narrows 0666; a replaced file's own permissions are
    // restored further down.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a taken name is worth another attempt. Any other error ends the loop with errno intact
    // for the report below.
    if (fd < 0 && errno != EEXIST) break;
  }
  FileDescriptor out(fd);
  if (!out.valid()) return fail(error, errno, true, target);

  // The error number arrives by value, so the unlink cannot change what is reported.
  auto abandon = [&](int posixError) {
    ::unlink(temporary.c_str());
    return fail(error, posixError, true, target);
  };
  if (FileFaults::writeShouldFail()) {
    // Half the bytes are written first, so that a test exercises the cleanup of a partly written
    // file.
    writeAll(out.get(), bytes.data(), bytes.size() / 2);
    return abandon(EIO);
  }
  if (!writeAll(out.get(), bytes.data(), bytes.size())) return abandon(errno);
  // Keep the permissions of the file being replaced.
  if (replacing && ::fchmod(out.get(), existing.st_mode & kPermissionBits) != 0) return abandon(errno);
  // Contents must reach the disk before the rename does; otherwise a crash could leave the
  // target's name on an incomplete file.
  if (::fsync(out.get()) != 0) return abandon(errno);
  // Closing can reveal a delayed write error, so it is checked while the old target is still in
  // place.
  if (!out.close()) return abandon(errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return abandon(errno);
  syncFolder(target.parent_path());
  return true;
}

bool createDirectory(const fs::path& path, Error* error) {
  const fs::path target = cleanPath(path);
  std::error_code creationError;
  fs::create_directories(target, creationError);
  if (!creationError) return true;
  // Something other than a folder is in the way. Passing ENOTDIR on would make fileError say that
  // there is no such file, so both cases become EEXIST.
  if (creationError == std::errc::file_exists || creationError == std::errc::not_a_directory) {
    return fail(error, EEXIST, true, target);
  }
  return fail(error, creationError.value(), true, target);
}

bool copyItemPreservingTimes(const fs::path& from, const fs::path& to, Error* error) {
  // Without the cleaning, a temporary name for "a/b/" would be placed inside that folder and not
  // beside it.
  const fs::path source = cleanPath(from);
  const fs::path target = cleanPath(to);
  struct stat info {};
  // Examines a link itself, so copying a link yields a link.
  if (::lstat(source.c_str(), &info) != 0) return fail(error, errno, false, source);
  // A folder copied into itself would copy its own copy without end.
  if (S_ISDIR(info.st_mode) && isStrictlyInside(target, source)) return fail(error, EINVAL, true, target);

  fs::path temporary;
  StepResult result;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    temporary = siblingTemporaryName(target);
    result = copyItem(source, info, temporary);
    // Comparing the place as well separates a taken temporary name from an EEXIST deeper in the
    // tree, which another name would not cure.
    bool nameTaken = result && result->posixError == EEXIST && result->where == temporary;
    if (!nameTaken) break;
  }
  // The target is touched only once the whole copy has succeeded.
  if (!result) result = installReplacing(temporary, target);
  if (result) {
    // Clear away the partial copy, unless the temporary name was never ours.
    bool ours = !(result->posixError == EEXIST && result->where == temporary);
    std::error_code ignored;
    // symlink_status looks at the link and not at what it points to, so a copied link with a
    // missing target is still found and removed.
    if (ours && fs::symlink_status(temporary, ignored).type() != fs::file_type::not_found) removeTree(temporary);
    return fail(error, *result);
  }
  syncFolder(target.parent_path());
  return true;
}

bool moveItem(const fs::path& from, const fs::path& to, Error* error) {
  const fs::path target = cleanPath(to);
  // rename replaces an existing file in one step, but works only within one file system; across
  // two it fails with EXDEV, and no copy is tried instead.
  if (::rename(cleanPath(from).c_str(), target.c_str()) != 0) return fail(error, errno, true, target);
  syncFolder(target.parent_path());
  return true;
}

void removeLeftoverTemporaries(const fs::path& path) {
  const fs::path target = cleanPath(path);
  const std::string prefix = temporaryNamePrefix(target);
  // The closing dash matters: with process id 42, names beginning "42-" are skipped while those of
  // process 421 are not.
  const std::string ours = prefix + std::to_string(::getpid()) + "-";
  std::optional<std::vector<std::string>> names = contentsOfDirectory(target.parent_path());
  if (!names) return;
  for (const std::string& name : *names) {
    // Names with another process id are taken for leftovers, so no other process may be writing
    // this target meanwhile. unlink does not remove folders, so an unfinished folder copy stays.
    if (name.starts_with(prefix) && !name.starts_with(ours)) ::unlink((target.parent_path() / name).c_str());
  }
}

bool removeItem(const fs::path& path, Error* error) {
  const fs::path target = cleanPath(path);
  struct stat info {};
  // remove_all accepts a missing path silently; this check makes it an error here.
  if (::lstat(target.c_str(), &info) != 0) return fail(error, errno, true, target);
  if (StepResult result = removeTree(target)) return fail(error, *result);
  return true;
}

std::optional<std::vector<std::string>> contentsOfDirectory(const fs::path& path, Error* error) {
  DIR* folder = ::opendir(path.c_str());
  if (!folder) return failNone(error, errno, false, path);
  std::vector<std::string> names;
  int readError = 0;
  for (;;) {
    // readdir answers null both at the end and on failure. Only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (!entry) {
      // Kept before closedir, which may change errno.
      readError = errno;
      break;
    }
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(folder);
  // A listing cut short by an error is discarded and not passed off as complete.
  if (readError != 0) return failNone(error, readError, false, path);
  // The file system returns names in no particular order; sorting by bytes makes the result
  // repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<Date> modificationDate(const fs::path& path, Error* error) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return failNone(error, errno, false, path);
  // Joins seconds and nanoseconds: 10 s and 250,000,000 ns give 10.25. A double cannot hold
  // present-day times to the nanosecond, so very close times may compare equal.
  return Date{static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9};
}

}  // namespace plat::files
