// The browser engine of a test process keeps what pages store in a folder of
// its own that lasts as long as the process: the engine starts once and is
// shared by every test, while each test's device comes and goes. Compiled
// into the test executables that show pages.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/web/engine/web_engine.h"

namespace {

std::filesystem::path& storageFolder() {
  static std::filesystem::path folder;
  return folder;
}

void removeStorage() {
  std::error_code ignored;
  std::filesystem::remove_all(storageFolder(), ignored);
}

const bool storageSet = [] {
  std::error_code ignored;
  std::string pattern = (std::filesystem::temp_directory_path(ignored) / "hbtest-web-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return false;
  storageFolder() = pattern;
  std::atexit(removeStorage);
  return plat::web::WebEngine::setStorage(plat::web::WebEngineStorage::under(storageFolder()));
}();

}  // namespace
