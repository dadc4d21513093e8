/*
 * Turns the text of a record file back into CrashRecord values, line by line, skipping what it
 * does not understand. parseCrashRecords opens a record at each start line, lets applyLine fill
 * one field per key line, and closes the record at the end line, at the next start line or when
 * the text runs out. A record counts only once its kind line has been understood. Looking up a
 * note by key and naming a signal are small helpers beside the parser.
 */
#include "platform/diagnostics/crash_record.h"

#include <signal.h>

#include <charconv>

namespace plat {

namespace {

namespace format = crash_record_format;

// Works in one pass from the left, so each backslash consumes the character after it: the
// characters a, backslash, backslash, n become a, backslash, n and not a line feed. A lone
// backslash at the end, as a cut value may have, is kept.
std::string unescape(std::string_view value) {
  std::string text;
  text.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    const char next = value[++i];
    text += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return text;
}

template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
  int base = 10;
  // from_chars does not accept the 0x prefix, so it is stripped and only selects the base. The
  // whole text must be used up: 0x2a gives 42, while 12x, an empty text or a value too large for
  // Number gives nullopt.
  if (text.starts_with("0x")) {
    text.remove_prefix(2);
    base = 16;
  }
  Number number{};
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), number, base);
  if (problem != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// Applies one "key value" line; false when the line is not understood.
bool applyLine(CrashRecord& record, bool& knowsWhatCrashed, std::string_view key, std::string_view value) {
  if (key == format::kKind) {
    if (value != "signal" && value != "exception") return false;
    record.kind = value == "signal" ? CrashRecord::Kind::Signal : CrashRecord::Kind::Exception;
    knowsWhatCrashed = true;
  } else if (key == format::kSignal) {
    auto number = parseNumber<int>(value);
    if (!number) return false;
    record.signal = *number;
  } else if (key == format::kFaultAddress) {
    auto number = parseNumber<uintptr_t>(value);
    if (!number) return false;
    record.faultAddress = *number;
  } else if (key == format::kTime) {
    auto number = parseNumber<int64_t>(value);
    if (!number) return false;
    record.time = *number;
  } else if (key == format::kImageBase) {
    auto number = parseNumber<uintptr_t>(value);
    if (!number) return false;
    record.imageBaseAddress = *number;
  } else if (key == format::kTextAddress) {
    auto number = parseNumber<uintptr_t>(value);
    if (!number) return false;
    record.textAddress = *number;
  } else if (key == format::kImageBits) {
    record.is64Bit = value != "32";
  } else if (key == format::kExceptionType) {
    record.exceptionType = unescape(value);
  } else if (key == format::kReason) {
    record.reason = unescape(value);
  } else if (key == format::kImageName) {
    record.imageName = unescape(value);
  } else if (key == format::kImagePath) {
    record.imagePath = unescape(value);
  } else if (key == format::kBuildId) {
    record.buildId = std::string(value);
  } else if (key == format::kCpuArch) {
    record.cpuArch = std::string(value);
  } else if (key == format::kFrame) {
    record.frames.push_back(std::string(value));  // written as backtrace_symbols_fd writes it
  } else if (key == format::kNote) {
    const size_t space = value.find(' ');
    if (space == std::string_view::npos || space == 0) return false;
    record.notes.emplace_back(std::string(value.substr(0, space)), unescape(value.substr(space + 1)));
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string CrashRecord::note(std::string_view key) const {
  for (const auto& [name, value] : notes) {
    // The first of several equal keys wins; a missing key looks the same as an empty value.
    if (name == key) return value;
  }
  return {};
}

std::string signalName(int signal) {
  switch (signal) {
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGSEGV: return "SIGSEGV";
    case SIGTRAP: return "SIGTRAP";
    case SIGPIPE: return "SIGPIPE";
    default: return "SIG" + std::to_string(signal);
  }
}

std::vector<CrashRecord> parseCrashRecords(std::string_view text) {
  std::vector<CrashRecord> records;
  std::optional<CrashRecord> current;
  bool knowsWhatCrashed = false;
  const auto finish = [&] {
    // A record without a kind is dropped here; one with a kind but no end line is kept, with
    // complete still false.
    if (current && knowsWhatCrashed) records.push_back(std::move(*current));
    current.reset();
    knowsWhatCrashed = false;
  };
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    // A last line without its line feed was cut short: it is not trusted.
    if (newline == std::string_view::npos) break;
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline + 1);
    if (line == format::kRecordStart) {
      // A start line while a record is open means that record was never ended, so it is closed
      // first.
      finish();
      current.emplace();
      continue;
    }
    if (!current) continue;
    if (line == format::kRecordEnd) {
      current->complete = true;
      finish();
      continue;
    }
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    (void)applyLine(*current, knowsWhatCrashed, line.substr(0, space), line.substr(space + 1));
  }
  finish();
  return records;
}

}  // namespace plat
