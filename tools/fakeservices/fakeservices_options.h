#pragma once
// The command line of fakeservices.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct FakeServicesOptions {
  bool help = false;
  // The application bundle whose "PushConfig.plist" names the push servers.
  std::filesystem::path bundle = "app/demo";
  // The host table that routes the other clients' host names (hbhost --hosts).
  std::filesystem::path hosts = "app/demo/services.hosts";
  // Stop after this many seconds; run until interrupted when absent.
  std::optional<double> seconds;
  // How long after the client's first login the core server sends its message.
  double messageDelay = 1;
};

inline constexpr const char* kFakeServicesUsage =
    "usage: fakeservices [--bundle DIR] [--hosts FILE] [--seconds N] [--message-after SECONDS]\n"
    "       fakeservices --help";

// The options, or nullopt with `error` set to what is wrong.
std::optional<FakeServicesOptions> parseFakeServicesOptions(const std::vector<std::string>& arguments,
                                                            std::string& error);
