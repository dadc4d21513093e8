#pragma once
// Share counts: reports that content was shared to social platforms (for
// each share the platform, the account, the post and extra parameters, with
// an optional topic) in one request to the share-count service, and hands
// the parsed reply to the caller's completion on the main queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/runloop/operation_queue.h"
#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"

// One share.
class VivIdedeSocialWeibo {
 public:
  // An empty platform name is logged; the share is made anyway.
  VivIdedeSocialWeibo(std::string platformType, std::optional<std::string> weiboId, std::optional<std::string> usid,
                      std::optional<plat::Value::Dictionary> param);

  const std::string& platformType() const { return platformType_; }
  const std::optional<std::string>& weiboId() const { return weiboId_; }
  const std::optional<std::string>& userId() const { return userId_; }
  const std::optional<plat::Value::Dictionary>& param() const { return param_; }
  std::string description() const;

 private:
  std::string platformType_;
  std::optional<std::string> weiboId_;
  std::optional<std::string> userId_;
  std::optional<plat::Value::Dictionary> param_;
};

class VivIdedeSocialAnalytics {
 public:
  static constexpr const char* kErrorDomain = "VivIdedeSocialAnalytics";
  static constexpr double kTimeoutSeconds = 10;

  // The parsed reply (absent when there is none or it is not JSON) and the
  // error: a transport error, or a status outside 200 to 299 (code: the
  // status).
  using Completion = std::function<void(const plat::Value& reply, const std::optional<plat::Error>& error)>;

  static VivIdedeSocialAnalytics& sharedInstance();

  // Where the share-count service is: scheme, host and port (configuration;
  // tests point it at a server of their own). Any thread.
  static void setServiceURL(std::string url);
  static std::string serviceURL();

  // Any thread. Refuses (logs, sends nothing, never calls back) an empty
  // list, a null share or an empty key; otherwise sends one request and
  // calls `completion` once, on the main queue, with this request's reply.
  static void postWeiboCounts(const std::vector<std::shared_ptr<VivIdedeSocialWeibo>>& weibos,
                              const std::string& appKey, const std::optional<std::string>& topic,
                              Completion completion);

  // The texts joined with ","; nullopt (and a log line) for an empty list or
  // one holding something that is not text.
  static std::optional<std::string> convertArrayToString(const plat::Value& array);

  // The request URL for the lists (already in order); public for tests of its form.
  static std::string requestURL(const std::string& appKey, const std::vector<std::string>& platforms,
                                const std::vector<std::string>& users, const std::vector<std::string>& weiboIds,
                                const std::optional<std::string>& topic);

  plat::OperationQueue& operationQueue() { return operationQueue_; }

 private:
  VivIdedeSocialAnalytics();

  void postPlatform(std::string url, std::optional<plat::Data> body, Completion completion);

  plat::OperationQueue operationQueue_;
};
