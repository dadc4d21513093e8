#pragma once
// The base of every HTTP report of the push client: the signed, gzip JSON
// envelope, and the packaging of content items (the report's own and the
// history the cache holds) into posts of limited size.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/value/value.h"
#include "platform/net/urlloading/url_request.h"

class PSHReportSender;
class PSHHttpResponse;

// One post: the package's own flag and items and the request that carries
// them. A resend posts this same package again.
struct PSHReportPackage {
  uint64_t reportFlag = 0;
  plat::Value::Array items;  // newest first
  std::optional<plat::UrlRequest> urlRequest;
  int64_t reSendTimerIndex = 0;  // delayed resends done so far
};

// Lives on the push client thread from its creation by the report sender
// until its last post has ended.
class PSHReportRequest : public std::enable_shared_from_this<PSHReportRequest> {
 public:
  static constexpr const char* kSdkVersion = "1.8.2";
  // A package grows while it stays within this many bytes.
  static constexpr size_t kMaxPackageBytes = 1024;
  // History beyond this many bytes is dropped.
  static constexpr size_t kMaxContentBytes = 10240;
  static constexpr uint8_t kValidRequired = 1;
  static constexpr uint8_t kLoginRequired = 2;

  using ResponseBlock = std::function<std::shared_ptr<PSHHttpResponse>(
      const plat::UrlResponse& response, const plat::Data& data, const PSHReportPackage& package)>;

  explicit PSHReportRequest(std::weak_ptr<PSHReportSender> sender);
  virtual ~PSHReportRequest() = default;

  // Adds this report's item to reportContents (or sets IsSendLock); false
  // when it adds nothing. The base answers whether it may add.
  virtual bool packData();
  // The next package's compact JSON envelope, or nullopt when there is
  // nothing to send; on nullopt the history drawn for it goes back to the cache.
  virtual std::optional<plat::Data> packetData();
  // The post of the next package, or nullopt.
  virtual std::optional<plat::UrlRequest> generateReportRequest();
  // Hands the request to the sender.
  void send();
  // Asks for a delayed resend of `package`; false when none is left.
  virtual bool startDelaySend(const std::shared_ptr<PSHReportPackage>& package);
  // Whether the package's items wait in the sending cache for the reply.
  virtual bool cacheRequestRequired() const { return true; }
  virtual bool isSendRequestLock() const { return false; }
  virtual void setIsSendRequestLock(bool /*lock*/) {}
  // Installs the block that builds this report's reply object.
  virtual void setResponseBlock() {}

  bool validRequired() const { return (controlFlag_ & kValidRequired) != 0; }
  bool loginRequired() const { return (controlFlag_ & kLoginRequired) != 0; }
  // MD5 of the app key, the device identifier and the whole seconds of reportTimeStamp.
  std::string generateSessionId() const;
  // Equal but for "itime".
  static bool compareDeviceInfoFrom(const plat::Value& from, const plat::Value& to);

  uint64_t reportType() const { return reportType_; }
  uint8_t controlFlag() const { return controlFlag_; }
  bool IsSendLock() const { return IsSendLock_; }
  bool isSubpackage() const { return isSubpackage_; }
  bool isResend() const { return isResend_; }
  void setIsResend(bool resend) { isResend_ = resend; }
  uint64_t reportFlag() const { return reportFlag_; }
  void setReportFlag(uint64_t flag) { reportFlag_ = flag; }
  double reportTimeStamp() const { return reportTimeStamp_; }
  const plat::Value::Array& reportContents() const { return reportContents_; }
  const plat::Value::Array& realContents() const { return realContents_; }
  const plat::Value& content() const { return content_; }
  const plat::Data& bodyData() const { return bodyData_; }
  const ResponseBlock& responseBlock() const { return responseBlock_; }
  std::shared_ptr<PSHReportSender> sender() const { return sender_.lock(); }

 protected:
  // The item is this report's content and the newest of reportContents.
  void appendContent(plat::Value item);
  // The authorization header for `body`, signed with the stored identity.
  std::string authorization(const plat::Data& body) const;

  uint64_t reportType_ = 0;
  uint8_t controlFlag_ = kValidRequired;
  bool IsSendLock_ = false;
  double reportTimeStamp_ = 0;
  plat::Value content_;
  plat::Data bodyData_;
  ResponseBlock responseBlock_;

 private:
  plat::Value envelope() const;
  // Length of the compact JSON of the envelope's fixed keys and of the newest item, + 10.
  size_t p_calculateCurrentSize(const plat::Value& envelope) const;
  void p_addHistoryFile();
  void p_dropContentBeyondMaxSize(const plat::Value& envelope);
  void p_addContents(const plat::Value& envelope);
  void returnDrawnHistory();

  std::weak_ptr<PSHReportSender> sender_;
  bool isSubpackage_ = false;
  bool isResend_ = false;
  uint64_t reportFlag_ = 0;
  plat::Value::Array reportContents_;  // oldest first
  plat::Value::Array realContents_;    // newest first
  // The cache entries drawn as history for the package being built, to put
  // back when nothing is sent.
  std::vector<std::pair<std::string, plat::Value>> drawnHistory_;
};
