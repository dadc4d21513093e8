/*
 * Runs the refresh of the online configuration against a local server and checks what is sent,
 * stored and announced. A refresh asks for the update time first, and a stamp newer than the
 * stored one leads to a second request for the configuration itself. Tests prepare the answers,
 * call refresh(), then look at the server's requests, the stored settings and the collected
 * notifications. The ad URL has a fetch of its own, which asks for the configuration before it
 * asks for the ads.
 */
#include "analytics/services/VivIdedeOnlineConfig.h"

#include <gtest/gtest.h>

#include "analytics/VivIdede.h"
#include "analytics/core/VivIdedeApp.h"
#include "analytics/core/VivIdedeInternal.h"
#include "analytics/storage/VivIdedeConfig.h"
#include "analytics/utilities/VVANUtil.h"
#include "fakeservices/fake_upload_server.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "support/analytics_world.h"

namespace {

using antest::AnalyticsWorld;
using fakeservices::FakeHttpRequest;
using fakeservices::FakeUploadServer;
using plat::Value;

VivIdedeOnlineConfig& config() { return VivIdedeOnlineConfig::sharedInstance(); }

class VivIdedeOnlineConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both service addresses lead to the same server, so tests tell the requests apart by their
    // path.
    VivIdedeOnlineConfig::setServiceURLs(server_.serviceURL(), server_.serviceURL());
    finished_ = plat::NotificationCenter::defaultCenter().addObserver(
        VivIdedeOnlineConfig::kFinishedNotification, [this](const plat::Notification& notification) {
          // The thread is noted during delivery, because it can't be found out afterwards.
          notifications_.push_back({notification.userInfo, plat::RunLoop::main().isCurrent()});
        });
  }
  void TearDown() override {
    // Drains outstanding work while the members still exist: the observer writes to notifications_
    // through this, and requests may still need the server.
    finish();
    // The addresses are static state that outlasts the fixture, so they are set again after each
    // test.
    VivIdedeOnlineConfig::setServiceURLs("http://oc.analytics.example.invalid", "http://ad.analytics.example.invalid");
  }

  void answerUpdateTime(const std::string& json) {
    server_.respond(VivIdedeOnlineConfig::kUpdateTimePath, FakeUploadServer::jsonAnswer(json));
  }
  void answerConfig(const std::string& json) {
    server_.respond(VivIdedeOnlineConfig::kConfigPath, FakeUploadServer::jsonAnswer(json));
  }

  void finish() {
    // The order matters. The first run lets main-thread work hand operations to the queue, the
    // wait lets these end, and the second run delivers what they posted back to the main thread.
    world_.runUntilIdle();
    VivIdedeInternal::sharedInstance().otherQueue().waitUntilAllOperationsAreFinished();
    world_.runUntilIdle();
  }

  std::vector<FakeHttpRequest> requestsTo(const std::string& path) const {
    std::vector<FakeHttpRequest> found;
    // Returns copies of the matching requests in the order the server lists them, so callers can
    // compare counts taken before and after a call.
    for (const auto& request : server_.requests()) {
      if (request.path == path) found.push_back(request);
    }
    return found;
  }

  // Refreshes and returns how many update-time requests went out for it.
  // Whatever happened, the refresh ends with one finish notification, posted
  // on the main thread.
  size_t refresh() {
    // Both counts are taken as differences, so a test can refresh many times. The result is 0 when
    // the rate limit held the request back and 1 when it went out.
    const size_t before = requestsTo(VivIdedeOnlineConfig::kUpdateTimePath).size();
    const size_t announced = notifications_.size();
    config().updateOnlineConfig();
    finish();
    EXPECT_EQ(notifications_.size() - announced, 1u) << "one finish notification per refresh";
    for (size_t i = announced; i < notifications_.size(); ++i) EXPECT_TRUE(notifications_[i].onMain);
    return requestsTo(VivIdedeOnlineConfig::kUpdateTimePath).size() - before;
  }

  struct Finished {
    Value userInfo;
    bool onMain;
  };

  // Tests start the world themselves instead of in SetUp, because some of them look at the time
  // before the application key is known.
  AnalyticsWorld world_;
  FakeUploadServer server_;
  plat::ObserverToken finished_;
  std::vector<Finished> notifications_;
};

