/*
 * Turns the argument list into HostOptions in one pass from left to right, stopping at the first
 * error with a message for the user. A request for help or the version returns at once with
 * otherwise default options, so the caller must look at those flags before using the bundle.
 * Options with a value take the argument after them, and those with a fixed form are checked on
 * the spot. If an option is repeated, the last value stays.
 */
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

// Keep this list in step with the branches of parseHostOptions. The last branch there takes what
// is left as --seconds, so a name added only here would have its value read as a number of
// seconds.
bool takesValue(const std::string& argument) {
  return argument == "--seconds" || argument == "--snapshot" || argument == "--scenario" ||
         argument == "--launch-notification" || argument == "--launch-url" || argument == "--hosts" || argument == "--device";
}

// A whole positive number of at most `limit`, read from the start of `text`.
std::optional<double> positiveNumber(const std::string& text, double limit) {
  // The first character must be a digit because strtod would also take leading spaces, a sign,
  // "inf" or "nan". Fractions are allowed: "2.5" gives 2.5.
  if (text.empty() || !(text[0] >= '0' && text[0] <= '9')) return std::nullopt;
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  // Text left over after the number, as in "3px", is refused, and so are 0 and a number too large
  // for a double, which strtod returns as infinity.
  if (*end != '\0' || !std::isfinite(number) || number <= 0 || number > limit) return std::nullopt;
  return number;
}

}  // namespace

std::optional<HostOptions::Screen> parseDeviceScreen(const std::string& text) {
  // Screens up to a large tablet's, scales up to the densest phone's.
  constexpr double kLongestSide = 4096;
  constexpr double kLargestScale = 4;
  // For "414x896@3" the x is at 3 and the @ at 7, giving "414", the three characters from 4 on,
  // "896", and "3". An @ before the x is refused, as the length at - by - 1 would wrap round.
  const size_t by = text.find('x');
  const size_t at = text.find('@');
  if (by == std::string::npos || at == std::string::npos || at < by) return std::nullopt;
  std::optional<double> width = positiveNumber(text.substr(0, by), kLongestSide);
  std::optional<double> height = positiveNumber(text.substr(by + 1, at - by - 1), kLongestSide);
  std::optional<double> scale = positiveNumber(text.substr(at + 1), kLargestScale);
  // positiveNumber only ensures more than 0, so a scale such as 0.5 has to be refused here.
  if (!width || !height || !scale || *scale < 1) return std::nullopt;
  return HostOptions::Screen{*width, *height, *scale};
}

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
      // The next argument is taken whatever it looks like, so `--snapshot --help` names a folder
      // called --help.
      const std::string& value = arguments[++i];
      if (argument == "--snapshot") {
        options.snapshotFolder = value;
      } else if (argument == "--scenario") {
        options.scenario = value;
      } else if (argument == "--hosts") {
        options.hostsFile = value;
      } else if (argument == "--device") {
        options.deviceScreen = parseDeviceScreen(value);
        if (!options.deviceScreen) {
          error = "--device needs WIDTHxHEIGHT@SCALE in points (at most 4096) and a scale from 1 to 4, "
                  "for example 414x896@3, not '" + value + "'";
          return std::nullopt;
        }
      } else if (argument == "--launch-url") {
        // Parsed only to check it: the launch receives the text as typed.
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
        // An empty value needs its own test, because strtod reads nothing, returns 0 and leaves
        // end at the terminator. Unlike the screen's numbers, 0 is accepted.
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
    // Searching backwards from position 0 can only match at the start, so this is a prefix test. A
    // second bundle folder is refused here too.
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
