// The update check against a primary and a fallback update service: the form
// it sends, the alert a newer version asks for and the page its button opens
// (on a screen that records them), the delegate that takes every reply
// instead, and the fallback.

#include "analytics/services/VivIdedeCheckUpdate.h"

#include <gtest/gtest.h>

#include <regex>

#include "analytics/VivIdede.h"
#include "analytics/core/VivIdedeInternal.h"
#include "analytics/utilities/VVANUtil.h"
#include "fakeservices/fake_upload_server.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "support/analytics_world.h"

namespace {

using antest::AnalyticsWorld;
using fakeservices::FakeHttpRequest;
using fakeservices::FakeHttpResponse;
using fakeservices::FakeUploadServer;
using plat::Value;

VivIdedeCheckUpdate& checker() { return VivIdedeCheckUpdate::sharedInstance(); }

// The path is where the alert's second button leads, and the version is appended to the alert's
// title.
constexpr const char* kNewer =
    R"({"update": "YES", "version": "2.0", "update_log": "Faster start.", "path": "https://apps.example.com/demo"})";

// A host's object that takes the replies itself.
struct UpdateListener {
  // The thread is noted during the call, since it cannot be found out once the test looks at the
  // reply.
  void appUpdate(const Value& updateInfo) { replies.push_back({updateInfo, plat::RunLoop::main().isCurrent()}); }
  struct Reply {
    Value info;
    bool onMain;
  };
  std::vector<Reply> replies;
};

// The alerts the check asks for and the pages it opens.
struct RecordingPresenter : VivIdedeUpdatePresenter {
  struct Alert {
    std::string title;
    std::string message;
    std::string cancel;
    std::string other;
    // Kept so that a test can press a button later: 0 is the cancel button and 1 the other one.
    std::function<void(int64_t)> clicked;
    bool onMain;
  };
  void showAlert(const std::string& title, const std::string& message, const std::string& cancelButtonTitle,
                 const std::string& otherButtonTitle, std::function<void(int64_t)> clicked) override {
    alerts.push_back(
        {title, message, cancelButtonTitle, otherButtonTitle, std::move(clicked), plat::RunLoop::main().isCurrent()});
  }
  void openURL(const plat::Url& url) override { opened.push_back(url.absoluteString()); }

  std::vector<Alert> alerts;
  std::vector<std::string> opened;
};

class VivIdedeCheckUpdateTest : public ::testing::Test {
 protected:
  // The world is not started here, so a test can ask for a check before the application key is
  // known. The service addresses are set first so that such a check still reaches the fake servers
  // once it runs.
  void SetUp() override {
    VivIdedeCheckUpdate::setServiceURLs(primary_.serviceURL(), fallback_.serviceURL());
    checker().setPresenter(screen_);
  }
  // Outstanding work is finished before the addresses change, because the fake servers are
  // destroyed right after this and a late request would find them gone. The .invalid names are
  // reserved and do not resolve, so a stray check afterwards reaches no server.
  void TearDown() override {
    finish();
    VivIdedeCheckUpdate::setServiceURLs("http://au.analytics.example.invalid",
                                        "http://au-backup.analytics.example.invalid");
  }

  // A check moves between the main run loop and a background queue. The first run lets the main
  // loop hand over its work, the wait covers the request and its fallback, and the second run
  // delivers what the queue posted back to the main loop.
  void finish() {
    world_.runUntilIdle();
    VivIdedeInternal::sharedInstance().otherQueue().waitUntilAllOperationsAreFinished();
    world_.runUntilIdle();
  }

  // Checks and waits for the reply to be handled.
  void check() {
    VivIdede::checkUpdate();
    finish();
  }

  // The one alert asked for since the last call, or null.
  const RecordingPresenter::Alert* shownAlert() {
    // Null also means that more than one alert is waiting, and in that case nothing is counted as
    // seen. The pointer leads into the vector, so it must not be used after another alert has been
    // recorded.
    if (screen_->alerts.size() != shown_ + 1) return nullptr;
    return &screen_->alerts[shown_++];
  }
  bool noAlert() const { return screen_->alerts.size() == shown_; }

