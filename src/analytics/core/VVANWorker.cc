/*
 * Sends the listed envelope files by HTTP POST, from the front of the list, trying the configured
 * URLs in order until one takes the file. The list itself is the progress: a file answered with
 * 200 or no longer readable leaves it, and main ends when the list is empty or a post fails. After
 * a failed try the exit flag, then defcon, then latency decide whether the next URL gets its turn.
 * The URL list is static and has its own mutex.
 */
#include "analytics/core/VVANWorker.h"

#include <mutex>

#include "analytics/core/VVANBackgroundRequests.h"
#include "analytics/core/VivIdedeApp.h"
#include "analytics/core/VivIdedeJob.h"
#include "analytics/core/VivIdedeSession.h"
#include "analytics/core/VivIdedeThrift.h"
#include "analytics/records/VVANBaseEvent.h"
#include "analytics/storage/VivIdedeConfig.h"
#include "analytics/storage/VivIdedeUtility.h"
#include "analytics/utilities/VVANLog.h"
#include "analytics/utilities/VVANUtil.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/files/file_operations.h"

namespace {

std::mutex urlsMutex;
std::vector<std::string>& configuredURLs() {
  // Never destroyed: a job may read it while the process exits.
  static auto* urls =
      new std::vector<std::string>{VVANWorker::kDefaultUploadURL, VVANWorker::kDefaultFallbackUploadURL};
  return *urls;
}

}  // namespace

void VVANWorker::setUploadURLs(std::vector<std::string> urls) {
  std::lock_guard lock(urlsMutex);
  configuredURLs() = std::move(urls);
}

// Returns a copy, so postDataWithFile goes through a list that a concurrent setUploadURLs cannot
// change. An empty list makes a file fail without a request.
std::vector<std::string> VVANWorker::uploadURLs() {
  std::lock_guard lock(urlsMutex);
  return configuredURLs();
}

void VVANWorker::main() {
  VivIdedeApp& app = VivIdedeApp::sharedInstance();
  if (app.backgroundTaskEnabled()) app.activeBackgroundTask();
  // Ends because each true from postDataWithFile has taken the front entry off the list. The
  // background check follows the post, so a job begun in the background still tries one file.
  while (!envelopeFilePaths_.empty()) {
    if (VVANBackgroundRequests::stopped() || !postDataWithFile(envelopeFilePaths_.front())) break;
    if (VivIdedeSession::sharedInstance().appInBackGround()) break;
  }
  VivIdedeJob::sharedInstance().setJobRunning(false);
}

bool VVANWorker::postDataWithFile(const std::string& path) {
  VivIdedeJob& job = VivIdedeJob::sharedInstance();
  for (const std::string& url : uploadURLs()) {
    if (postDataToServer(url, path)) return true;
    if (VVANBackgroundRequests::stopped()) return false;
    // A defcon other than 0 gives up all waiting files, on disk too; clearing the list leaves no
    // paths of deleted files behind.
    if (job.defcon() != 0) {
      for (const std::string& file : envelopeFilePaths_) VivIdedeUtility::removeFile(file);
      envelopeFilePaths_.clear();
      return false;
    }
    // With a latency of 1 or more the remaining URLs are skipped, but the files stay on disk.
    if (job.latency() >= 1) return false;
  }
  return false;
}

plat::UrlRequest VVANWorker::setupRequest(const plat::Url& url) {
  VivIdedeApp& app = VivIdedeApp::sharedInstance();
  plat::UrlRequest request(url);
  request.cachePolicy = plat::UrlRequestCachePolicy::ReloadIgnoringLocalCacheData;
  request.setValue(std::string("envelope"), "Msg-Type");
  request.setValue(std::string("envelope"), "Content-Type");
  request.setValue(VVANUtil::sdkTypeString() + "/" + VVANUtil::sdkVersionString() + " " +
                       VVANUtil::urlEncode(VVANUtil::appDisplayNameString()) + "/" +
                       VVANUtil::urlEncode(VVANUtil::appVersionString(app.appVersion())) + " " +
                       VVANUtil::deviceModelString() + "/" + VVANUtil::osVersionString() + " " +
                       VVANUtil::md5(app.appid().value_or(std::string())),
                   "X-Ruriv-Sdk");
  request.setValue(std::to_string(vvanTruncateToInt64(VVANUtil::now() * 1000)), "X-Ruriv-UTC");
  return request;
}

bool VVANWorker::postDataToServer(const std::string& urlText, const std::string& path) {
  std::optional<plat::Url> url = plat::Url::parse(urlText);
  std::optional<plat::Data> body = plat::files::contentsOfFile(path);
  if (!url || !body) {
    // A file that went away has nothing left to send: drop it from the list.
    if (!body) std::erase(envelopeFilePaths_, path);
    return !body;
  }
  plat::UrlRequest request = setupRequest(*url);
  request.httpMethod = "POST";
  request.body = std::move(*body);
  const double started = VVANUtil::now();
  plat::UrlLoadResult result = VVANBackgroundRequests::send(std::move(request));
  // The process is exiting: the file stays for the next launch, and nothing
  // else is touched while static objects go.
  if (VVANBackgroundRequests::stopped()) return false;
  const int32_t spent = vvanTruncateToInt32((VVANUtil::now() - started) * 1000);
  const std::optional<std::string> contentType =
      result.response ? std::optional<std::string>(result.response->headerFields.count("Content-Type")
                                                       ? result.response->headerFields.at("Content-Type")
                                                       : std::string())
                      : std::nullopt;
  // The type must match exactly; a charset after it would not count. A match also proves that
  // there is a response, which the lines below dereference.
  const bool answered = !result.error && !result.data.empty() && contentType == "application/thrift";
  // The service holds an envelope it answered with 200, whatever the reply
  // says: the file goes before anything else is written, so that a process
  // that dies now leaves the least chance of sending it twice.
  if (answered && result.response->statusCode == 200) {
    VivIdedeUtility::removeFile(path);
    // path may refer to the front entry of this very list, so it is not read after the erase.
    std::erase(envelopeFilePaths_, path);
  }
  VivIdedeConfig::setLastPostDate();
  VivIdedeThrift& thrift = VivIdedeThrift::sharedInstance();
  thrift.clearControlPolicy();

  if (answered) {
    // The body of such a reply is not read and the file stays, so the next URL may be tried.
    if (result.response->statusCode != 200) {
      VVANLog("(Response Applog) {\"fail\": \"statusCode\":%d}", result.response->statusCode);
      VivIdedeConfig::incrementRequest(false, spent);
      return false;
    }
    const bool accepted = thrift.verifyResponseData(result.data);
    if (accepted) {
      VVANLog("(Response Applog) {\"success\": \"ok\"}");
      thrift.saveIdTracking();
    } else {
      VVANLog("(Response Applog) {\"fail\": \"error\"}");
    }
    VivIdedeConfig::incrementRequest(accepted, spent);
    // True even when verification failed: the file is already gone, so another URL would have
    // nothing to send.
    return true;
  }
  VivIdedeConfig::incrementRequest(false, spent);
  if (result.error) VVANLog("(Error   Applog) %@", result.error->description());
  return false;
}
