/*
 * Checks push registration requests without turning them away: faults are gathered as text in the
 * recorded request, and the reply does not depend on them. The constructor routes the known paths
 * to answer(), which runs the header, token and member checks, then stores the request and takes a
 * scripted reply under mutex_. The observer runs last, outside the lock. script(), observe() and
 * requests() share that state through the same mutex, so they may be used while the server is
 * running.
 */
#include "fakeservices/fake_registration_server.h"

#include <algorithm>
#include <set>

#include "platform/foundation/json/json.h"

namespace fakeservices {

namespace {

// True for an empty text too, so a caller that needs a certain length has to test it separately,
// as answer() does with 64.
bool isLowerHex(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Adds a problem for each fault found and goes on, so one request can report several; only a
// header that is not an object ends the check early.
void checkHeader(const plat::Value& header, std::vector<std::string>& problems) {
  if (!header.isDictionary()) {
    problems.push_back("no header object");
    return;
  }
  const auto& required = FakeRegistrationServer::requiredHeaderKeys();
  const auto& optional = FakeRegistrationServer::optionalHeaderKeys();
  for (const std::string& key : required) {
    if (!header[key].isString()) problems.push_back("header \"" + key + "\" is not text");
  }
  // Looks from the other side, at the keys actually sent. A required key with a wrong type was
  // reported above and is not reported again here.
  for (const auto& [key, value] : header.asDictionary()) {
    const bool known = std::find(required.begin(), required.end(), key) != required.end();
    const bool allowed = std::find(optional.begin(), optional.end(), key) != optional.end();
    if (!known && !allowed) problems.push_back("unexpected header \"" + key + "\"");
    if (allowed && !value.isNumber()) problems.push_back("header \"" + key + "\" is not a number");
  }
  // The three location members come together or not at all, with "lng" as the reference. With
  // "lat" alone, hasLocation is false while contains("lat") is true, so the mismatch is reported,
  // once however many members are lacking.
  const bool hasLocation = header.contains("lng");
  if (header.contains("lat") != hasLocation || header.contains("gps_time") != hasLocation) {
    problems.push_back("location members incomplete");
  }
  if (header["os"] != plat::Value("iOS") || header["sdk_type"] != plat::Value("iOS")) {
    problems.push_back("os or sdk_type is not \"iOS\"");
  }
}

void checkActions(const plat::Value& actions, std::vector<std::string>& problems) {
  if (!actions.isArray() || actions.empty()) {
    problems.push_back("actions is not a non-empty array");
    return;
  }
  for (const plat::Value& action : actions.asArray()) {
    // The size test catches unknown members: the checks before it account for three, or four with
    // "duration". An action with msg_id, action_type, ts and one stray key has size 4 where 3 is
    // expected, and is malformed.
    const bool shaped = action["msg_id"].isString() && !action["msg_id"].asString().empty() &&
                        action["action_type"] == plat::Value(1) && action["ts"].isNumber() &&
                        (!action.contains("duration") || action["duration"].isNumber()) &&
                        action.size() == (action.contains("duration") ? 4u : 3u);
    if (!shaped) problems.push_back("malformed action " + action.description());
  }
}

// The members besides "header" and "device_token" that each path carries.
std::set<std::string> extraMembers(const std::string& path) {
  // These members are both permitted and required by answer(). A path that falls through to the
  // empty set may carry nothing beyond the header and the token.
  if (path == "/tag/add" || path == "/tag/delete") return {"tags"};
  if (path == "/alias" || path == "/alias/delete") return {"alias", "type"};
  if (path == "/push_logs") return {"actions"};
  return {};
}

}  // namespace

const std::vector<std::string>& FakeRegistrationServer::paths() {
  static const std::vector<std::string> paths = {"/register", "/launch",     "/push_logs", "/tag/get",     "/tag/add",
                                                 "/tag/delete", "/tag/reset", "/alias",     "/alias/delete"};
  return paths;
}

const std::vector<std::string>& FakeRegistrationServer::requiredHeaderKeys() {
  static const std::vector<std::string> keys = {
      "idfa",         "oid",         "idfv",          "device_model", "is_jailbroken", "resolution", "os",
      "os_version",   "country",     "carrier",       "access",       "language",      "timezone",   "package_name",
      "app_version",  "short_version", "display_name", "sdk_version", "appkey",        "channel",    "sdk_type"};
  return keys;
}

const std::vector<std::string>& FakeRegistrationServer::optionalHeaderKeys() {
  static const std::vector<std::string> keys = {"req_time", "lng", "lat", "gps_time"};
  return keys;
}

FakeRegistrationServer::FakeRegistrationServer(std::shared_ptr<plat::Clock> clock, uint16_t port)
    : http_(std::move(clock), port, "push registration service") {
  // The handlers capture this and run on the server's thread. http_ is the last member, so the
  // mutex, scripts and record they use are already built.
  for (const std::string& path : paths()) {
    http_.handle(path, [this](const FakeHttpRequest& request) { return answer(request); });
  }
}

FakeHttpResponse FakeRegistrationServer::json(std::string body, int status) {
  return FakeHttpResponse(status, {{"Content-Type", "application/json"}}, std::move(body));
}

void FakeRegistrationServer::script(const std::string& path, std::vector<FakeHttpResponse> replies) {
  std::lock_guard lock(mutex_);
  // Replaces whatever was left of an earlier script for the path; an empty vector brings back the
  // default reply at once.
  scripts_[path].assign(replies.begin(), replies.end());
}

void FakeRegistrationServer::observe(Observer observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

std::vector<ReceivedRegistration> FakeRegistrationServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<ReceivedRegistration> FakeRegistrationServer::requestsFor(const std::string& path) const {
  std::vector<ReceivedRegistration> matching;
  // requests() returns a copy, so moving elements out of it leaves the server's record whole, and
  // the mutex is not held while filtering.
  for (ReceivedRegistration& request : requests()) {
    if (request.path == path) matching.push_back(std::move(request));
  }
  return matching;
}

// Builds the record in full before taking the mutex, so that parsing and checking do not hold up a
// thread reading the requests.
FakeHttpResponse FakeRegistrationServer::answer(const FakeHttpRequest& request) {
  ReceivedRegistration received;
  received.path = request.path;
  received.headers = request.headers;
  std::vector<std::string>& problems = received.problems;
  if (request.method != "POST") problems.push_back("method is " + request.method);
  auto contentType = request.headers.find("Content-type");
  if (contentType == request.headers.end() || contentType->second != "application/json;charset=utf-8") {
    problems.push_back("wrong Content-type");
  }
  std::optional<plat::Value> body = plat::json::read(request.body);
  if (!body || !body->isDictionary()) {
    problems.push_back("body is not a JSON object");
  } else {
    // Set only for a JSON object; for other bodies the record keeps a default value and the
    // problem text tells why.
    received.body = *body;
    checkHeader((*body)["header"], problems);
    const plat::Value& token = (*body)["device_token"];
    if (token && (!token.isString() || token.asString().size() != 64 || !isLowerHex(token.asString()))) {
      problems.push_back("device_token is not 64 lower-case hex digits");
    }
    const std::set<std::string> extras = extraMembers(request.path);
    for (const auto& [key, value] : body->asDictionary()) {
      if (key != "header" && key != "device_token" && !extras.count(key)) problems.push_back("unexpected member \"" + key + "\"");
    }
    // The loop above rejects members that do not belong, this one members that are missing or
    // badly shaped. For "/alias" both "alias" and "type" must be non-empty text, so an empty
    // "alias" is one problem.
    for (const std::string& key : extras) {
      if (key == "actions") {
        checkActions((*body)[key], problems);
      } else if (!(*body)[key].isString() || (*body)[key].asString().empty()) {
        problems.push_back("\"" + key + "\" is not non-empty text");
      }
    }
  }
  FakeHttpResponse reply = json(R"({"success":"ok"})");
  Observer observer;
  {
    // Recording the request and taking its reply under one lock keeps the two in step: the order
    // of requests for a path in requests_ is the order in which its script was used up.
    std::lock_guard lock(mutex_);
    requests_.push_back(received);
    std::deque<FakeHttpResponse>& script = scripts_[request.path];
    if (!script.empty()) {
      reply = std::move(script.front());
      script.pop_front();
    }
    // Copied so that it can be called after the lock is released. An observer that calls
    // requests() or script() would otherwise lock mutex_ a second time on the same thread. Replies
    // it scripts apply from the next request, as this one's is already chosen.
    observer = observer_;
  }
  if (observer) observer(received, reply);
  return reply;
}

}  // namespace fakeservices
