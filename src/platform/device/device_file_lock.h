#pragma once
// An advisory lock on a file in the device folder, held for the life of the
// object: what lets several processes of one device share files safely.

#include <filesystem>

namespace plat {

class DeviceFileLock {
 public:
  enum class Mode { Shared, Exclusive };

  // Opens (creating it and its folder when needed) and locks `lockFile`,
  // waiting for other holders. Every lock object opens the file afresh, so two
  // threads of one process exclude each other as two processes do.
  DeviceFileLock(const std::filesystem::path& lockFile, Mode mode);
  ~DeviceFileLock();
  DeviceFileLock(const DeviceFileLock&) = delete;
  DeviceFileLock& operator=(const DeviceFileLock&) = delete;

  // False when the file could not be opened or locked (the reason is logged);
  // the caller must not touch the files the lock guards.
  bool isLocked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace plat