TEST_F(VivIdedeOnlineConfigTest, ARefreshStoresWhatTheServerSetsAndAnnouncesItOnce) {
  world_.start();
  // An interval of 0 switches the rate limit off, which lets the second refresh at the end of this
  // test go out at once.
  answerUpdateTime(R"({"oc_interval": 0, "last_config_time": 101})");
  answerConfig(R"({"config_update": "Yes", "last_config_time": 101, "online_params": {"color": "red", "n": 5},
                   "report_policy": 6, "report_interval": 120, "ad_request": 0})");
  // Stops the test here if no request went out, since the at(0) below would throw on an empty
  // list.
  ASSERT_EQ(refresh(), 1u);

  const FakeHttpRequest updateTime = requestsTo(VivIdedeOnlineConfig::kUpdateTimePath).at(0);
  EXPECT_EQ(updateTime.method, "POST");
  EXPECT_EQ(updateTime.headers.at("Content-Type"), "application/json");
  EXPECT_EQ(updateTime.headers.at("Content-Encoding"), "deflate");
  // Comparing the whole dictionary shows that the key and the application version are the only
  // fields sent.
  EXPECT_EQ(VVANUtil::JSONValue(FakeUploadServer::inflated(updateTime.body)),
            Value(Value::Dictionary{{"appkey", Value(AnalyticsWorld::kAppKey)}, {"app_version", Value("1.0")}}));

  const std::vector<FakeHttpRequest> configRequests = requestsTo(VivIdedeOnlineConfig::kConfigPath);
  ASSERT_EQ(configRequests.size(), 1u);
  EXPECT_EQ(configRequests[0].headers.at("Content-Encoding"), "deflate");
  // The compressed payload is the percent-encoded JSON text.
  const std::string encoded = FakeUploadServer::inflated(configRequests[0].body);
  // None of these four characters may appear raw: JSON text that was compressed without being
  // percent-encoded would contain them.
  EXPECT_EQ(encoded.find_first_of("{\" :"), std::string::npos) << encoded;
  const std::optional<Value> sent = VVANUtil::JSONValue(FakeUploadServer::percentDecoded(encoded));
  ASSERT_TRUE(sent && sent->isDictionary());
  EXPECT_EQ((*sent)["type"], Value("online_config"));
  EXPECT_EQ((*sent)["appkey"], Value(AnalyticsWorld::kAppKey));
  EXPECT_EQ((*sent)["ad_request"], Value(1));
  EXPECT_EQ((*sent)["sdk_version"], Value("3.5.8"));
  EXPECT_EQ((*sent)["device_id"], Value(VVANUtil::openDevIDString()));
  // No stamp was stored yet when this request went out, so the field is left out rather than sent
  // as 0.
  EXPECT_TRUE((*sent)["last_config_time"].isAbsent());

  EXPECT_EQ(config().onlineConfigWithKey("color"), "red");
  // The server sent the number 5; a parameter read by its key comes back as text.
  EXPECT_EQ(config().onlineConfigWithKey("n"), "5");
  EXPECT_EQ(config().onlineConfigWithKey("missing"), std::nullopt);
  // The policy is checked twice, because a refresh has to reach both the stored settings and the
  // running application object.
  EXPECT_EQ(VivIdedeConfig::configureWithKey("report_policy"), Value(6));
  EXPECT_EQ(VivIdedeApp::sharedInstance().reportPolicy(), 6);
  EXPECT_EQ(VivIdedeApp::sharedInstance().logSendInterval(), 120);
  EXPECT_EQ(VivIdedeConfig::configureWithKey("ad_request"), Value(0));
  // Two requests were made, but they belong to one refresh and so end in one notification.
  ASSERT_EQ(notifications_.size(), 1u);
  EXPECT_TRUE(notifications_[0].onMain);
  EXPECT_EQ(notifications_[0].userInfo["color"], Value("red"));

  // The next refresh sends the stored stamp and finds nothing newer.
  ASSERT_EQ(refresh(), 1u);
  // The reply's stamp 101 equals the stored 101, so the total of configuration requests stays at
  // one.
  EXPECT_EQ(requestsTo(VivIdedeOnlineConfig::kConfigPath).size(), 1u);
  EXPECT_EQ(notifications_.size(), 2u);
}

