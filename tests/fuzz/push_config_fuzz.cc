// Feeds arbitrary bytes, as the application's push configuration file, to the
// push client's configuration loader: a file it cannot use is refused with an
// alert, never a crash; a file it accepts gives a key of letters and digits.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/foundation/log/log.h"
#include "platform/foundation/url/url.h"
#include "pushclient/model/PSHPushConfig.h"

namespace {

// One scratch file for the process, in memory where the system offers it,
// removed when the process ends.
struct ScratchFile {
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  static std::filesystem::path folder() {
    std::error_code error;
    if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
    return std::filesystem::temp_directory_path();
  }
  const std::filesystem::path path = folder() / ("push_config_fuzz." + std::to_string(::getpid()) + ".plist");
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ScratchFile scratch;
  const std::filesystem::path& file = scratch.path;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  plat::LogCapture quiet;
  PSHPushConfig config;
  if (!config.loadWithUrl(plat::Url::fileUrl(file))) return 0;
  if (config.applicationKey().empty() || !PSHPushConfig::isValidAppKey(plat::Value(config.applicationKey()))) {
    std::abort();
  }
  if (config.pushChanel().empty()) std::abort();
  return 0;
}
