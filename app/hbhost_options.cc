#include "hbhost_options.h"

#include <cmath>
#include <cstdlib>

#include "platform/foundation/json/json.h"
#include "platform/foundation/url/url.h"
#include "scenario/scenario_arguments.h"

namespace {

// --help or --version, which answer wherever they stand; the first one counts.
std::optional<HostOptions> question(const std::string& argument) {
  HostOptions options;
  if (argument == "--help" || argument == "-h") {
    options.help = true;
  } else if (argument == "--version") {
    options.version = true;
  } else {
    return std::nullopt;
  }
  return options;
}

bool takesValue(const std::string& argument) {
  return argument == "--seconds" || argument == "--snapshot" || argument == "--scenario" ||
         argument == "--launch-notification" || argument == "--launch-url" || argument == "--hosts";
}

}  // namespace

std::optional<HostOptions> parseHostOptions(const std::vector<std::string>& arguments, std::string& error) {
  if (!arguments.empty()) {
    if (std::optional<HostOptions> asked = question(arguments[0])) return asked;
  }
  if (arguments.empty() || arguments[0] != "run") {
    error = arguments.empty() ? "no command given" : "unknown command '" + arguments[0] + "'";
    return std::nullopt;
  }
  HostOptions options;
  bool haveBundle = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (std::optional<HostOptions> asked = question(argument)) return asked;
    if (argument == "--debug-log") {
      options.debugLog = true;
      continue;
    }
    if (takesValue(argument)) {
      if (i + 1 >= arguments.size()) {
        error = argument + " needs a value";
        return std::nullopt;
      }
      const std::string& value = arguments[++i];
      if (argument == "--snapshot") {
        options.snapshotFolder = value;
      } else if (argument == "--scenario") {
        options.scenario = value;
      } else if (argument == "--hosts") {
        options.hostsFile = value;
      } else if (argument == "--launch-url") {
        std::optional<plat::Url> url = plat::Url::parse(value);
        if (!url || url->scheme().empty()) {
          error = "--launch-url needs an absolute URL, not '" + value + "'";
          return std::nullopt;
        }
        options.launchUrl = value;
      } else if (argument == "--launch-notification") {
        std::optional<plat::Value> payload = plat::json::read(value);
        if (!payload || !payload->isDictionary()) {
          error = "--launch-notification needs a JSON object, not '" + value + "'";
          return std::nullopt;
        }
        options.launchNotification = *payload;
      } else {
        char* end = nullptr;
        const double seconds = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0) {
          error = "--seconds needs a number of seconds, not '" + value + "'";
          return std::nullopt;
        }
        if (seconds > scenario::kLongestSeconds) {
          error = "--seconds takes at most " + std::to_string(static_cast<long long>(scenario::kLongestSeconds)) +
                  " (a year), not '" + value + "'; leave it out to run until interrupted";
          return std::nullopt;
        }
        options.seconds = seconds;
      }
      continue;
    }
    if (argument.rfind("--", 0) == 0 || haveBundle) {
      error = "unexpected argument '" + argument + "'";
      return std::nullopt;
    }
    options.bundle = argument;
    haveBundle = true;
  }
  if (!haveBundle) {
    error = "no bundle folder given";
    return std::nullopt;
  }
  return options;
}
