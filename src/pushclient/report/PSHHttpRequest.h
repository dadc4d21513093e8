#pragma once
// One post of a report package: to the report type's address, then, when the
// connection fails, once to its backup address; a failure of both asks for a
// delayed resend and tells the delegate. The reply completes on the push
// client thread's run loop.

#include <memory>
#include <string>

#include "platform/foundation/runloop/dispatch_queue.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/net/urlloading/url_loading_system.h"
#include "pushclient/report/PSHReportRequest.h"
#include "pushclient/report/PSHReportResponse.h"

// Keeps itself alive while its connection runs, and keeps its request.
class PSHHttpRequest : public std::enable_shared_from_this<PSHHttpRequest> {
 public:
  static std::shared_ptr<PSHHttpRequest> create(std::weak_ptr<PSHHttpRequestDelegate> delegate,
                                                std::shared_ptr<PSHReportRequest> postData,
                                                std::shared_ptr<PSHReportPackage> package, std::string requestAddress,
                                                std::string backUpAddress);

  // Posts the package: its items wait in the sending cache first (when the
  // request keeps them there); without a network nothing is posted.
  void send();

  const std::shared_ptr<PSHReportRequest>& postData() const { return postData_; }
  const std::shared_ptr<PSHReportPackage>& package() const { return package_; }
  const std::string& requestAddress() const { return requestAddress_; }
  const std::string& backUpAddress() const { return backUpAddress_; }

 private:
  PSHHttpRequest(std::weak_ptr<PSHHttpRequestDelegate> delegate, std::shared_ptr<PSHReportRequest> postData,
                 std::shared_ptr<PSHReportPackage> package, std::string requestAddress, std::string backUpAddress);
  void writeToCache();
  void start(plat::UrlRequest request);
  void connectionDidFinish(plat::UrlLoadResult result);
  void connectionDidFail(const plat::UrlRequest& request, const plat::Error& error);

  plat::ThreadChecker threadChecker_;
  std::weak_ptr<PSHHttpRequestDelegate> delegate_;
  std::shared_ptr<PSHReportRequest> postData_;
  std::shared_ptr<PSHReportPackage> package_;
  std::string requestAddress_;
  std::string backUpAddress_;
  std::shared_ptr<plat::DispatchQueue> replyQueue_;
  bool triedBackUp_ = false;
};