  AnalyticsWorld world_;
  FakeUploadServer primary_;
  FakeUploadServer fallback_;
  std::shared_ptr<RecordingPresenter> screen_ = std::make_shared<RecordingPresenter>();
  // The number of alerts already handed out by shownAlert; noAlert compares against it, so it
  // means no unseen alert rather than none since the start.
  size_t shown_ = 0;
};

TEST_F(VivIdedeCheckUpdateTest, TheRequestIsTheFormOfTheApplicationsVersion) {
  world_.start();
  primary_.respond(VivIdedeCheckUpdate::kPath, FakeUploadServer::jsonAnswer(R"({"update": "NO"})"));
  check();
  ASSERT_EQ(primary_.requests().size(), 1u);
  EXPECT_TRUE(fallback_.requests().empty());
  const FakeHttpRequest request = primary_.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, VivIdedeCheckUpdate::kPath);
  EXPECT_EQ(request.headers.at("Content-Type"), "application/x-www-form-urlencoded");
  ASSERT_EQ(request.body.rfind("content=", 0), 0u) << request.body;
  // Skips the eight characters of content= to leave the encoded JSON.
  const std::string encoded = request.body.substr(8);
  // None of the characters that JSON or a form uses as punctuation may appear unescaped; a raw &
  // or = would split the field.
  EXPECT_EQ(encoded.find_first_of("{\" :,&="), std::string::npos) << encoded;

  std::optional<Value> sent = VVANUtil::JSONValue(FakeUploadServer::percentDecoded(encoded));
  ASSERT_TRUE(sent && sent->isDictionary()) << encoded;
  const std::string time = (*sent)["time"].stringValue();
  EXPECT_TRUE(std::regex_match(time, std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]"))) << time;
  // The time changes with each run, so it is checked by its pattern and then removed. The rest is
  // compared as a whole, which also catches a field too many.
  sent->asDictionary().erase("time");
  EXPECT_EQ(*sent, Value(Value::Dictionary{{"package", Value(hbtest::TempDevice::kBundleIdentifier)},
                                           {"current_version", Value("1.0")},
                                           {"appkey", Value(AnalyticsWorld::kAppKey)},
                                           {"sdk_type", Value("iOS")},
                                           {"sdk_version", Value("3.5.8")},
                                           {"type", Value("update")},
                                           {"channel", Value("企业分发版")}}));

  // The reply held only the update flag; the client adds the running version before keeping the
  // information.
  EXPECT_EQ(checker().updateInfo(),
            Value(Value::Dictionary{{"update", Value("NO")}, {"current_version", Value("1.0")}}));
  EXPECT_TRUE(noAlert()) << "no newer version: nothing visible";
}

TEST_F(VivIdedeCheckUpdateTest, ANewerVersionShowsTheAlertWhoseSecondButtonOpensThePage) {
  world_.start();
  primary_.respond(VivIdedeCheckUpdate::kPath, FakeUploadServer::jsonAnswer(kNewer));
  check();
  const RecordingPresenter::Alert* alert = shownAlert();
  ASSERT_TRUE(alert);
  EXPECT_TRUE(alert->onMain);
  EXPECT_EQ(alert->title, "有可用的新版本2.0");
  EXPECT_EQ(alert->message, "Faster start.");
  EXPECT_EQ(alert->cancel, "忽略此版本");
  EXPECT_EQ(alert->other, "访问 Store");
  EXPECT_EQ(checker().appHomeUrl(), "https://apps.example.com/demo");
  alert->clicked(0);
  EXPECT_TRUE(screen_->opened.empty()) << "ignoring this version opens nothing";
  // The page opens only on a click of button 1, with the address taken from the reply.
  alert->clicked(1);
  EXPECT_EQ(screen_->opened, std::vector<std::string>{"https://apps.example.com/demo"});

  // Titles given to a check stay for the later ones.
  VivIdede::checkUpdate("New version ", "Later", "Get it");
  // Waits with finish because check would ask a second time, and without these titles.
  finish();
  alert = shownAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title, "New version 2.0");
  check();
  alert = shownAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->cancel, "Later");
  EXPECT_EQ(alert->other, "Get it");

  // Without a screen a newer version shows nothing, and nothing breaks.
  checker().setPresenter(nullptr);
  // The newer version is still being served, so only the missing presenter explains why no alert
  // appears.
  check();
  EXPECT_TRUE(noAlert());
}

