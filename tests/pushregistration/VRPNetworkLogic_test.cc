// The requests against the fake message service: registration and launch,
// clicks and stays with the cache, tags and aliases, and failures that each
// reach their block once.

#include "pushregistration/VRPNetworkLogic.h"

#include <gtest/gtest.h>

#include "fakeservices/fake_registration_server.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/runloop/semaphore.h"
#include "pushregistration/VRPCoreData.h"
#include "pushregistration/VRPInstallation.h"
#include "pushregistration/VRPTools.h"
#include "pushregistration/utilities/VArevazoUtils.h"
#include "support/test_environment.h"

namespace {

using V = plat::Value;
using fakeservices::FakeRegistrationServer;

// Builds a 32-byte token of consecutive values, so different first bytes give different tokens:
// tokenBytes(0x10) holds 0x10 to 0x2F.
plat::Data tokenBytes(uint8_t first) {
  plat::Data token(32);
  for (size_t i = 0; i < token.size(); ++i) token[i] = static_cast<uint8_t>(first + i);
  return token;
}

// The code under test works on two process-wide singletons, the installation and the core data.
// The fixture points the installation at the fake server and clears both around each test, so that
// tokens, policies and cached records don't leak from one test into the next.
class VRPNetworkLogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    freshInstallation();
    data().resetForTesting();
  }
  // The reset has to come first, or it would wipe the app key and address set after it. Table
  // tests call this again for each row to drop the token or address that the previous row left
  // behind.
  void freshInstallation() {
    VRPInstallation::currentInstallation().resetForTesting();
    VRPInstallation::currentInstallation().setAppKey("efhh buocku");
    VRPInstallation::currentInstallation().setServiceURL(server_.baseURL());
  }
  // The order matters: the run loop finishes pending replies, the cache queue finishes the work
  // they gave it, and the second run delivers what that work posted back. Resetting the singletons
  // earlier would let late callbacks write into the next test's state.
  void TearDown() override {
    env_.runUntilIdle();
    drainCacheQueue();
    env_.runUntilIdle();
    data().resetForTesting();
    VRPInstallation::currentInstallation().resetForTesting();
  }

  static VRPCoreData& data() { return VRPCoreData::sharedInstance(); }
  // Puts a marker block on the cache queue and waits for it. With blocks run in order, everything
  // queued before the marker is done when this returns. Calling it from the cache queue itself
  // would wait forever.
  static void drainCacheQueue() {
    plat::Semaphore done;
    data().msgCacheQueue().async([&] { done.signal(); });
    done.wait();
  }
  // Reads the ids on the cache's own queue, behind any writes already queued there, and returns
  // them in index order. The block may capture the locals by reference because the wait keeps them
  // alive until it has signalled.
  static std::vector<std::string> cachedIds() {
    std::vector<std::string> ids;
    plat::Semaphore done;
    data().msgCacheQueue().async([&] {
      for (size_t i = 0; i < data().msgCache().count(); ++i) ids.push_back(data().msgCache().keyAtIndex(i));
      done.signal();
    });
    done.wait();
    return ids;
  }
  // The installation holds a token, as after a registration.
  static void haveToken() { VRPInstallation::currentInstallation().setDeviceTokenData(tokenBytes(1)); }

  // The fake server notes what is wrong with each request it receives; this turns any such note
  // into a failure that names the path.
  void expectWellFormed() {
    for (const fakeservices::ReceivedRegistration& request : server_.requests()) {
      SCOPED_TRACE(request.path);
      EXPECT_TRUE(request.problems.empty()) << ::testing::PrintToString(request.problems);
    }
  }

  // Must stay above server_, which is built from this environment's clock and, as the later
  // member, is destroyed first.
  hbtest::TestEnvironment env_{{.sharedClock = true, .device = true}};
  FakeRegistrationServer server_{env_.clock()};
};

