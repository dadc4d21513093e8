/*
 * Verifies signed reports and records what it finds, while the reply comes from a script whatever
 * the verdict. Both paths lead to answer(), which unpacks the body if the path calls for it,
 * recomputes the signature, checks the envelope and then, under mutex_, stores the report and
 * takes the next reply. Other threads read copies through reports() and items().
 */
#include "fakeservices/fake_report_server.h"

#include "platform/foundation/json/json.h"
#include "platform/foundation/text/text.h"
#include "platform/security/crypto/crypto.h"
#include "fakeservices/zlib_inflate.h"

namespace fakeservices {

namespace {

// Gives the digest as hex text, not raw bytes; the signature hashes these texts again.
std::string md5Hex(std::string_view text) {
  return plat::crypto::hex(plat::crypto::md5(text));
}

}  // namespace

// clock is copied rather than moved because http_, initialized after clock_, still needs it. A
// null clock makes clock_ the system clock, so receivedAt can be read without a check.
FakeReportServer::FakeReportServer(uint32_t uid, std::string password, std::shared_ptr<plat::Clock> clock,
                                   uint16_t port)
    : clock_(clock ? clock : plat::Clock::system()),
      uid_(uid),
      password_(std::move(password)),
      http_(clock, port, "push report service") {
  http_.handle(kReportPath, [this](const FakeHttpRequest& request) { return answer(request); });
  http_.handle(kUserPath, [this](const FakeHttpRequest& request) { return answer(request); });
}

std::string FakeReportServer::refusedURL(const char* path) {
  // Nothing listens at port 1, in the in-memory network and on loopback alike.
  return std::string("http://127.0.0.1:1") + path;
}

void FakeReportServer::script(std::vector<FakeHttpResponse> replies) {
  std::lock_guard lock(mutex_);
  // One queue serves both paths, so a badge report uses up a reply just as a gzip report does. A
  // new script replaces what is left of the old one.
  script_.assign(replies.begin(), replies.end());
}

void FakeReportServer::observe(Observer observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

std::vector<ReceivedReport> FakeReportServer::reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

std::vector<plat::Value> FakeReportServer::items() const {
  std::vector<plat::Value> items;
  for (const ReceivedReport& report : reports()) {
    const plat::Value& content = report.body["content"];
    // Reports without a content array add nothing, so the result can be shorter than reports().
    if (content.isArray()) {
      for (const plat::Value& item : content.asArray()) items.push_back(item);
    }
  }
  return items;
}

FakeHttpResponse FakeReportServer::answer(const FakeHttpRequest& request) {
  ReceivedReport report;
  report.path = request.path;
  report.target = request.target;
  report.receivedAt = clock_->secondsSince1970();
  report.headers = request.headers;
  std::string json = request.body;
  // A missing header reads as empty text and so fails the comparisons below just as a wrong value
  // does.
  auto header = [&](const char* name) {
    auto found = request.headers.find(name);
    return found == request.headers.end() ? std::string() : found->second;
  };
  if (request.path == kReportPath) {
    std::optional<std::string> inflated = inflateStream(request.body, CompressedFormat::Gzip);
    report.gzipped = inflated.has_value();
    if (!inflated) report.problems.push_back("body is not gzip");
    // A body that does not inflate is parsed as empty text, so the request is also reported as not
    // being a JSON object.
    json = inflated.value_or("");
    if (header("Content-Encoding") != "gzip") report.problems.push_back("no Content-Encoding: gzip");
    if (header("Content-Type") != "application/json") report.problems.push_back("wrong Content-Type");
  }
  // "Basic " + base64(uid ":" md5(uid md5(password) md5(body)))
  const std::string uidText = std::to_string(static_cast<int32_t>(uid_));
  // Hashes the body as it arrived, still compressed on the report path, not the inflated json. The
  // uid is written as a signed 32-bit number: 4294967295 becomes "-1" both here and in front of
  // the colon.
  const std::string signature = md5Hex(uidText + md5Hex(password_) + md5Hex(request.body));
  const std::string expected = uidText + ":" + signature;
  report.authorizationVerified =
      header("Authorization") == "Basic " + plat::text::base64Encode(plat::Data(expected.begin(), expected.end()));
  if (!report.authorizationVerified) report.problems.push_back("Authorization does not verify");

  std::optional<plat::Value> body = plat::json::read(json);
  if (!body || !body->isDictionary()) {
    report.problems.push_back("body is not a JSON object");
  } else {
    report.body = *body;
    // Only the report path has an envelope to check; a badge body needs to be no more than a JSON
    // object.
    if (request.path == kReportPath) {
      if ((*body)["platform"] != plat::Value("i")) report.problems.push_back("platform is not \"i\"");
      if (!(*body)["uid"].isInt()) report.problems.push_back("uid is not an integer");
      if ((*body)["sdk_ver"] != plat::Value("1.8.2")) report.problems.push_back("wrong sdk_ver");
      if (!(*body)["app_key"].isString()) report.problems.push_back("app_key is not text");
      const plat::Value& content = (*body)["content"];
      if (!content.isArray() || content.empty()) {
        report.problems.push_back("content is not a non-empty array");
      } else {
        for (const plat::Value& item : content.asArray()) {
          // Adds one problem per faulty item, so the same text can appear several times for one
          // report.
          if (!item["type"].isString() || !item["itime"].isInt()) report.problems.push_back("item without type or itime");
        }
      }
    }
  }
  FakeHttpResponse reply(200);
  Observer observer;
  {
    // Storing the report and taking its reply in one step keeps script order and record order the
    // same. The observer is copied here and called after the lock is released, so it may call
    // reports() or script() itself.
    std::lock_guard lock(mutex_);
    reports_.push_back(report);
    if (!script_.empty()) {
      reply = std::move(script_.front());
      script_.pop_front();
    }
    observer = observer_;
  }
  if (observer) observer(report, reply);
  return reply;
}

}  // namespace fakeservices
