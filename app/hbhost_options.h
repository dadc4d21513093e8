#pragma once
// The command line of hbhost: "run BUNDLE_DIR [options]", --help or --version.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value/value.h"

struct HostOptions {
  // Asked for the usage ("--help" or "-h") or the version ("--version"):
  // nothing else is read.
  bool help = false;
  bool version = false;
  std::filesystem::path bundle;
  // Stop after this many seconds; run until interrupted when absent.
  std::optional<double> seconds;
  // Write a PNG of the window into this folder when stopping; scenario
  // snapshots go there too.
  std::optional<std::filesystem::path> snapshotFolder;
  // Steps to run from launch on ("-" reads them from standard input); the
  // host stops after the last one. Without it, steps typed on standard input
  // run as they come.
  std::optional<std::filesystem::path> scenario;
  // What the system hands the launch: an opened remote notification's payload
  // (a JSON object) and an opened URL.
  std::optional<plat::Value> launchNotification;
  std::optional<std::string> launchUrl;
  // Debug lines of the log are written too.
  bool debugLog = false;
  // The device's host table (plat::HostTable): names it lists resolve, and
  // are connected to, where it says.
  std::optional<std::filesystem::path> hostsFile;
  // The device's screen ("--device 414x896@3"): width and height in points
  // and scale, written into the device profile before the launch.
  struct Screen {
    double width = 0;
    double height = 0;
    double scale = 0;
  };
  std::optional<Screen> deviceScreen;
};

inline constexpr const char* kHostUsage =
    "usage: hbhost run BUNDLE_DIR [--seconds N] [--snapshot DIR] [--scenario FILE|-]\n"
    "                             [--launch-notification JSON] [--launch-url URL] [--hosts FILE]\n"
    "                             [--device WxH@S] [--debug-log]\n"
    "       hbhost --help | --version";

// "WxH@S" (points and scale, e.g. "414x896@3"); nullopt when it is not one.
std::optional<HostOptions::Screen> parseDeviceScreen(const std::string& text);

// The options, or nullopt with `error` set to what is wrong.
std::optional<HostOptions> parseHostOptions(const std::vector<std::string>& arguments, std::string& error);