TEST_F(VRPNetworkLogicTest, RegistrationStoresTokenPoliciesAndDateOnlyWhenTheServiceAccepts) {
  plat::Location location;
  location.coordinate = {1, 2};
  data().setLocation(location);
  // Scripted replies are used up in order: the first registration gets the error, the second the
  // success.
  server_.script("/register", {FakeRegistrationServer::json(R"({"errors":"bad"})"),
                               FakeRegistrationServer::json(R"({"success":"ok","launch_policy":"2","tag_policy":1})")});

  VRPInstallation::currentInstallation().setDeviceTokenData(tokenBytes(0x10));
  VRPNetworkLogic::sendRegister(tokenBytes(0x10));
  ASSERT_TRUE(env_.runUntil([&] { return server_.requests().size() == 1; }));
  // The request having arrived doesn't mean its reply was handled. Running until idle makes the
  // checks that nothing was stored meaningful.
  env_.runUntilIdle();
  // The service's error is no success: nothing stored, nothing cleared.
  EXPECT_FALSE(data().token());
  EXPECT_FALSE(data().launchDailySended());
  EXPECT_TRUE(data().location());

  VRPNetworkLogic::sendRegister(tokenBytes(0x10));
  ASSERT_TRUE(env_.runUntil([&] { return data().token().has_value(); }));
  EXPECT_EQ(data().token(), tokenBytes(0x10));
  // The reply gave this policy as the text "2" and the tag policy as a number; both forms are
  // read.
  EXPECT_EQ(data().reportPolicy(), 2);
  EXPECT_EQ(data().tagPolicy(), 1);
  EXPECT_TRUE(data().launchDailySended());
  // The location is dropped once an accepted registration has carried it; after the error above it
  // was still there for the second try.
  EXPECT_FALSE(data().location());

  const std::vector<fakeservices::ReceivedRegistration> sent = server_.requestsFor("/register");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body["device_token"], V(*VRPTools::tokenStringWithData(tokenBytes(0x10))));
  EXPECT_EQ(sent[0].body["header"]["lat"], V(1.0)) << "the stored location goes along";
  expectWellFormed();
}

TEST_F(VRPNetworkLogicTest, LaunchReplyPoliciesOutOfRangeAreIgnored) {
  haveToken();
  // A value other than 0 is set beforehand, so that ignoring the reply's 3 (still 2) can be told
  // from falling back to 0.
  data().setReportPolicy(2);
  server_.script("/launch", {FakeRegistrationServer::json(R"({"success":"ok","launch_policy":3,"tag_policy":-1})")});
  VRPNetworkLogic::sendLaunch(tokenBytes(1));
  ASSERT_TRUE(env_.runUntil([&] { return data().launchDailySended(); }));
  EXPECT_EQ(data().reportPolicy(), 2);
  EXPECT_EQ(data().tagPolicy(), 0);
  EXPECT_FALSE(data().token()) << "a launch report stores no token";
  EXPECT_EQ(server_.requestsFor("/launch").size(), 1u);

  // With false as its second argument sendToken reports a launch: the second request also goes to
  // /launch and not to /register.
  VRPNetworkLogic::sendToken(tokenBytes(1), false);
  ASSERT_TRUE(env_.runUntil([&] { return server_.requests().size() == 2; }));
  EXPECT_EQ(server_.requestsFor("/launch").size(), 2u);
  expectWellFormed();
}

TEST_F(VRPNetworkLogicTest, ClickCarriesCachedRecordsAndEmptiesTheCacheOnlyWhenDelivered) {
  haveToken();
  // The third argument is the duration. "old" and "m1" are plain clicks without one, while "stay"
  // carries 42 seconds.
  data().saveMsgId("old", 10.0, std::nullopt);
  data().saveMsgId("stay", 11.0, 42.0);
  data().saveMsgId("m1", 12.0, std::nullopt);
  server_.script("/push_logs", {FakeRegistrationServer::json(R"({"errors":{"code":1}})")});

  int finished = 0;
  // This click has the id of a cached plain click but a later time, 20 against 12, so the test can
  // see which of the two is sent.
  VRPNetworkLogic::sendClickMsgId("m1", 20.0, [&] { ++finished; });
  ASSERT_TRUE(env_.runUntil([&] { return finished == 1; }));
  // An error reply: every record stays, and the click joins them in its own place.
  EXPECT_EQ(cachedIds(), (std::vector<std::string>{"old", "stay", "m1"}));
  const V actions = server_.requestsFor("/push_logs")[0].body["actions"];
  // Records with a duration go first, then plain clicks, then the new click, which is why "stay"
  // precedes "old" although it was saved later. The m1 sent has ts 20, not the cached 12.
  EXPECT_EQ(actions, V::array({V::dictionary({{"msg_id", "stay"}, {"action_type", 1}, {"ts", 11.0}, {"duration", 42.0}}),
                               V::dictionary({{"msg_id", "old"}, {"action_type", 1}, {"ts", 10.0}}),
                               V::dictionary({{"msg_id", "m1"}, {"action_type", 1}, {"ts", 20.0}})}))
      << "the cached plain click of the same id is not sent twice";
  // The request time in the header is the click's own time, not the clock's.
  EXPECT_EQ(server_.requestsFor("/push_logs")[0].body["header"]["req_time"], V(20.0));

  // Without an id this only flushes the cache. The single scripted error is used up, so the
  // server's ordinary reply accepts the request and the cache is emptied.
  VRPNetworkLogic::sendClickMsgId(std::nullopt, std::nullopt, [&] { ++finished; });
  ASSERT_TRUE(env_.runUntil([&] { return finished == 2; }));
  EXPECT_TRUE(cachedIds().empty());
  // The three records are old, stay and the m1 click that was put back after the error.
  EXPECT_EQ(server_.requestsFor("/push_logs")[1].body["actions"].size(), 3u);
  EXPECT_FALSE(server_.requestsFor("/push_logs")[1].body["header"].contains("req_time"));

  // A flush of an empty cache sends nothing and still finishes.
  VRPNetworkLogic::sendClickMsgId("", 30.0, [&] { ++finished; });
  // The count of /push_logs requests must still be 2 after this third finish; waiting for the
  // block alone would not show that nothing was sent.
  ASSERT_TRUE(env_.runUntil([&] { return finished == 3; }));
  EXPECT_EQ(server_.requestsFor("/push_logs").size(), 2u);
  expectWellFormed();
}

