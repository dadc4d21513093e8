#pragma once
// One upload job on the client's send queue: posts the pending envelope
// files, oldest first, to the log upload endpoint (a primary, then a
// fallback), deletes each file once the server answered it, and counts
// successes and failures for the next log entry.

#include <string>
#include <vector>

#include "platform/net/urlloading/url_request.h"

class VVANWorker {
 public:
  static constexpr const char* kPath = "/app_logs";
  // Under a reserved domain that never resolves: a host names the real
  // service with setUploadURLs, or routes the names (plat::HostTable).
  static constexpr const char* kDefaultUploadURL = "http://alog.analytics.example.invalid/app_logs";
  static constexpr const char* kDefaultFallbackUploadURL = "http://alog-backup.analytics.example.invalid/app_logs";

  // The upload URLs tried in order; configuration (tests point them at a
  // server of their own). Any thread.
  static void setUploadURLs(std::vector<std::string> urls);
  static std::vector<std::string> uploadURLs();

  explicit VVANWorker(std::vector<std::string> envelopeFilePaths) : envelopeFilePaths_(std::move(envelopeFilePaths)) {}

  // On the send queue: posts until a post fails or the application leaves
  // the foreground; then the job is over.
  void main();
  // True when the file was answered (and deleted).
  bool postDataWithFile(const std::string& path);
  bool postDataToServer(const std::string& url, const std::string& path);
  static plat::UrlRequest setupRequest(const plat::Url& url);

  const std::vector<std::string>& envelopeFilePaths() const { return envelopeFilePaths_; }

 private:
  std::vector<std::string> envelopeFilePaths_;
};