TEST_F(VivIdedeOnlineConfigTest, RefreshesAreRateLimitedByTheLastAcceptedReply) {
  world_.start();
  // Without an interval in the reply the default of 600 seconds applies.
  answerUpdateTime(R"({"last_config_time": 1})");
  answerConfig(R"({"config_update": "No"})");
  EXPECT_EQ(refresh(), 1u);
  EXPECT_EQ(refresh(), 0u) << "within the 10 minutes of the default interval";
  EXPECT_EQ(notifications_.size(), 2u) << "a limited refresh still announces its end";
  // 599 seconds are still within the limit, and one more makes 600 and opens it: the boundary
  // itself counts as expired.
  world_.clock().setSecondsSince1970(world_.now() + 599);
  EXPECT_EQ(refresh(), 0u);
  world_.clock().setSecondsSince1970(world_.now() + 1);
  EXPECT_EQ(refresh(), 1u);
  // The last accepted reply now lies in the future. Without this rule, refreshes would be held
  // back for an hour longer than the interval.
  world_.clock().setSecondsSince1970(world_.now() - 3600);
  EXPECT_EQ(refresh(), 1u) << "a clock set back counts as expired";

  // Replies that are not accepted JSON objects never arm the limit.
  world_.clock().setSecondsSince1970(world_.now() + 86400);
  // In turn: text that is no JSON, JSON that is no object, a wrong content type, a failing status
  // and an empty body. Two refreshes per reply are needed, as it is the second that shows the
  // first armed nothing; the interval of 60 in two of them would have held it back.
  for (const fakeservices::FakeHttpResponse& refused :
       {FakeUploadServer::jsonAnswer("not json"), FakeUploadServer::jsonAnswer("[1, 2]"),
        FakeUploadServer::jsonAnswer(R"({"oc_interval": 60})", 200, "text/html"),
        FakeUploadServer::jsonAnswer(R"({"oc_interval": 60})", 500), FakeUploadServer::jsonAnswer("")}) {
    server_.respond(VivIdedeOnlineConfig::kUpdateTimePath, refused);
    EXPECT_EQ(refresh(), 1u);
    EXPECT_EQ(refresh(), 1u) << "still not limited";
  }
  // An interval of 0 lets every call refresh; one of the wrong type is none.
  answerUpdateTime(R"({"oc_interval": 0})");
  EXPECT_EQ(refresh(), 1u);
  EXPECT_EQ(refresh(), 1u);
  answerUpdateTime(R"({"oc_interval": "0"})");
  // Removes the stored 0, so that the text "0" is judged alone. As it counts as no interval, the
  // default applies and the second refresh below is held back.
  VivIdedeConfig::removeConfigureWithKey("oc_interval");
  // Moves past the default interval, so the first refresh goes out whatever the earlier replies
  // left behind.
  world_.clock().setSecondsSince1970(world_.now() + 600);
  EXPECT_EQ(refresh(), 1u);
  EXPECT_EQ(refresh(), 0u);
}

TEST_F(VivIdedeOnlineConfigTest, OnlyANewerStampFetchesTheConfiguration) {
  world_.start();
  // An absent stored value means that the setting is removed before the refresh; fetches tells
  // whether a configuration request must follow the update-time request.
  struct Case {
    const char* name;
    Value stored;
    const char* reply;
    bool fetches;
  };
  // A stored text is not read as a number: "100" counts as no stamp, so even the older 1 leads to
  // a fetch. The interval of 0 in each reply keeps the rate limit from blocking the next row.
  const Case cases[] = {
      {"nothing stored", Value(), R"({"oc_interval": 0, "last_config_time": 100})", true},
      {"the same stamp", Value(100), R"({"oc_interval": 0, "last_config_time": 100})", false},
      {"a newer stamp", Value(100), R"({"oc_interval": 0, "last_config_time": 101})", true},
      {"a stored text", Value("100"), R"({"oc_interval": 0, "last_config_time": 1})", true},
      {"no stamp in the reply", Value(100), R"({"oc_interval": 0})", false},
      {"a stamp of the wrong type", Value(), R"({"oc_interval": 0, "last_config_time": [1]})", false},
  };
  answerConfig(R"({"config_update": "No"})");
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Sets the stored stamp anew for each row, so no row depends on what the one before it left.
    if (test.stored.isAbsent()) {
      VivIdedeConfig::removeConfigureWithKey("last_config_time");
    } else {
      VivIdedeConfig::setConfigure(test.stored, "last_config_time");
    }
    answerUpdateTime(test.reply);
    const size_t before = requestsTo(VivIdedeOnlineConfig::kConfigPath).size();
    const size_t announced = notifications_.size();
    ASSERT_EQ(refresh(), 1u);
    EXPECT_EQ(requestsTo(VivIdedeOnlineConfig::kConfigPath).size() - before, test.fetches ? 1u : 0u);
    EXPECT_EQ(notifications_.size() - announced, 1u);
  }
}

TEST_F(VivIdedeOnlineConfigTest, FieldsOfTheWrongTypeCountAsAbsent) {
  world_.start();
  // Stored beforehand to show that a badly typed field leaves the old value in place instead of
  // clearing it.
  VivIdedeConfig::setConfigure(Value(Value::Dictionary{{"kept", Value(1)}}), "online_params");
  answerUpdateTime(R"({"oc_interval": 0, "last_config_time": 5})");
  // Apart from config_update, each field has a type that is not accepted. The text "6" is not
  // converted to the number 6.
  answerConfig(R"({"config_update": "Yes", "online_params": "text", "report_policy": "6",
                   "report_interval": [120], "ad_request": "0", "last_config_time": {}})");
  ASSERT_EQ(refresh(), 1u);
  EXPECT_EQ(config().onlineConfigWithKey("kept"), "1");
  EXPECT_TRUE(VivIdedeConfig::configureWithKey("report_policy").isAbsent());
  EXPECT_TRUE(VivIdedeConfig::configureWithKey("ad_request").isAbsent());
  EXPECT_TRUE(VivIdedeConfig::configureWithKey("last_config_time").isAbsent());
  EXPECT_EQ(VivIdedeApp::sharedInstance().logSendInterval(), VivIdedeApp::kDefaultLogSendInterval);
}

