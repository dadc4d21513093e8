#pragma once
// One crash as the crash handler wrote it: what ended the process, where the
// executable was, and the crashing thread's stack. The handler writes it as
// text lines while the process dies; the next launch reads it back here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {

struct CrashRecord {
  enum class Kind { Signal, Exception };

  Kind kind = Kind::Signal;
  int signal = 0;              // the fatal signal; 0 for an exception
  uintptr_t faultAddress = 0;  // the address that faulted, for a signal
  int64_t time = 0;            // wall-clock seconds since 1970
  std::string exceptionType;   // the uncaught exception's type, readable
  std::string reason;          // its what(), when it has one
  std::string imageName;
  std::string imagePath;
  uintptr_t imageBaseAddress = 0;
  uintptr_t textAddress = 0;
  bool is64Bit = true;
  std::string buildId;  // formatted as formatBuildId writes it
  std::string cpuArch;
  // The crashing thread's stack, innermost frame first, one symbolised line
  // each ("binary(symbol+0x1f)[0x55d0c0de1234]").
  std::vector<std::string> frames;
  // What the capturing subsystem asked to have written with every record.
  std::vector<std::pair<std::string, std::string>> notes;
  // False when the process ended before the record was written whole.
  bool complete = false;

  std::string note(std::string_view key) const;
};

// "SIGSEGV" and so on for the signals a crash ends with; "SIG<number>" else.
std::string signalName(int signal);

// The records in a record file's text, oldest first. A record cut short
// still counts when it says what crashed; lines that make no sense are
// skipped.
std::vector<CrashRecord> parseCrashRecords(std::string_view text);

// The line format, shared with the handler that writes it. A record starts
// with kRecordStart and ends with kRecordEnd; each line between is a key, a
// space and a value in which a backslash, a line feed and a carriage return
// are escaped as \\, \n and \r.
namespace crash_record_format {
inline constexpr std::string_view kRecordStart = "crash-record 1";
inline constexpr std::string_view kRecordEnd = "end";
inline constexpr std::string_view kKind = "kind";
inline constexpr std::string_view kSignal = "signal";
inline constexpr std::string_view kFaultAddress = "fault_address";
inline constexpr std::string_view kTime = "time";
inline constexpr std::string_view kExceptionType = "exception_type";
inline constexpr std::string_view kReason = "reason";
inline constexpr std::string_view kImageName = "image_name";
inline constexpr std::string_view kImagePath = "image_path";
inline constexpr std::string_view kImageBase = "image_base_address";
inline constexpr std::string_view kTextAddress = "text_address";
inline constexpr std::string_view kImageBits = "image_bits";
inline constexpr std::string_view kBuildId = "build_id";
inline constexpr std::string_view kCpuArch = "cpu_arch";
inline constexpr std::string_view kFrame = "frame";
// "note KEY VALUE": the key has no space.
inline constexpr std::string_view kNote = "note";
}  // namespace crash_record_format

}  // namespace plat
