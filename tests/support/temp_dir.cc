/*
 * Makes a uniquely named folder on construction and deletes it with its contents on destruction.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace hbtest {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& parent) {
  std::string pattern = (parent / "hbtest-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in pattern itself, so path_ is set afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports a failed removal instead of throwing from the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path memoryFolder() {
  const std::filesystem::path memory = "/dev/shm";
  std::error_code error;
  if (std::filesystem::is_directory(memory, error) && ::access(memory.c_str(), W_OK | X_OK) == 0) return memory;
  return std::filesystem::temp_directory_path();
}

}  // namespace hbtest
