#pragma once
// What the reports need from the rest of the push client: the stored
// identity that signs them, the channel of the device report, whether a
// network is there, and where each report type goes.

#include <cstdint>
#include <optional>
#include <string>

// Used on the push client thread only.
class PSHReportIdentity {
 public:
  virtual ~PSHReportIdentity() = default;

  virtual std::optional<std::string> appkey() const = 0;
  // 0 before the first registration.
  virtual uint32_t uid() const = 0;
  virtual std::optional<std::string> password() const = 0;
  virtual std::optional<std::string> channel() const = 0;
  // 0: no network.
  virtual int32_t currentNetworkStatus() const = 0;
  // The fixed address of a report type, and the one the address service
  // named as its backup; empty when there is none.
  virtual std::string defaultAddress(uint64_t reportType) const = 0;
  virtual std::string backUpAddress(uint64_t reportType) const = 0;
};