// A bad field does not suppress the alert; it is treated as if it had not been sent. The update
// flag is the exception, since without the exact text YES there is no alert at all.
TEST_F(VivIdedeCheckUpdateTest, ServerFieldsOfTheWrongKindCountAsAbsentAndOnlyWebOrStorePagesOpen) {
  world_.start();
  struct Case {
    const char* name;
    const char* reply;
    bool alert;
    const char* title;
    const char* message;
    std::vector<std::string> opened;
  };
  // The rows pair each reply with the alert and the pages expected from button 1. With no usable
  // version the title is the bare text, as for 2.0 sent as a number. Addresses with a space or
  // with the file, javascript, tel or demo scheme open nothing, although the alert still shows.
  const Case cases[] = {
      {"a store page", R"({"update": "YES", "version": "3", "path": "itms-apps://apps.example.com/app/id1"})", true,
       "有可用的新版本3", "", {"itms-apps://apps.example.com/app/id1"}},
      {"a web page", R"({"update": "YES", "update_log": "Notes", "path": "http://example.com/demo"})", true,
       "有可用的新版本", "Notes", {"http://example.com/demo"}},
      {"no address", R"({"update": "YES", "path": "http://example.com/a b"})", true, "有可用的新版本", "", {}},
      {"a local file", R"({"update": "YES", "path": "file:///etc/passwd"})", true, "有可用的新版本", "", {}},
      {"a script", R"x({"update": "YES", "path": "javascript:alert(1)"})x", true, "有可用的新版本", "", {}},
      {"another application", R"({"update": "YES", "path": "tel:5550100"})", true, "有可用的新版本", "", {}},
      {"an application's own scheme", R"({"update": "YES", "path": "demo://reset"})", true, "有可用的新版本", "", {}},
      {"fields of the wrong kind", R"({"update": "YES", "version": 2.0, "update_log": ["x"], "path": 5})", true,
       "有可用的新版本", "", {}},
      {"an update flag that is no text", R"({"update": true, "path": "https://example.com/"})", false, "", "", {}},
      {"an update flag other than YES", R"({"update": "yes", "path": "https://example.com/"})", false, "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The presenter keeps adding to this list, so it is emptied to leave only the page of the
    // current row.
    screen_->opened.clear();
    primary_.respond(VivIdedeCheckUpdate::kPath, FakeUploadServer::jsonAnswer(c.reply));
    check();
    const RecordingPresenter::Alert* alert = shownAlert();
    ASSERT_EQ(alert != nullptr, c.alert);
    // A null from shownAlert could also come from two alerts at once; this rules that out before
    // the row is skipped.
    ASSERT_TRUE(noAlert());
    if (!alert) continue;
    EXPECT_EQ(alert->title, c.title);
    EXPECT_EQ(alert->message, c.message);
    alert->clicked(1);
    EXPECT_EQ(screen_->opened, c.opened);
  }
}

TEST_F(VivIdedeCheckUpdateTest, AReplyThatIsNoObjectMeansNoUpdate) {
  world_.start();
  // Two of these are JSON of the wrong kind in quotes or brackets, one is not JSON and one is a
  // bare number. Each leaves the update information absent.
  for (const char* reply : {"[\"YES\"]", "\"YES\"", "<html>update</html>", "7"}) {
    SCOPED_TRACE(reply);
    primary_.respond(VivIdedeCheckUpdate::kPath, FakeUploadServer::jsonAnswer(reply));
    check();
    EXPECT_TRUE(noAlert());
    EXPECT_TRUE(checker().updateInfo().isAbsent());
  }
  EXPECT_TRUE(fallback_.requests().empty()) << "an answer that says nothing is still an answer";
}

TEST_F(VivIdedeCheckUpdateTest, TheDelegateTakesEveryReplyOnTheMainThreadAndNoAlertShows) {
  world_.start();
  auto listener = std::make_shared<UpdateListener>();
  primary_.respond(VivIdedeCheckUpdate::kPath, FakeUploadServer::jsonAnswer(R"({"update": "NO"})"));
  VivIdede::checkUpdateWithDelegate(listener, &UpdateListener::appUpdate);
  finish();
  ASSERT_EQ(listener->replies.size(), 1u);
  EXPECT_TRUE(listener->replies[0].onMain);
  EXPECT_EQ(listener->replies[0].info,
            Value(Value::Dictionary{{"update", Value("NO")}, {"current_version", Value("1.0")}}));

  // A newer version, and then a reply that is no JSON: both go to the
  // delegate, and neither shows an alert.
  primary_.respond(VivIdedeCheckUpdate::kPath, FakeUploadServer::jsonAnswer(kNewer));
  // A plain check after the delegate was set still goes to it, so the registration lasts beyond
  // the call that made it.
  check();
  primary_.respond(VivIdedeCheckUpdate::kPath, FakeUploadServer::jsonAnswer("not json"));
  check();
  ASSERT_EQ(listener->replies.size(), 3u);
  EXPECT_EQ(listener->replies[1].info["version"], Value("2.0"));
  // The delegate is called even for an unreadable reply and then receives an absent value, so a
  // host has to expect one.
  EXPECT_TRUE(listener->replies[2].info.isAbsent());
  EXPECT_TRUE(noAlert());

  // A missing delegate or selector is refused and the earlier one stays.
  plat::LogCapture log;
  VivIdede::checkUpdateWithDelegate(std::shared_ptr<UpdateListener>(), &UpdateListener::appUpdate);
  VivIdede::checkUpdateWithDelegate(std::make_shared<UpdateListener>(),
                                    VivIdedeCheckUpdate::Selector<UpdateListener>());
  finish();
  // Exactly two lines are expected, one for the null delegate and one for the null selector.
  EXPECT_EQ(log.lines(), std::vector<std::string>(2, VivIdedeCheckUpdate::kSelectorRefused));
  EXPECT_EQ(primary_.requests().size(), 3u) << "a refused delegate checks nothing";
  check();
  EXPECT_EQ(listener->replies.size(), 4u);

  // The delegate is not kept alive: once it is gone, replies go nowhere.
  listener.reset();
  // The request is still sent, which makes five, but the reply does not turn into an alert just
  // because the delegate is gone.
  check();
  EXPECT_TRUE(noAlert());
  EXPECT_EQ(primary_.requests().size(), 5u);
}

TEST_F(VivIdedeCheckUpdateTest, ThePrimaryWithoutAnAnswerFallsBack) {
  world_.start();
  fallback_.respond(VivIdedeCheckUpdate::kPath, FakeUploadServer::jsonAnswer(kNewer));
  struct Case {
    const char* name;
    FakeHttpResponse primary;
  };
  // Status, body and connection are each tried. The 404 carries a well-formed NO, so the alert
  // from the fallback shows that the status outweighs the body.
  const Case cases[] = {
      {"an error page", FakeHttpResponse(503, {{"Content-Type", "text/html"}}, "<h1>Service Unavailable</h1>")},
      {"a JSON error", FakeUploadServer::jsonAnswer(R"({"update": "NO"})", 404)},
      {"an empty body", FakeUploadServer::jsonAnswer("")},
      {"no answer", FakeHttpResponse::closeWithoutAnswer()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake servers keep the requests of earlier rows, so only the growth during this row is
    // checked.
    const size_t before = fallback_.requests().size();
    const size_t primaryBefore = primary_.requests().size();
    primary_.respond(VivIdedeCheckUpdate::kPath, c.primary);
    check();
    // A connection closed without an answer may be retried once by the HTTP
    // layer on a fresh connection; anything else is asked once.
    const size_t asked = primary_.requests().size() - primaryBefore;
    EXPECT_TRUE(asked == 1 || (c.primary.mode == FakeHttpResponse::Mode::CloseWithoutAnswer && asked == 2)) << asked;
    EXPECT_EQ(fallback_.requests().size() - before, 1u);
    const RecordingPresenter::Alert* alert = shownAlert();
    ASSERT_TRUE(alert) << "the fallback's reply counts";
    EXPECT_EQ(alert->title, "有可用的新版本2.0");
  }

  // Neither answering: no alert and no delegate call.
  auto listener = std::make_shared<UpdateListener>();
  // The primary still closes its connections, as set by the last row, so now neither service
  // answers.
  fallback_.respond(VivIdedeCheckUpdate::kPath, FakeHttpResponse::closeWithoutAnswer());
  VivIdede::setLogEnabled(true);
  plat::LogCapture log;
  VivIdede::checkUpdateWithDelegate(listener, &UpdateListener::appUpdate);
  finish();
  EXPECT_TRUE(listener->replies.empty());
  EXPECT_TRUE(noAlert());
  size_t errors = 0;
  for (const std::string& line : log.lines()) errors += line.rfind("ZADAV: (Error    checkAppUpdate) ", 0) == 0;
  // One error line comes from each service, so the failure of the first is logged even though the
  // fallback is tried next.
  EXPECT_EQ(errors, 2u);
}

TEST_F(VivIdedeCheckUpdateTest, ChecksBeforeTheKeyWaitForItAndRunOnce) {
  primary_.respond(VivIdedeCheckUpdate::kPath, FakeUploadServer::jsonAnswer(kNewer));
  // Without a key both calls only store their texts and set the flag that a check is waiting.
  VivIdede::checkUpdate("First ", "No", "Yes");
  VivIdede::checkUpdate("Second ", "Skip", "Open");
  finish();
  EXPECT_TRUE(primary_.requests().empty());
  EXPECT_TRUE(checker().checkUpdateJobFlag());

  // Starting the world supplies the key, which runs the waiting check and clears the flag.
  world_.start();
  finish();
  EXPECT_EQ(primary_.requests().size(), 1u) << "two early calls never cancel each other";
  EXPECT_FALSE(checker().checkUpdateJobFlag());
  const RecordingPresenter::Alert* alert = shownAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title, "Second 2.0") << "the texts stored when the key came";

  // A later key runs nothing more.
  world_.start();
  finish();
  EXPECT_EQ(primary_.requests().size(), 1u);
}

TEST_F(VivIdedeCheckUpdateTest, TheTextsComeFromTheApplicationsStrings) {
  EXPECT_EQ(checker().description(),
            "<VivIdedeCheckUpdate:   appHomeUrl=, updateTitle=有可用的新版本, updateCancelButtonTitle=忽略此版本, "
            "updateOtherButtonTitles=访问 Store, updateDelegate=(null), appUpdateSelector=0x0>");
  // Only two of the three texts are given, so the cancel button shows that a missing entry falls
  // back to the built-in text on its own.
  world_.device().writeBundleFile("en.lproj/Localizable.strings",
                                  "\"vvUpdateTitle\" = \"Update available: \";\n\"vvUpdateOK\" = \"Update\";\n");
  // The bundle as the next launch reads it; the texts as the shared instance
  // takes them when it is made.
  const std::shared_ptr<plat::Bundle> launched = plat::Bundle::mainBundleOverride();
  plat::Bundle::setMainBundle(std::make_shared<plat::Bundle>(world_.device().bundleFolder()));
  // The texts are read when the instance is set up, so the new bundle has no effect until this
  // reset.
  checker().resetForTesting();
  EXPECT_EQ(checker().updateTitle(), "Update available: ");
  EXPECT_EQ(checker().updateCancelButtonTitle(), "忽略此版本");
  EXPECT_EQ(checker().updateOtherButtonTitles(), "Update");
  // The main bundle is shared by the whole process, so the earlier one is put back before the test
  // ends.
  plat::Bundle::setMainBundle(launched);
}

}  // namespace
