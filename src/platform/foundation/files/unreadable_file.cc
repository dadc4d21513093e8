#include "platform/foundation/files/unreadable_file.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/log/log.h"

namespace plat::files {

namespace fs = std::filesystem;

namespace {

constexpr int kAsideNameAttempts = 100;

std::string utcStamp(Date date) {
  using namespace std::chrono;
  const sys_seconds time{seconds(static_cast<int64_t>(std::floor(date.secondsSince1970)))};
  const sys_days day = floor<days>(time);
  const year_month_day ymd{day};
  const hh_mm_ss clock{time - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

// A name beside the file that nothing holds yet.
std::optional<fs::path> freeAsideName(const fs::path& path) {
  const std::string base = path.string() + kUnreadableSuffix + utcStamp(Clock::shared()->now());
  for (int attempt = 1; attempt <= kAsideNameAttempts; ++attempt) {
    fs::path candidate = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    std::error_code error;
    if (!fs::exists(fs::symlink_status(candidate, error))) return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> moveUnreadableAside(const fs::path& path, std::string_view reason) {
  const std::optional<fs::path> aside = freeAsideName(path);
  std::error_code error;
  if (aside) fs::rename(path, *aside, error);
  if (!aside || error) {
    log("Cannot move the unreadable file %@ aside (%@): %@", path.string(),
        aside ? error.message() : std::string("every name is taken"), std::string(reason));
    return std::nullopt;
  }
  log("Moved the unreadable file %@ aside to %@: %@", path.string(), aside->filename().string(), std::string(reason));
  return aside;
}

}  // namespace plat::files
