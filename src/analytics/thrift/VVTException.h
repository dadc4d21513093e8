#pragma once
// The errors of the analytics wire core: protocol errors (bad or hostile
// input, failed validation) and transport errors (reading past the end).

#include <exception>
#include <optional>
#include <string>

#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"

// Carries a name, a reason and a user info, as the platform's exceptions do.
class VVTException : public std::exception {
 public:
  // The user info holds the error under "error" when one is given, else nothing.
  VVTException(std::string name, std::string reason, std::optional<plat::Error> error = std::nullopt);

  // Reason "unknown".
  static VVTException exceptionWithName(std::string name);
  static VVTException exceptionWithName(std::string name, std::string reason);
  static VVTException exceptionWithName(std::string name, std::string reason, std::optional<plat::Error> error);

  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }
  // A dictionary {"error": <the error's description>}, or absent.
  const plat::Value& userInfo() const { return userInfo_; }
  const std::optional<plat::Error>& error() const { return error_; }

  // "<name>: <reason>", then "\n  userInfo = <user info>" when there is one.
  std::string description() const;
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string name_;
  std::string reason_;
  std::optional<plat::Error> error_;
  plat::Value userInfo_;
  std::string description_;
};

// A reason text from a printf-style format, as the wire core's messages are written.
std::string vvtReason(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Encoding errors, hostile input and failed record validation.
class VVTProtocolException : public VVTException {
 public:
  static constexpr const char* kName = "TProtocolException";
  explicit VVTProtocolException(std::string reason) : VVTException(kName, std::move(reason)) {}
};

// A read that needs more bytes than the transport holds.
class VVTTransportException : public VVTException {
 public:
  static constexpr const char* kName = "TTransportException";
  explicit VVTTransportException(std::string reason, std::optional<plat::Error> error = std::nullopt)
      : VVTException(kName, std::move(reason), std::move(error)) {}

  static VVTTransportException exceptionWithReason(std::string reason,
                                                   std::optional<plat::Error> error = std::nullopt) {
    return VVTTransportException(std::move(reason), std::move(error));
  }
};
