/*
 * Sends share counts to a local HTTP server and checks the address, method and body of the
 * requests as well as the way replies get back to their callers. Requests run on an operation
 * queue and completions arrive on the main thread, so tests call finish() before they look at
 * results. Refused arguments lead to neither a request nor a callback. The URL cache that belongs
 * to the application has to come through both good and failed requests unchanged.
 */
#include "analytics/services/VivIdedeSocialAnalytics.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "analytics/utilities/VVANUtil.h"
#include "fakeservices/fake_http_server.h"
#include "platform/net/urlloading/url_cache.h"
#include "platform/net/urlloading/url_loading_system.h"
#include "support/analytics_world.h"

namespace {

using antest::AnalyticsWorld;
using fakeservices::FakeHttpResponse;
using plat::Value;
using Social = VivIdedeSocialAnalytics;
using Weibos = std::vector<std::shared_ptr<VivIdedeSocialWeibo>>;

// Parts that are not given stay unset, and the query shows them as gaps or leaves them out.
std::shared_ptr<VivIdedeSocialWeibo> share(std::string platform, std::optional<std::string> post = std::nullopt,
                                           std::optional<std::string> user = std::nullopt,
                                           std::optional<Value::Dictionary> param = std::nullopt) {
  return std::make_shared<VivIdedeSocialWeibo>(std::move(platform), std::move(post), std::move(user),
                                               std::move(param));
}

struct Answer {
  Value reply;
  std::optional<plat::Error> error;
};

class VivIdedeSocialAnalyticsTest : public ::testing::Test {
 protected:
  // The service URL is static state, so TearDown has to replace it before the server goes away
  // with the fixture.
  void SetUp() override { Social::setServiceURL(server_.url("")); }
  void TearDown() override { Social::setServiceURL("http://share.analytics.example.invalid"); }

  // Posts and collects every call of the completion.
  void post(const Weibos& weibos, const std::string& key, const std::optional<std::string>& topic = std::nullopt) {
    // The completion writes into the fixture through this, so a test that posts must call finish()
    // before it ends.
    Social::postWeiboCounts(weibos, key, topic, [this](const Value& reply, const std::optional<plat::Error>& error) {
      answers_.push_back({reply, error});
    });
  }

  void finish() {
    // The queue has to be empty before the main loop runs: the completions are delivered there,
    // and running it first would miss those of requests still under way.
    Social::sharedInstance().operationQueue().waitUntilAllOperationsAreFinished();
    world_.runUntilIdle();
  }

  // The query as the service receives it, for the given lists.
  std::string query(const std::string& rest) const {
    // Targets are compared as whole texts, so the order of the parameters counts. The date is cut
    // to whole seconds and matches because the tests that use it don't move the world's clock
    // between building the query and sending.
    return "/share/api/key/?deviceid=" + VVANUtil::openDevIDString() +
           ",02:00:00:00:00:00&idtype=opendevid,mac" + rest +
           "&date=" + std::to_string(static_cast<int32_t>(world_.now()));
  }

