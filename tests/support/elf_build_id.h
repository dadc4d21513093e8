#pragma once
// The build id of an executable file as its bytes on disk hold it, read apart
// from the loader's view that crash records take it from.

#include <filesystem>
#include <string>

namespace hbtest {

// Formatted as crash records write it; empty when the file has none.
std::string buildIdOfFile(const std::filesystem::path& path);

}  // namespace hbtest
