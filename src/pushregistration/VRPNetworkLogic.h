#pragma once
// The requests of the push registration client: token registration, launch
// report, click and stay report, tags and aliases. Each is one JSON POST to
// the push message service, sent off the main thread; every response block
// runs on the main thread, exactly once. Nothing is retried: a click that
// was not delivered goes back into the message cache for the next report.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"

class VRPNetworkLogic {
 public:
  // A reply object (absent when none) and the error when the exchange failed.
  using Response = std::function<void(const plat::Value& reply, const std::optional<plat::Error>& error)>;
  // The tags the service holds (absent on an error), how many more it takes
  // (-1 when it did not say), and the error.
  using TagsResponse = std::function<void(const std::optional<std::set<std::string>>& tags, int64_t remain,
                                          const std::optional<plat::Error>& error)>;
  using TagResponse =
      std::function<void(const plat::Value& reply, int64_t remain, const std::optional<plat::Error>& error)>;
  using Finish = std::function<void()>;

  // Main thread. Registers a new token ("/register"; stored once the service
  // accepted it) or reports a launch with the current one ("/launch"); a
  // delivered reply sets the policies it carries and stamps today's date.
  static void sendRegister(const plat::Data& token);
  static void sendLaunch(const plat::Data& token);
  // "/register" when `isRegister`, else "/launch".
  static void sendToken(const plat::Data& token, bool isRegister);

  // Main thread. With an id and a time: reports that click with the cached
  // records; without: sends the cached records (nothing when there are
  // none). A report not delivered puts the click back into the cache. The
  // finish block runs afterwards on the main thread, delivered or not.
  static void sendClickMsgId(const std::optional<std::string>& msgId, std::optional<double> ts, Finish finish);

  // Main thread. Tags: a string, or an array of strings.
  static void getTags(TagsResponse response);
  static void addTag(const plat::Value& tags, TagResponse response);
  static void removeTag(const plat::Value& tags, TagResponse response);
  static void removeAllTags(TagResponse response);
  // Main thread. A type that is not a non-empty string is "NONE".
  static void addAlias(const plat::Value& name, const plat::Value& type, Response response);
  static void removeAlias(const plat::Value& name, const plat::Value& type, Response response);

  // Posts the parameters to the URL on the global queue and hands the judged
  // reply to `response` on the main thread. A reply that parses but that the
  // service did not mark as success or error is passed on without an error,
  // for the caller to judge; the service's error, an HTTP status outside 2xx,
  // a transport failure and an empty URL or parameters are errors.
  static void post(const std::string& url, const plat::Value& parameters, Response response);

};