  AnalyticsWorld world_;
  fakeservices::FakeHttpServer server_;
  std::vector<Answer> answers_;
};

TEST_F(VivIdedeSocialAnalyticsTest, TheRequestCarriesTheSharesInTheServicesForm) {
  struct Case {
    const char* name;
    Weibos weibos;
    std::optional<std::string> topic;
    std::string method;
    std::string target;
    std::string body;
  };
  // Missing ids join as empty texts. Two of them give ",", which is sent, while a single one gives
  // an empty text and the whole weiboid part is dropped. In the POST body the platforms are in
  // alphabetical order, qq before sina, although the shares were given the other way round.
  const std::vector<Case> cases = {
      {"one share without a post id: no post-id part, a GET", {share("sina", std::nullopt, "u1")}, std::nullopt,
       "GET", query("&platform=sina&channel=3&version=3.5.8&usid=u1"), ""},
      {"two shares without post ids: one comma", {share("sina"), share("qq")}, std::nullopt, "GET",
       query("&platform=sina,qq&channel=3&version=3.5.8&usid=,&weiboid=,"), ""},
      {"a topic with a blank", {share("sina", "p1", "u1")}, "new game", "GET",
       query("&platform=sina&channel=3&version=3.5.8&usid=u1&weiboid=p1&topic=new%20game"), ""},
      {"the caller's texts escaped, the list's commas kept", {share("a&b", "p,1", "ü"), share("c=d", "p2", "u 2")},
       std::nullopt, "GET",
       query("&platform=a%26b,c%3Dd&channel=3&version=3.5.8&usid=%C3%BC,u%202&weiboid=p%2C1,p2"), ""},
      {"parameters on two platforms: a POST of them keyed by platform",
       {share("sina", "p1", "u1", Value::Dictionary{{"x", Value(1)}}),
        share("qq", "p2", "u2", Value::Dictionary{{"y", Value("z")}})},
       std::nullopt, "POST", query("&platform=sina,qq&channel=3&version=3.5.8&usid=u1,u2&weiboid=p1,p2"),
       R"(data={"qq":{"y":"z"},"sina":{"x":1}})"},
  };
  // The same answer serves all the cases, as this test looks at the requests alone.
  server_.respond("/share/api/key/", FakeHttpResponse::withBody(R"({"st":200})"));
  for (const Case& test : cases) post(test.weibos, "key", test.topic);
  finish();
  const std::vector<fakeservices::FakeHttpRequest> requests = server_.requests();
  ASSERT_EQ(requests.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Two at a time: the order of arrival is not the order of the calls.
    auto found = std::find_if(requests.begin(), requests.end(), [&](const fakeservices::FakeHttpRequest& request) {
      return request.target == cases[i].target;
    });
    ASSERT_NE(found, requests.end()) << cases[i].target;
    EXPECT_EQ(found->method, cases[i].method);
    EXPECT_EQ(found->body, cases[i].body);
  }
}

TEST_F(VivIdedeSocialAnalyticsTest, EachCallerGetsItsOwnReplyOnceOnTheMainThread) {
  // The platform name in the query selects the answer, so each caller's reply can be traced back
  // to its own request.
  server_.handle("/share/api/key/", [](const fakeservices::FakeHttpRequest& request) {
    if (request.target.find("platform=broken") != std::string::npos) return FakeHttpResponse::closeWithoutAnswer();
    if (request.target.find("platform=missing") != std::string::npos) {
      return FakeHttpResponse(404, {}, R"({"msg":"no such key"})");
    }
    if (request.target.find("platform=text") != std::string::npos) return FakeHttpResponse::withBody("ok");
    return FakeHttpResponse::withBody(request.target.find("platform=a") != std::string::npos ? R"({"n":1})"
                                                                                              : R"({"n":2})");
  });
  // Keeps the platform with the answer, because replies may arrive in another order than the calls
  // were made.
  struct Seen {
    std::string platform;
    Answer answer;
    bool onMain;
  };
  std::vector<Seen> seen;
  for (const char* platform : {"a", "b", "missing", "text", "broken"}) {
    // The platform is captured by value, as the loop variable changes before the completion runs.
    // The list is captured by reference and stays alive because finish() runs below.
    Social::postWeiboCounts({share(platform)}, "key", std::nullopt,
                            [&seen, platform](const Value& reply, const std::optional<plat::Error>& error) {
                              seen.push_back({platform, {reply, error}, plat::RunLoop::main().isCurrent()});
                            });
  }
  finish();
  ASSERT_EQ(seen.size(), 5u) << "one call per request";
  for (const Seen& call : seen) {
    SCOPED_TRACE(call.platform);
    EXPECT_TRUE(call.onMain);
    if (call.platform == "a" || call.platform == "b") {
      EXPECT_EQ(call.answer.reply, Value(Value::Dictionary{{"n", Value(call.platform == "a" ? 1 : 2)}}));
      EXPECT_FALSE(call.answer.error);
    } else if (call.platform == "missing") {
      // A failing status gives both an error, with the HTTP status as its code, and the parsed
      // body, so the service's message is not lost.
      ASSERT_TRUE(call.answer.error);
      EXPECT_EQ(call.answer.error->domain, Social::kErrorDomain);
      EXPECT_EQ(call.answer.error->code, 404);
      EXPECT_EQ(call.answer.reply["msg"], Value("no such key"));
    } else if (call.platform == "text") {
      // A successful answer that is no JSON gives neither a reply nor an error, so a caller can't
      // take a missing error as proof of a reply.
      EXPECT_TRUE(call.answer.reply.isAbsent());
      EXPECT_FALSE(call.answer.error);
    } else {
      EXPECT_TRUE(call.answer.reply.isAbsent());
      ASSERT_TRUE(call.answer.error);
      // With the connection closed there is no HTTP status; the error comes from the URL loading
      // layer and keeps that domain.
      EXPECT_EQ(call.answer.error->domain, plat::kUrlErrorDomain);
    }
  }
}

TEST_F(VivIdedeSocialAnalyticsTest, BadArgumentsSendNothingAndNeverCallBack) {
  // An empty list, an empty key, and a null among the shares: one null refuses the whole list,
  // even beside a valid share. Callers get no error, so they must not wait for a callback.
  post({}, "key");
  post({share("sina")}, "");
  post({share("sina"), nullptr}, "key");
  finish();
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(answers_.empty());
}

TEST_F(VivIdedeSocialAnalyticsTest, TheApplicationsURLCacheIsLeftAlone) {
  // The application's own cache, with a page it keeps.
  auto cache = std::make_shared<plat::UrlCache>(1 << 20, 0, std::nullopt);
  // The shared cache is global to the process, so the old one is kept and put back at the end.
  const std::shared_ptr<plat::UrlCache> before = plat::UrlCache::sharedURLCache();
  plat::UrlCache::setSharedURLCache(cache);
  const plat::Url pageURL = *plat::Url::parse("http://pages.example.com/index.html");
  const plat::UrlRequest page(pageURL);
  plat::CachedUrlResponse kept;
  kept.response.url = pageURL;
  kept.response.statusCode = 200;
  kept.data = plat::Data{'k', 'e', 'p', 't'};
  cache->storeCachedResponse(kept, page);

  server_.handle("/share/api/key/", [](const fakeservices::FakeHttpRequest& request) {
    if (request.target.find("platform=broken") != std::string::npos) return FakeHttpResponse::closeWithoutAnswer();
    return FakeHttpResponse::withBody(R"({"st":200})");
  });
  // One request succeeds and one fails, since either path could replace, resize or empty the
  // cache.
  post({share("sina")}, "key");
  post({share("broken")}, "key");
  finish();
  ASSERT_EQ(answers_.size(), 2u);

  // Compares the pointers: the very same cache object must still be installed, and the next line
  // checks that it has its old capacity of 1048576 bytes.
  EXPECT_EQ(plat::UrlCache::sharedURLCache(), cache);
  EXPECT_EQ(cache->memoryCapacity(), 1u << 20);
  const std::optional<plat::CachedUrlResponse> still = cache->cachedResponseForRequest(page);
  ASSERT_TRUE(still) << "a failed request empties no cache";
  EXPECT_EQ(still->data, kept.data);
  plat::UrlCache::setSharedURLCache(before);
}

// An empty list gives no text rather than an empty one, a number among the texts spoils the whole
// join instead of being converted, and a lone text does not count as a list of one.
TEST(VivIdedeSocialArrays, OnlyAListOfTextsJoins) {
  EXPECT_EQ(Social::convertArrayToString(Value::array({Value("a"), Value("b")})), "a,b");
  EXPECT_EQ(Social::convertArrayToString(Value::array({})), std::nullopt);
  EXPECT_EQ(Social::convertArrayToString(Value::array({Value("a"), Value(1)})), std::nullopt);
  EXPECT_EQ(Social::convertArrayToString(Value("a")), std::nullopt);
}

}  // namespace
