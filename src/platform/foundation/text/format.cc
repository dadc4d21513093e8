/*
 * Fills a percent-style format from a list of typed arguments. formatArgs scans the format once,
 * copies plain text, gathers the flags, width and precision of each conversion, and has asText,
 * asSigned or asDouble turn the next argument into the type that the conversion wants. Numbers are
 * then written by snprintf with a length modifier chosen here, so the one in the format has no
 * influence.
 */
#include "platform/foundation/text/format.h"

#include <cstdio>

namespace plat {

namespace {

// The visitor is compiled for every type the argument can hold, so `if constexpr` has to discard
// the branches that would not compile, such as description() on an integer. asSigned and asDouble
// are built the same way.
std::string asText(const FormatArg& arg) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, Value>) {
          return v.description();
        } else {
          return Value(v).stringValue();
        }
      },
      arg.storage());
}

// A uint64_t above the signed maximum turns negative here, and the unsigned conversions cast it
// back: 18446744073709551615 prints in full with %u, but as -1 with %d.
int64_t asSigned(const FormatArg& arg) {
  return std::visit(
      [](const auto& v) -> int64_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return Value(v).integerValue();
        } else if constexpr (std::is_same_v<T, Value>) {
          return v.integerValue();
        } else {
          return static_cast<int64_t>(v);
        }
      },
      arg.storage());
}

double asDouble(const FormatArg& arg) {
  return std::visit(
      [](const auto& v) -> double {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return Value(v).doubleValue();
        } else if constexpr (std::is_same_v<T, Value>) {
          return v.doubleValue();
        } else {
          return static_cast<double>(v);
        }
      },
      arg.storage());
}

// "0" counts as a flag, so in "%08d" the 0 is taken first and 8 is left as the width.
bool isFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string formatArgs(std::string_view format, const std::vector<FormatArg>& args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    // Scanning by byte is enough for UTF-8, since no byte of a multi-byte character equals "%".
    char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    // Collect flags, width and precision, then skip length modifiers.
    const size_t start = i;
    size_t j = i + 1;
    // Holds what snprintf will get, without the length modifier: "%5.2lf" leaves "%5.2" here, and
    // the conversion letter is added below.
    std::string spec = "%";
    while (j < format.size() && isFlag(format[j])) spec += format[j++];
    while (j < format.size() && isDigit(format[j])) spec += format[j++];
    if (j < format.size() && format[j] == '.') {
      spec += format[j++];
      while (j < format.size() && isDigit(format[j])) spec += format[j++];
    }
    while (j < format.size() && std::string_view("hlqLzjt").find(format[j]) != std::string_view::npos) ++j;
    // The format ended inside a conversion: the tail, such as "%" or "%5l", is copied as it
    // stands.
    if (j >= format.size()) {
      out.append(format.substr(i));
      break;
    }
    char conversion = format[j];
    i = j + 1;
    const FormatArg* arg = next < args.size() ? &args[next] : nullptr;
    char buffer[128];
    switch (conversion) {
      case '@':
      case 's':
        if (arg) out += asText(*arg);
        ++next;
        break;
      case 'd':
      case 'i':
        if (arg) {
          // The argument is passed as long long, so the spec must say "ll" whatever the format
          // said: "%5d" becomes "%5lld".
          std::snprintf(buffer, sizeof buffer, (spec + "lld").c_str(), static_cast<long long>(asSigned(*arg)));
          out += buffer;
        }
        ++next;
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        if (arg) {
          std::snprintf(buffer, sizeof buffer, (spec + "ll" + conversion).c_str(),
                        static_cast<unsigned long long>(asSigned(*arg)));
          out += buffer;
        }
        ++next;
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
        if (arg) {
          std::snprintf(buffer, sizeof buffer, (spec + conversion).c_str(), asDouble(*arg));
          out += buffer;
        }
        ++next;
        break;
      case 'c':
        if (arg) out += static_cast<char>(asSigned(*arg));
        ++next;
        break;
      // Takes no argument: in "%y %d" the first one goes to %d.
      default:
        // Not a conversion we know: keep the text as written.
        out.append(format.substr(start, i - start));
        break;
    }
  }
  return out;
}

}  // namespace plat
