/*
 * Turns the argument list into options in one pass from left to right, over a struct that already
 * holds the defaults. A value is consumed together with its option, a repeated option keeps its
 * last value, and the first error ends the pass with nullopt.
 */
#include "fakeservices_options.h"

#include <cmath>
#include <cstdlib>

namespace {

// A day: longer runs are a mistake, and far longer ones would not fit the run loop's clock.
constexpr double kMaxSeconds = 24 * 60 * 60;

std::optional<double> seconds(const std::string& option, const std::string& value, std::string& error) {
  char* end = nullptr;
  const double number = std::strtod(value.c_str(), &end);
  // An empty value needs its own test, as strtod then stops at the terminating zero just as it
  // does after a full number. With "5s" it stops at the s, so the value is refused. NaN is neither
  // below 0 nor above the limit, so isfinite has to catch it.
  if (value.empty() || *end != '\0' || !std::isfinite(number) || number < 0 || number > kMaxSeconds) {
    error = option + " needs a number of seconds from 0 to 86400, not '" + value + "'";
    return std::nullopt;
  }
  return number;
}

}  // namespace

std::optional<FakeServicesOptions> parseFakeServicesOptions(const std::vector<std::string>& arguments,
                                                            std::string& error) {
  FakeServicesOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Help wins over whatever follows it, but an error before it is reported first.
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      return options;
    }
    const bool takesValue = argument == "--bundle" || argument == "--hosts" || argument == "--seconds" ||
                            argument == "--message-after";
    if (!takesValue) {
      error = "unexpected argument '" + argument + "'";
      return std::nullopt;
    }
    if (i + 1 >= arguments.size()) {
      error = argument + " needs a value";
      return std::nullopt;
    }
    // Taken as it stands, even if it looks like an option: --bundle --help names a folder called
    // --help.
    const std::string& value = arguments[++i];
    if (argument == "--bundle") {
      options.bundle = value;
    } else if (argument == "--hosts") {
      options.hosts = value;
    } else {
      std::optional<double> number = seconds(argument, value, error);
      if (!number) return std::nullopt;
      if (argument == "--seconds") {
        options.seconds = *number;
      } else {
        options.messageDelay = *number;
      }
    }
  }
  return options;
}
