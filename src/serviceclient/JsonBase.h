#pragma once
// What the service clients' JSON writer and parser share: the trace of errors
// a call records instead of raising, and the nesting limit.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"

namespace serviceclient {

enum JsonErrorCode : int64_t {
  kJsonErrorUnsupported = 1,      // a value or key that JSON cannot hold
  kJsonErrorNumber = 2,           // a malformed or unrepresentable number
  kJsonErrorParse = 3,            // an unexpected character
  kJsonErrorType = 4,             // the top level is not an array or object
  kJsonErrorControlCharacter = 5, // an unescaped control character in a string
  kJsonErrorUnicode = 6,          // a broken \u escape or invalid UTF-8
  kJsonErrorDepth = 7,            // nested too deep
  kJsonErrorEscape = 8,           // an unknown escape sequence
  kJsonErrorTrailingComma = 9,
  kJsonErrorTrailingGarbage = 10,
  kJsonErrorEndOfInput = 11,
  kJsonErrorInput = 12,           // no input at all
};

class JsonBase {
 public:
  static constexpr const char* kErrorDomain = "com.vared.json";
  // The user-info key naming the error recorded just before (the trace's chain).
  static constexpr const char* kUnderlyingErrorKey = "NSUnderlyingError";
  static constexpr size_t kDefaultMaxDepth = 512;
  // Even "no limit" (a maxDepth of 0) stops at this depth: each level is a
  // stack frame of the recursive writer and parser, and deeper input would
  // exhaust the stack of a worker thread.
  static constexpr size_t kDepthCeiling = 1024;

  // The errors of the last call, oldest first; empty when it succeeded.
  const std::vector<plat::Error>& errorTrace() const { return errorTrace_; }
  // 0 means no limit of the caller's own (kDepthCeiling still holds).
  size_t maxDepth() const { return maxDepth_; }
  void setMaxDepth(size_t maxDepth) { maxDepth_ = maxDepth; }

  // Appends an error; it names the previous last error of the trace as its
  // underlying error.
  void addErrorWithCode(int64_t code, std::string description);
  void clearErrorTrace() { errorTrace_.clear(); }

  // The error an error of the trace names as recorded before it (domain,
  // code and description), or nullopt for the first of a trace.
  static std::optional<plat::Error> underlyingError(const plat::Error& error);
  // The trace as log lines show it: an array of the errors' descriptions.
  plat::Value errorTraceDescription() const;

 protected:
  // Enters one level of nesting; false (with a code 7 error) when that goes
  // past the limit. Every successful enter is paired with leaveNesting.
  // Inline: the writer and parser enter once per container.
  bool enterNesting() {
    if (++depth_ <= depthLimit()) return true;
    return refuseNesting();
  }
  void leaveNesting() { --depth_; }
  size_t depth() const { return depth_; }
  void resetDepth() { depth_ = 0; }

 private:
  size_t depthLimit() const { return maxDepth_ != 0 && maxDepth_ < kDepthCeiling ? maxDepth_ : kDepthCeiling; }
  bool refuseNesting();

  std::vector<plat::Error> errorTrace_;
  size_t maxDepth_ = kDefaultMaxDepth;
  size_t depth_ = 0;
};

}  // namespace serviceclient