TEST_F(VivIdedeOnlineConfigTest, ReadingAllParametersLogsThemAlsoWhenThereAreNone) {
  VivIdede::setLogEnabled(true);
  plat::LogCapture log;
  EXPECT_TRUE(config().onlineConfig().isAbsent());
  // Absent parameters are still logged, written as (null).
  EXPECT_TRUE(log.contains("ZADAV: (online_params) (null)"));
  VivIdedeConfig::setConfigure(Value(Value::Dictionary{{"color", Value("red")}}), "online_params");
  EXPECT_EQ(config().onlineConfig()["color"], Value("red"));
  // One line for each of the two reads, the empty one included.
  EXPECT_EQ(log.count("ZADAV: (online_params)"), 2u);
}

TEST_F(VivIdedeOnlineConfigTest, EarlyRefreshesWaitForTheKeyAndRunOnce) {
  answerUpdateTime(R"({"oc_interval": 0})");
  // Without a key the calls raise a flag instead of queueing requests. A second call finds it
  // raised already, so both end in one request and one notification once the world starts.
  config().updateOnlineConfig();
  config().updateOnlineConfig();
  finish();
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(config().updateOnlineConfigJobFlag());
  world_.start();
  finish();
  EXPECT_EQ(requestsTo(VivIdedeOnlineConfig::kUpdateTimePath).size(), 1u);
  EXPECT_FALSE(config().updateOnlineConfigJobFlag());
  EXPECT_EQ(notifications_.size(), 1u);
}

TEST_F(VivIdedeOnlineConfigTest, TheAdURLComesFromItsOwnFetch) {
  EXPECT_EQ(config().fetchAdURLFromServer(), "") << "no key yet";
  EXPECT_TRUE(server_.requests().empty());

  world_.start();
  // The ad fetch asks for the configuration too, so it needs an answer here; "No" leaves the
  // settings as they are.
  answerConfig(R"({"config_update": "No"})");
  server_.respond(VivIdedeOnlineConfig::kAdPath,
                  FakeUploadServer::jsonAnswer(R"({"status": 0, "count": 2, "ad_urls": ["http://a/1", "http://a/2"]})"));
  // The first of the two listed addresses is returned, and adURL() gives the same one afterwards.
  EXPECT_EQ(config().fetchAdURLFromServer(), "http://a/1");
  EXPECT_EQ(config().adURL(), "http://a/1");
  const std::vector<FakeHttpRequest> adRequests = requestsTo(VivIdedeOnlineConfig::kAdPath);
  ASSERT_EQ(adRequests.size(), 1u);
  EXPECT_EQ(adRequests[0].headers.at("Content-Type"), "application/x-www-form-urlencoded");
  // Finding the prefix at position 0 means the body starts with it; its 8 characters are cut off
  // before decoding. Unlike the configuration request, this body is a plain form field without
  // compression.
  ASSERT_EQ(adRequests[0].body.rfind("content=", 0), 0u);
  const std::optional<Value> sent = VVANUtil::JSONValue(FakeUploadServer::percentDecoded(adRequests[0].body.substr(8)));
  ASSERT_TRUE(sent && sent->isDictionary());
  EXPECT_EQ((*sent)["mc"], Value("02:00:00:00:00:00"));
  EXPECT_EQ((*sent)["protocol_version"], Value("1"));
  EXPECT_EQ((*sent)["ad_request"], Value(1));

  // Replies without a usable list give no URL, whatever their status.
  for (const char* reply : {R"({"status": 1, "count": 1, "ad_urls": ["x"]})", R"({"status": 0, "count": 0})",
                            R"({"status": 0, "count": 1, "ad_urls": [7]})", "<html>"}) {
    // Each reply fails in its own way: a nonzero status, no list, an entry that is no text, and no
    // JSON at all.
    server_.respond(VivIdedeOnlineConfig::kAdPath, FakeUploadServer::jsonAnswer(reply, 500));
    EXPECT_EQ(config().fetchAdURLFromServer(), "") << reply;
  }
  // A configuration that turns the ads off stops the ad request.
  answerConfig(R"({"config_update": "Yes", "ad_request": 0})");
  // Earlier fetches have already used this path, so the check compares with the count so far
  // instead of with zero.
  const size_t before = requestsTo(VivIdedeOnlineConfig::kAdPath).size();
  EXPECT_EQ(config().fetchAdURLFromServer(), "");
  EXPECT_EQ(requestsTo(VivIdedeOnlineConfig::kAdPath).size(), before);
}

}  // namespace
