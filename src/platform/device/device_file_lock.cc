/*
 * Takes a flock on a freshly opened descriptor, waiting as long as needed, and keeps the
 * descriptor as the sign of success.
 */
#include "platform/device/device_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/foundation/log/log.h"

namespace plat {

DeviceFileLock::DeviceFileLock(const std::filesystem::path& lockFile, Mode mode) {
  std::error_code ignored;
  // A failure here shows up as the open failing, which is logged.
  std::filesystem::create_directories(lockFile.parent_path(), ignored);
  // Close-on-exec matters: a program started meanwhile would otherwise inherit the descriptor and
  // keep the lock alive.
  int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    log("cannot open the lock file %@: %s", lockFile.string(), std::strerror(errno));
    return;
  }
  const int operation = mode == Mode::Exclusive ? LOCK_EX : LOCK_SH;
  int result;
  do {
    // A signal can interrupt the wait, hence the retry.
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    log("cannot lock %@: %s", lockFile.string(), std::strerror(errno));
    ::close(fd);
    return;
  }
  fd_ = fd;
}

DeviceFileLock::~DeviceFileLock() {
  // Closing the descriptor releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace plat
