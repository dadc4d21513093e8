/*
 * Settles a package's items in the report cache once its post has been answered. The status code
 * picks removal or a move back to the pending part; both paths reach the cache through the
 * request's sender, under the reply's own flag, and then have the sender schedule a write.
 */
#include "pushclient/report/PSHReportResponse.h"

#include "platform/foundation/text/format.h"
#include "pushclient/model/PSHReportCache.h"
#include "pushclient/report/PSHReportRequest.h"
#include "pushclient/report/PSHReportSender.h"
#include "pushclient/utilities/PSHLogger.h"

namespace {

void log(const std::string& text, const PSHLevel& level) {
  PSHClassLogger<"PSHReportResponse">()->logMessage(std::nullopt, text, &level);
}

}  // namespace

void PSHReportResponse::handleReceipt() {
  const std::string info = PSH_TRACE_TEXT();
  // A 400 or 401 deletes just as a 200 does, so refused items do not return as history with later
  // reports. A 503, say, falls to the default and keeps them.
  switch (statusCode()) {
    case 200:
      deleteContent();
      log(plat::format("send report log succed,info:%@", info), PSHLevel::debug());
      break;
    case 400:
      deleteContent();
      log(plat::format("report Parameter Error,error Code:%ld,error info:%@", statusCode(), info), PSHLevel::error());
      break;
    case 401:
      deleteContent();
      log(plat::format("report Validate Error,error Code:%ld,error info:%@", statusCode(), info), PSHLevel::error());
      break;
    case 500:
      saveReportPackage();
      log(plat::format("report inner Error,error info:%@", info), PSHLevel::error());
      break;
    default:
      saveReportPackage();
      log(plat::format("report log failed,error Code:%ld,error info:%@", statusCode(), info), PSHLevel::error());
      break;
  }
}

void PSHReportResponse::deleteContent() {
  std::shared_ptr<PSHReportSender> sender = request() ? request()->sender() : nullptr;
  // The request holds its sender weakly, so a reply can outlive it; the cache is then left alone.
  if (!sender) return;
  const std::string key = std::to_string(reportFlag());
  sender->reportCache()->removeSendingObjectForKey(key);
  // An answer that arrives after the application resigned active finds the
  // package's items moved back to the pending part, under the same flag.
  sender->reportCache()->removeCacheObjectForKey(key);
  sender->reportCacheChanged();
}

void PSHReportResponse::saveReportPackage() {
  std::shared_ptr<PSHReportSender> sender = request() ? request()->sender() : nullptr;
  if (!sender) return;
  // A split request may already carry a later package's flag, so the reply's own flag is the key.
  sender->reportCache()->changeSendingObjectFailedForKey(std::to_string(reportFlag()));
  sender->reportCacheChanged();
}