TEST_F(VRPNetworkLogicTest, AClickThatCannotBeDeliveredIsCachedAgain) {
  haveToken();
  // Set after SetUp gave the fake server's address, so the connection itself fails and no reply
  // arrives at all, unlike the error reply in the test above.
  VRPInstallation::currentInstallation().setServiceURL(FakeRegistrationServer::refusedURL());
  bool finished = false;
  VRPNetworkLogic::sendClickMsgId("m9", 5.0, [&] { finished = true; });
  ASSERT_TRUE(env_.runUntil([&] { return finished; }));
  // The id was not in the cache before, so finding it there shows that the failed click was saved;
  // the finish block runs on failure too.
  EXPECT_EQ(cachedIds(), (std::vector<std::string>{"m9"}));
}

TEST_F(VRPNetworkLogicTest, TagRequestsAreRefusedBeforeSendingWithTheirCodes) {
  // Counts the calls as well as keeping the last result, so a block called twice is noticed even
  // if both calls bring the same code.
  struct Outcome {
    int calls = 0;
    int64_t remain = 0;
    std::optional<int64_t> code;
  };
  // The returned block holds the outcome by reference. That works here because the loop runs until
  // idle before the row's Outcome goes out of scope.
  auto tagBlock = [](Outcome& outcome) {
    return [&outcome](const V&, int64_t remain, const std::optional<plat::Error>& error) {
      ++outcome.calls;
      outcome.remain = remain;
      if (error) outcome.code = error->code;
    };
  };
  // The same recorder for getTags, whose block receives an optional set of tags in place of the
  // raw reply.
  auto tagsBlock = [](Outcome& outcome) {
    return [&outcome](const std::optional<std::set<std::string>>&, int64_t remain, const std::optional<plat::Error>& error) {
      ++outcome.calls;
      outcome.remain = remain;
      if (error) outcome.code = error->code;
    };
  };
  // The codes in the rows are 3 for an unusable tag, 4 for a missing token and 5 for tags switched
  // off by policy 1.
  struct Case {
    const char* name;
    bool token;
    int64_t tagPolicy;
    std::function<void(Outcome&)> call;
    int64_t code;
  };
  const Case cases[] = {
      {"add, empty tag", true, 0, [&](Outcome& o) { VRPNetworkLogic::addTag(V(""), tagBlock(o)); }, 3},
      {"remove, not a tag", true, 0, [&](Outcome& o) { VRPNetworkLogic::removeTag(V(7), tagBlock(o)); }, 3},
      {"add, no token", false, 0, [&](Outcome& o) { VRPNetworkLogic::addTag(V("a"), tagBlock(o)); }, 4},
      {"get, no token", false, 0, [&](Outcome& o) { VRPNetworkLogic::getTags(tagsBlock(o)); }, 4},
      {"reset, no token", false, 0, [&](Outcome& o) { VRPNetworkLogic::removeAllTags(tagBlock(o)); }, 4},
      {"get, switched off", true, 1, [&](Outcome& o) { VRPNetworkLogic::getTags(tagsBlock(o)); }, 5},
      {"remove, switched off", true, 1, [&](Outcome& o) { VRPNetworkLogic::removeTag(V("a"), tagBlock(o)); }, 5},
      // The tag text is checked before the token.
      {"add, empty tag and no token", false, 0, [&](Outcome& o) { VRPNetworkLogic::addTag(V::array({}), tagBlock(o)); }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshInstallation();
    if (c.token) haveToken();
    // Set for every row, including the rows that want 0, so that no row depends on the policy of
    // the one before.
    data().setTagPolicy(c.tagPolicy);
    Outcome outcome;
    c.call(outcome);
    env_.runUntilIdle();
    EXPECT_EQ(outcome.calls, 1);
    // A remain of -1 stands for no count, as nothing came back from the service.
    EXPECT_EQ(outcome.remain, -1);
    EXPECT_EQ(outcome.code, c.code);
  }
  // Checked after all rows: none of the refusals may have reached the server.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(VRPNetworkLogicTest, TagRepliesReachTheBlocksWithTagsRemainAndCodes) {
  haveToken();
  // The empty part in "a,b,,c" is dropped, leaving three tags, and the text "7" is read as the
  // number 7. The second reply has neither field, which must give an empty set and -1 without an
  // error.
  server_.script("/tag/get", {FakeRegistrationServer::json(R"({"success":"ok","tags":"a,b,,c","remain":"7"})"),
                              FakeRegistrationServer::json(R"({"success":"ok"})")});
  server_.script("/tag/add", {FakeRegistrationServer::json(R"({"success":"ok","remain":"7"})"),
                              FakeRegistrationServer::json(R"({"success":"ok"})"),
                              FakeRegistrationServer::json(R"({"success":"fail","remain":3})"),
                              FakeRegistrationServer::json(R"({"success":"maybe"})"),
                              FakeRegistrationServer::json(R"({"errors":"too many"})")});
  server_.script("/tag/delete", {FakeRegistrationServer::json(R"({"success":"ok","remain":9})")});
  server_.script("/tag/reset", {FakeRegistrationServer::json("oops", 500)});

  std::vector<std::pair<std::set<std::string>, int64_t>> got;
  // One request at a time, each awaited before the next, so that result i belongs to scripted
  // reply i.
  for (int i = 0; i < 2; ++i) {
    VRPNetworkLogic::getTags([&](const std::optional<std::set<std::string>>& tags, int64_t remain,
                                 const std::optional<plat::Error>& error) {
      EXPECT_FALSE(error);
      // The marker keeps a missing set apart from an empty one; the second reply has to give the
      // empty set.
      got.emplace_back(tags.value_or(std::set<std::string>{"(none)"}), remain);
    });
    ASSERT_TRUE(env_.runUntil([&] { return got.size() == static_cast<size_t>(i + 1); }));
  }
  EXPECT_EQ(got[0], (std::pair<std::set<std::string>, int64_t>{{"a", "b", "c"}, 7}));
  EXPECT_EQ(got[1], (std::pair<std::set<std::string>, int64_t>{{}, -1}));

  // Copies the parts to be compared out of the block's arguments; hasReply says whether a reply
  // value was handed over at all.
  struct Reply {
    int64_t remain;
    std::optional<int64_t> code;
    bool hasReply;
  };
  std::vector<Reply> added;
  for (int i = 0; i < 5; ++i) {
    VRPNetworkLogic::addTag(V::array({"x", "y"}), [&](const V& reply, int64_t remain, const std::optional<plat::Error>& error) {
      added.push_back({remain, error ? std::optional<int64_t>(error->code) : std::nullopt, !reply.isAbsent()});
    });
    ASSERT_TRUE(env_.runUntil([&] { return added.size() == static_cast<size_t>(i + 1); }));
  }
  // Remain and code for the five scripted replies in turn: "fail" is the service's refusal, code
  // 2, and keeps its remain of 3; the unknown word "maybe" is code 1; an errors entry is code 2
  // with no count.
  const std::vector<std::pair<int64_t, std::optional<int64_t>>> expected = {
      {7, std::nullopt}, {-1, std::nullopt}, {3, 2}, {-1, 1}, {-1, 2}};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(added[i].remain, expected[i].first);
    EXPECT_EQ(added[i].code, expected[i].second);
  }
  EXPECT_TRUE(added[2].hasReply) << "a refusal by the service comes with its reply";
  // The array given to addTag travels as one comma-separated text.
  EXPECT_EQ(server_.requestsFor("/tag/add")[0].body["tags"], V("x,y"));

  std::vector<Reply> removed;
  VRPNetworkLogic::removeTag(V("x"), [&](const V& reply, int64_t remain, const std::optional<plat::Error>& error) {
    removed.push_back({remain, error ? std::optional<int64_t>(error->code) : std::nullopt, !reply.isAbsent()});
  });
  // Sent without waiting for the delete above, so two requests are under way at once and both
  // blocks append to the same vector.
  VRPNetworkLogic::removeAllTags([&](const V& reply, int64_t remain, const std::optional<plat::Error>& error) {
    removed.push_back({remain, error ? std::optional<int64_t>(error->code) : std::nullopt, !reply.isAbsent()});
  });
  ASSERT_TRUE(env_.runUntil([&] { return removed.size() == 2; }));
  // Gives a block that is wrongly called twice the chance to show up; the size check after it
  // would then find more than two.
  env_.runUntilIdle();
  ASSERT_EQ(removed.size(), 2u);
  // Replies may come in either order; the 500 is the one with an error.
  const Reply& ok = removed[0].code ? removed[1] : removed[0];
  const Reply& failed = removed[0].code ? removed[0] : removed[1];
  EXPECT_EQ(ok.remain, 9);
  EXPECT_EQ(failed.code, 2) << "an HTTP 500 is the service's error";
  EXPECT_EQ(failed.remain, -1);
  expectWellFormed();
}

