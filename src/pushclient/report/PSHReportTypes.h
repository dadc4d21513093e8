#pragma once
// The six statistics reports, each adding one content item to the envelope,
// and their replies: launch, terminate, device, message status, location and
// crash. Device and location reports send nothing when their item equals
// the last one the service confirmed.

#include <cstdint>
#include <memory>
#include <string>

#include "pushclient/model/PSHPageFlow.h"
#include "pushclient/report/PSHReportRequest.h"
#include "pushclient/report/PSHReportResponse.h"

class PSHLocationInfo;

inline constexpr const char* kPSHLastDeviceInfoKey = "__PSHLastDeviceInfo";
inline constexpr const char* kPSHLastLocationKey = "__PSHLastLocation";
inline constexpr const char* kPSHCrashLogKey = "__PSHCrashLog";

// Installs a reply block that builds `Response`.
template <typename Response>
class PSHTypedReportRequest : public PSHReportRequest {
 public:
  using PSHReportRequest::PSHReportRequest;
  void setResponseBlock() override {
    std::weak_ptr<PSHReportRequest> weakSelf = weak_from_this();
    responseBlock_ = [weakSelf](const plat::UrlResponse& response, const plat::Data& data,
                                const PSHReportPackage& package) -> std::shared_ptr<PSHHttpResponse> {
      return std::make_shared<Response>(response.statusCode, data, weakSelf.lock(), package.reportFlag);
    };
  }
};

class PSHUserLoginReportResponse : public PSHReportResponse {
  using PSHReportResponse::PSHReportResponse;
};
class PSHUserActiveReportResponse : public PSHReportResponse {
  using PSHReportResponse::PSHReportResponse;
};
class PSHMessageReportResponse : public PSHReportResponse {
  using PSHReportResponse::PSHReportResponse;
};
class PSHCrashHandlerReportResponse : public PSHReportResponse {
  using PSHReportResponse::PSHReportResponse;
};
// On 200 the request's item becomes the last confirmed one.
class PSHUserDeviceReportResponse : public PSHReportResponse {
 public:
  using PSHReportResponse::PSHReportResponse;
  void handleReceipt() override;
};
class PSHLocationReportResponse : public PSHReportResponse {
 public:
  using PSHReportResponse::PSHReportResponse;
  void handleReceipt() override;
};

// Type 1, "active_launch".
class PSHUserLoginReportRequest : public PSHTypedReportRequest<PSHUserLoginReportResponse> {
 public:
  explicit PSHUserLoginReportRequest(std::weak_ptr<PSHReportSender> sender);
  bool packData() override;
};

// Type 2, "active_terminate": the app-use session and its pages.
class PSHUserActiveReportRequest : public PSHTypedReportRequest<PSHUserActiveReportResponse> {
 public:
  explicit PSHUserActiveReportRequest(std::weak_ptr<PSHReportSender> sender);
  bool packData() override;
  void setReportActives(PSHPageFlow actives, double sessionStartTime, double sessionCloseTime);

 private:
  PSHPageFlow actives_;
  double sessionStartTime_ = 0;
  double sessionCloseTime_ = 0;
};

// Type 3, "device_info".
class PSHUserDeviceReportRequest : public PSHTypedReportRequest<PSHUserDeviceReportResponse> {
 public:
  explicit PSHUserDeviceReportRequest(std::weak_ptr<PSHReportSender> sender);
  bool packData() override;

 private:
  // Appends `item` unless it equals the last confirmed one (then IsSendLock).
  void p_checkDeviceInfoChanged(const plat::Value& item);
};

// Type 4, "msg_status".
class PSHMessageReportRequest : public PSHTypedReportRequest<PSHMessageReportResponse> {
 public:
  explicit PSHMessageReportRequest(std::weak_ptr<PSHReportSender> sender);
  bool packData() override;
  void setActiveType(uint16_t messageType, std::string messageID);

 private:
  uint16_t messageType_ = 0;
  std::string messageID_;
};

// Type 5, "loc_info".
class PSHLocationReportRequest : public PSHTypedReportRequest<PSHLocationReportResponse> {
 public:
  PSHLocationReportRequest(std::weak_ptr<PSHReportSender> sender, std::shared_ptr<const PSHLocationInfo> info);
  bool packData() override;

 private:
  void p_checkLocationInfoChanged(const plat::Value& item);
  std::shared_ptr<const PSHLocationInfo> info_;
};

// Type 6, "crash_log": the first element of each stored crash record.
class PSHCrashHandlerReportRequest : public PSHTypedReportRequest<PSHCrashHandlerReportResponse> {
 public:
  explicit PSHCrashHandlerReportRequest(std::weak_ptr<PSHReportSender> sender);
  bool packData() override;
};
