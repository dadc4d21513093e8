#pragma once
// The command line of hbhost: "run BUNDLE_DIR [--seconds N] [--snapshot DIR]".

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct HostOptions {
  // Asked for the usage ("--help" or "-h"): nothing else is read.
  bool help = false;
  std::filesystem::path bundle;
  // Stop after this many seconds; run until interrupted when absent.
  std::optional<double> seconds;
  // Write a PNG of the window into this folder when stopping.
  std::optional<std::filesystem::path> snapshotFolder;
};

inline constexpr const char* kHostUsage = "usage: hbhost run BUNDLE_DIR [--seconds N] [--snapshot DIR]";
// The longest run --seconds may ask for: a year. Far larger values would not
// fit the run loop's clock.
inline constexpr double kMaxHostSeconds = 365.0 * 24 * 60 * 60;

// The options, or nullopt with `error` set to what is wrong.
std::optional<HostOptions> parseHostOptions(const std::vector<std::string>& arguments, std::string& error);