TEST_F(VRPNetworkLogicTest, AliasesNameTheirTypeAndEveryFailureReachesTheBlockOnce) {
  // Each row's setUp runs after freshInstallation, so it starts without a token and can override
  // the service address.
  struct Case {
    const char* name;
    std::function<void()> setUp;
    V alias;
    V type;
    std::optional<int64_t> code;
  };
  const Case cases[] = {
      {"accepted, type defaults to NONE", [] { haveToken(); }, V("ann"), V(), std::nullopt},
      {"name missing", [] { haveToken(); }, V(""), V("QQ"), 3},
      {"name not text", [] { haveToken(); }, V(12), V("QQ"), 3},
      {"no token", [] {}, V("ann"), V("QQ"), 4},
      {"service error", [&] {
         haveToken();
         server_.script("/alias", {FakeRegistrationServer::json(R"({"errors":"taken"})")});
       }, V("ann"), V("QQ"), 2},
      {"500 without a body", [&] {
         haveToken();
         server_.script("/alias", {fakeservices::FakeHttpResponse(500)});
       }, V("ann"), V("QQ"), 2},
      {"connection refused", [] {
         // A connection that fails has no reply to judge, so the block gets the platform's own
         // code, -1004, instead of one of the service codes.
         haveToken();
         VRPInstallation::currentInstallation().setServiceURL(FakeRegistrationServer::refusedURL());
       }, V("ann"), V("QQ"), -1004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshInstallation();
    c.setUp();
    int calls = 0;
    std::optional<int64_t> code;
    VRPNetworkLogic::addAlias(c.alias, c.type, [&](const V&, const std::optional<plat::Error>& error) {
      ++calls;
      if (error) code = error->code;
    });
    // The first wait ends with the first call of the block; the run until idle after it lets a
    // second call happen, so that a count of 1 proves something.
    ASSERT_TRUE(env_.runUntil([&] { return calls > 0; }));
    env_.runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(code, c.code);
  }
  const std::vector<fakeservices::ReceivedRegistration> sent = server_.requestsFor("/alias");
  // Three of the seven rows reach the server: the accepted one, the service error and the 500. The
  // missing name, the number as name and the missing token are refused before sending, and the
  // refused connection goes to another address.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].body["type"], V("NONE"));
  EXPECT_EQ(sent[0].body["alias"], V("ann"));

  // The last row left the refused address in place, so the installation is set up again before the
  // removal.
  freshInstallation();
  haveToken();
  bool removed = false;
  VRPNetworkLogic::removeAlias(V("ann"), V("QQ"), [&](const V& reply, const std::optional<plat::Error>& error) {
    // Becomes true only for a reply without an error whose success is "ok"; a failed removal
    // leaves it false and the wait below fails.
    removed = !error && reply["success"] == V("ok");
  });
  ASSERT_TRUE(env_.runUntil([&] { return removed; }));
  EXPECT_EQ(server_.requestsFor("/alias/delete")[0].body["type"], V("QQ"));
  expectWellFormed();
}

TEST_F(VRPNetworkLogicTest, APostWithoutAddressOrParametersIsRefusedToTheBlock) {
  std::vector<int64_t> codes;
  // A call without an error is recorded as -99, so it can't pass for the expected 3.
  auto block = [&](const V&, const std::optional<plat::Error>& error) { codes.push_back(error ? error->code : -99); };
  VRPNetworkLogic::post("", V::dictionary({{"a", 1}}), block);
  // The address is good here and only the parameters are empty; the other two calls lack the
  // address, and the last lacks both.
  VRPNetworkLogic::post(server_.baseURL() + "/launch", V::dictionary(), block);
  VRPNetworkLogic::post("", V(), block);
  env_.runUntilIdle();
  // Three entries also show that each refused post called its block exactly once.
  EXPECT_EQ(codes, (std::vector<int64_t>{3, 3, 3}));
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
