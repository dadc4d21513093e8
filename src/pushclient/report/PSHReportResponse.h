#pragma once
// The reply to one report post, and what its status does to the package's
// items: an answered package (200, 400, 401) leaves the sending cache; any
// other status moves it back to the pending part, where the next report
// takes it along as history.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"

class PSHReportRequest;
class PSHReportSender;
class PSHHttpResponse;

// Implemented by the report sender; called on the push client thread.
class PSHHttpRequestDelegate {
 public:
  virtual ~PSHHttpRequestDelegate() = default;
  virtual void didReceivedHttpFeedback(const std::shared_ptr<PSHHttpResponse>& response) = 0;
  // Both addresses failed for the package of `reportFlag`.
  virtual void didNotReceivedFromRequest(const std::shared_ptr<PSHReportRequest>& request, uint64_t reportFlag,
                                         const plat::Error& error) = 0;
};

class PSHHttpResponse {
 public:
  PSHHttpResponse(int64_t statusCode, plat::Data data, std::shared_ptr<PSHReportRequest> request, uint64_t reportFlag)
      : statusCode_(statusCode), data_(std::move(data)), request_(std::move(request)), reportFlag_(reportFlag) {}
  virtual ~PSHHttpResponse() = default;

  virtual void handleReceipt() {}
  virtual void deleteContent() {}
  virtual std::string description() const { return "need enable description"; }

  int64_t statusCode() const { return statusCode_; }
  const plat::Data& data() const { return data_; }
  const std::shared_ptr<PSHReportRequest>& request() const { return request_; }
  // The flag of the package this reply answers (not the request's latest).
  uint64_t reportFlag() const { return reportFlag_; }

 private:
  int64_t statusCode_;
  plat::Data data_;
  std::shared_ptr<PSHReportRequest> request_;
  uint64_t reportFlag_;
};

class PSHReportResponse : public PSHHttpResponse {
 public:
  using PSHHttpResponse::PSHHttpResponse;

  void handleReceipt() override;
  // The package's items leave the cache: the sending part, or the pending
  // part when they went back there while the post was out.
  void deleteContent() override;
  // The package's items go back to the pending part.
  void saveReportPackage();
};
