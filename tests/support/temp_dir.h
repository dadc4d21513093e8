#pragma once
// A fresh temporary folder per test, removed when the test ends.

#include <filesystem>

namespace hbtest {

class TempDir {
 public:
  TempDir();
  // Made in `parent` instead of the system's temporary folder.
  explicit TempDir(const std::filesystem::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

 private:
  std::filesystem::path path_;
};

// A folder in memory (/dev/shm) when the machine has one, else the system's
// temporary folder: for tests and benchmarks that write and sync files often
// and lose nothing by it when the machine stays up.
std::filesystem::path memoryFolder();

}  // namespace hbtest
