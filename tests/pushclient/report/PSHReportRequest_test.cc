/*
 * Drives report requests through the sender against a fake HTTP server and checks both what is
 * posted and what stays behind in the report cache. An item starts in the pending part, moves to
 * the sending part when it is packaged for a post, and the reply or a failure decides whether it
 * is dropped or goes back to pending as history. Later reports carry that history behind their own
 * item, so many tests send a second report just to see what survived the first. Client state is
 * changed inside `onPush`, while `waitForReports` and `runFor` let posts, replies and resends
 * happen in between.
 */
#include "pushclient/report/PSHReportRequest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/files/file_faults.h"
#include "platform/foundation/json/json.h"
#include "platform/foundation/text/text.h"
#include "pushclient/report/PSHLocationInfo.h"
#include "pushclient/report/PSHReportManager.h"
#include "pushclient/report/PSHReportTypes.h"
#include "pushclient/report/report_world.h"

namespace {

using plat::Value;
using pshtest::ReportWorld;

// A history item of about `bytes` bytes of JSON, told apart by `n`.
Value historyItem(int n, size_t bytes = 100) {
  // The fields around the id take roughly 60 bytes, so the default of 100 gives a 40-letter id.
  // Sizes up to 60 give one letter, which also keeps the unsigned subtraction from wrapping. The
  // letter repeats every 26 items, so only `itime` tells n = 0 from n = 26.
  return Value::dictionary(
      {{"type", "msg_status"}, {"itime", 1600000000 + n}, {"msg_id", std::string(bytes > 60 ? bytes - 60 : 1, 'a' + n % 26)}});
}

// Each test gets a fresh fixture, and with it a world of its own. The helpers only queue or send;
// a test must still wait or run the world before it looks at the server.
class PSHReportTest : public ::testing::Test {
 protected:
  void sendLogin() {
    world_.onPush([&] { std::make_shared<PSHUserLoginReportRequest>(world_.sender())->send(); });
  }
  // `id` comes out as the item's `msg_id`, which the tests use to tell this item from stored
  // history and to set its size.
  void sendMessageStatus(uint16_t code, std::string id) {
    world_.onPush([&] {
      auto request = std::make_shared<PSHMessageReportRequest>(world_.sender());
      request->setActiveType(code, id);
      request->send();
    });
  }
  // Puts an item straight into the pending part without sending anything; it leaves with the next
  // report. The key is built from `n`, so each number gets its own entry.
  void addHistory(int n, size_t bytes = 100) {
    world_.onPush([&] { world_.sender()->reportCache()->addCacheObject(historyItem(n, bytes), "h" + std::to_string(n)); });
  }
  // Keeps the order of the package, since the tests depend on the report's own item coming first.
  std::vector<std::string> types(const fakeservices::ReceivedReport& report) {
    std::vector<std::string> names;
    for (const Value& item : report.body["content"].asArray()) names.push_back(item["type"].asString());
    return names;
  }

  ReportWorld world_;
};

TEST_F(PSHReportTest, AReportIsSignedGzipJsonWithItsOneItem) {
  sendLogin();
  ASSERT_TRUE(world_.waitForReports(1));
  const fakeservices::ReceivedReport report = world_.server().reports().at(0);
  EXPECT_THAT(report.problems, ::testing::IsEmpty());
  EXPECT_TRUE(report.authorizationVerified);
  EXPECT_EQ(report.body["uid"], Value(static_cast<int64_t>(pshtest::kReportUid)));
  EXPECT_EQ(report.body["app_key"], Value(pshtest::kReportAppKey));
  // Asserted rather than expected, because the next line indexes the first item.
  ASSERT_EQ(report.body["content"].size(), 1u);
  const Value& item = report.body["content"][0];
  EXPECT_EQ(item["type"], Value("active_launch"));
  EXPECT_EQ(item["itime"], Value(static_cast<int64_t>(world_.now() - 1)));
  EXPECT_EQ(item["session_id"].asString().size(), 32u);
  EXPECT_EQ(world_.pendingItems(), 0u);
  EXPECT_EQ(world_.sendingItems(), 0u) << "an answered package leaves the cache";
}

// With uid 0 the item is held in the pending part and no post is tried. Here the next report after
// the uid is set picks it up, as history behind its own item.
TEST_F(PSHReportTest, AReportMadeBeforeTheIdentityExistsWaitsForIt) {
  world_.onPush([&] { world_.identity().uidValue = 0; });
  sendLogin();
  world_.runFor(5);
  EXPECT_TRUE(world_.server().reports().empty());
  EXPECT_EQ(world_.pendingItems(), 1u);
  world_.onPush([&] { world_.identity().uidValue = pshtest::kReportUid; });
  sendMessageStatus(2000, "5");
  ASSERT_TRUE(world_.waitForReports(1));
  EXPECT_THAT(types(world_.server().reports().at(0)), ::testing::ElementsAre("msg_status", "active_launch"));
}

TEST_F(PSHReportTest, TheAuthorizationNamesTheUidBeforeItsSignature) {
  struct Case {
    uint32_t uid;
    const char* name;  // the uid as the credentials spell it, before the ':'
  };
  // The largest 32-bit uid, 4294967295, has the same bits as -1 in a signed 32-bit integer, and
  // that is how the credentials must spell it. Zero checks the plain case.
  for (const Case c : {Case{0, "0"}, Case{4294967295u, "-1"}}) {
    SCOPED_TRACE(c.uid);
    const std::string authorization = world_.onPush([&] {
      world_.identity().uidValue = c.uid;
      auto request = std::make_shared<PSHUserLoginReportRequest>(world_.sender());
      // Builds the post directly instead of calling `send`, so a header can be examined for uid 0
      // too, although a sent report would wait for an identity.
      std::optional<plat::UrlRequest> post = request->generateReportRequest();
      // A missing post or header becomes an empty string, so the check below fails cleanly instead
      // of an empty optional being read.
      return post ? post->valueForHTTPHeaderField("Authorization").value_or("") : std::string();
    });
    // Must stop the test on failure: `substr(6)` skips the six characters of "Basic " and would
    // throw on a shorter string.
    ASSERT_THAT(authorization, ::testing::StartsWith("Basic "));
    // Decoded whole: the Base64 of "0:" alone depends on the signature's first character.
    std::optional<plat::Data> credentials = plat::text::base64Decode(authorization.substr(6));
    ASSERT_TRUE(credentials);
    EXPECT_THAT(std::string(credentials->begin(), credentials->end()), ::testing::StartsWith(std::string(c.name) + ":"));
  }
}

// 200, 400 and 401 settle the item for good, while 403, 404 and 500 keep it for another try. The
// second report shows which happened: two items if the first was kept, one if not.
TEST(PSHReportStatus, TheReplyStatusDecidesWhetherTheItemGoesAgainAsHistory) {
  struct Case {
    int status;
    bool keptForResend;
  };
  for (const Case c : {Case{200, false}, Case{400, false}, Case{401, false}, Case{403, true}, Case{404, true},
                       Case{500, true}}) {
    SCOPED_TRACE(c.status);
    // A new world for each status keeps items kept in one case out of the counts of the next.
    ReportWorld world;
    // Only the first reply is scripted. The second report gets the server's default answer, which
    // has to clear everything for the final count of zero to hold.
    world.server().script({fakeservices::FakeHttpResponse(c.status)});
    world.onPush([&] { std::make_shared<PSHUserLoginReportRequest>(world.sender())->send(); });
    ASSERT_TRUE(world.waitForReports(1));
    world.onPush([&] {
      auto request = std::make_shared<PSHMessageReportRequest>(world.sender());
      request->setActiveType(2001, "77");
      request->send();
    });
    ASSERT_TRUE(world.waitForReports(2));
    const Value next = world.server().reports().at(1).body["content"];
    ASSERT_EQ(next.size(), c.keptForResend ? 2u : 1u);
    EXPECT_EQ(next[0]["type"], Value("msg_status")) << "the report's own item is the newest";
    if (c.keptForResend) {
      EXPECT_EQ(next[1]["type"], Value("active_launch"));
    }
    EXPECT_EQ(world.pendingItems() + world.sendingItems(), 0u);
  }
}

// The application resigns active while the post is out, which moves the
// package's items back to the pending part; the answer arriving after that
// decides as it would have on time.
TEST(PSHReportStatus, AnAnswerAfterTheItemsWentBackToPendingStillDecides) {
  struct Case {
    int status;
    bool keptForResend;
  };
  for (const Case c : {Case{200, false}, Case{400, false}, Case{401, false}, Case{500, true}}) {
    SCOPED_TRACE(c.status);
    ReportWorld world;
    world.server().script({fakeservices::FakeHttpResponse(c.status)});
    world.onPush([&] {
      std::make_shared<PSHUserLoginReportRequest>(world.sender())->send();
      // In the same turn: the reply cannot have been handled yet.
      world.sender()->reportCache()->resetCache();
    });
    ASSERT_TRUE(world.waitForReports(1));
    // For 200, 400 and 401 the late answer has to find the item in the pending part and remove it
    // there; for 500 the item is already where it belongs and must not be added twice.
    EXPECT_EQ(world.pendingItems(), c.keptForResend ? 1u : 0u);
    world.onPush([&] {
      auto request = std::make_shared<PSHMessageReportRequest>(world.sender());
      request->setActiveType(2001, "77");
      request->send();
    });
    ASSERT_TRUE(world.waitForReports(2));
    EXPECT_EQ(world.server().reports().at(1).body["content"].size(), c.keptForResend ? 2u : 1u);
  }
}

// Every change of one turn of the push loop goes to disk in one atomic
// write: here twenty packages, kept in the sending part without a network.
TEST_F(PSHReportTest, TheChangesOfOneTurnReachTheDiskInOneWrite) {
  // Done in a turn of its own before the counter is reset, so that only the turn with the twenty
  // sends is measured.
  world_.onPush([&] { world_.identity().networkStatus = 0; });
  plat::FileFaults::reset();
  world_.onPush([&] {
    for (int n = 0; n < 20; ++n) {
      auto request = std::make_shared<PSHMessageReportRequest>(world_.sender());
      request->setActiveType(2000, std::to_string(n));
      request->send();
    }
  });
  // The write comes after the turn that caused it, so the loop has to run before writes are
  // counted.
  world_.runFor(1);
  EXPECT_EQ(plat::FileFaults::writeCount(), 1);
  // Reads through a second file cache of the same name, to look at what was stored and not at the
  // sender's objects in memory.
  const size_t stored = world_.onPush([&] {
    std::shared_ptr<PSHReportCache> onDisk =
        PSHFileCache::create("VEDUZIDIV")->objectForKey(PSHReportSender::kHistoryCacheKey).modelAs<PSHReportCache>();
    return onDisk ? onDisk->sendingPackageCache().size() : 0;
  });
  EXPECT_EQ(stored, 20u);
  // The fault state and its counter are shared by the whole process, so they are cleared for the
  // tests that follow.
  plat::FileFaults::reset();
}

// Twelve history items of about 200 bytes plus the new one do not fit one package, so they spread
// over three posts. Each package must be settled by its own reply: the 500 for the first may not
// bring back items of the others, nor the 200 for the second clear those of the first.
TEST_F(PSHReportTest, HistoryBeyondThePackageSizeFollowsInFurtherPostsEachWithItsOwnFlag) {
  for (int n = 0; n < 12; ++n) addHistory(n, 200);
  // The first package is refused with 500, the second confirmed: only the first one's items come back.
  world_.server().script({fakeservices::FakeHttpResponse(500), fakeservices::FakeHttpResponse(200)});
  sendMessageStatus(2000, "1");
  ASSERT_TRUE(world_.waitForReports(3));
  std::vector<fakeservices::ReceivedReport> reports = world_.server().reports();
  size_t total = 0;
  for (const auto& report : reports) {
    EXPECT_THAT(report.problems, ::testing::IsEmpty());
    std::string json = *plat::json::write(report.body);
    // The slack of 210 bytes leaves room for a package to run slightly over the limit.
    EXPECT_LE(json.size(), PSHReportRequest::kMaxPackageBytes + 10 + 200) << "a package stays near its limit";
    total += report.body["content"].size();
  }
  // Twelve history items and the new one make 13. A higher total would mean an item was posted
  // twice, a lower one that it was lost.
  EXPECT_EQ(total, 13u) << "every item goes exactly once";
  EXPECT_EQ(reports[0].body["content"][0]["type"], Value("msg_status"));
  // The newest of the twelve has n = 11, hence 1600000011, and comes right after the report's own
  // item.
  EXPECT_EQ(reports[0].body["content"][1]["itime"], Value(1600000011)) << "newest history first";
  EXPECT_EQ(world_.sendingItems(), 0u);
  EXPECT_EQ(world_.pendingItems(), reports[0].body["content"].size()) << "only the refused package comes back";
}

TEST_F(PSHReportTest, HistoryPastTheContentLimitIsDroppedOldestFirstButNeverTheNewItem) {
  for (int n = 0; n < 30; ++n) addHistory(n, 500);
  world_.onPush([&] {
    // One item larger than the limit on its own is still sent.
    auto request = std::make_shared<PSHMessageReportRequest>(world_.sender());
    request->setActiveType(2000, std::string(11000, 'z'));
    request->send();
  });
  ASSERT_TRUE(world_.waitForReports(1));
  // Leaves time for further posts, so that history sent in a later package would show up in the
  // item count.
  world_.runFor(5);
  const std::vector<Value> items = world_.server().items();
  ASSERT_EQ(items.size(), 1u) << "the new item alone passes the limit: all history goes";
  EXPECT_EQ(items[0]["msg_id"].asString().size(), 11000u);
  // The history was discarded, not merely left out of this post: nothing waits for a later report.
  EXPECT_EQ(world_.pendingItems(), 0u);
}

TEST_F(PSHReportTest, TheContentLimitKeepsTheNewestHistory) {
  for (int n = 0; n < 30; ++n) addHistory(n, 500);
  sendMessageStatus(2000, "1");
  ASSERT_TRUE(world_.waitForReports(1));
  world_.runFor(10);
  const std::vector<Value> items = world_.server().items();
  // Thirty history items and the new one make 31. Fewer than 31 proves that the limit dropped
  // some, more than 10 that it did not drop nearly all.
  ASSERT_GT(items.size(), 10u);
  ASSERT_LT(items.size(), 31u);
  int64_t oldest = 1600000029;
  for (const Value& item : items) {
    // Skips the report's own item, whose id is "1"; history ids consist of letters.
    if (item["type"] == Value("msg_status") && item["msg_id"] != Value("1")) oldest = std::min(oldest, item["itime"].asInt());
  }
  // With k history items left, they must be the last k, so the oldest has n = 30 - k. For example,
  // 20 items in all mean 19 of history, n = 11 to 29, and an oldest time of 1600000011.
  EXPECT_EQ(oldest, 1600000030 - static_cast<int64_t>(items.size() - 1)) << "the oldest were dropped";
}

TEST_F(PSHReportTest, ARefusedConnectionFallsBackToTheBackupButAnHttpErrorDoesNot) {
  fakeservices::FakeReportServer backup(pshtest::kReportUid, pshtest::kReportPassword);
  // The main address refuses the connection and the backup leads to the real fake server, so the
  // report can arrive only by way of the backup.
  world_.onPush([&] {
    world_.identity().reportURL = fakeservices::FakeReportServer::refusedURL();
    world_.identity().backupURL = world_.server().reportURL();
  });
  sendLogin();
  ASSERT_TRUE(world_.waitForReports(1));
  EXPECT_EQ(world_.sendingItems(), 0u);

  // Now the other way round: the main server answers with 500 and the backup refuses.
  world_.onPush([&] {
    world_.identity().reportURL = world_.server().reportURL();
    world_.identity().backupURL = fakeservices::FakeReportServer::refusedURL();
  });
  world_.server().script({fakeservices::FakeHttpResponse(500)});
  sendLogin();
  ASSERT_TRUE(world_.waitForReports(2));
  // A package that failed everywhere is resent after 40 seconds, so 60 seconds are enough for a
  // wrongly scheduled resend to appear as a third report.
  world_.runFor(60);
  EXPECT_EQ(world_.server().reports().size(), 2u) << "an HTTP error is an answer: no backup, no resend";
  EXPECT_EQ(world_.pendingItems(), 1u);
}

// The backup refuses and the main server closes each connection unanswered, so each attempt fails
// at both addresses. The server still records the posts it received, which gives the time of each
// attempt.
TEST_F(PSHReportTest, APackageThatFailsEverywhereIsResentUnchangedOnItsSchedule) {
  world_.onPush([&] { world_.identity().backupURL = fakeservices::FakeReportServer::refusedURL(); });
  std::vector<fakeservices::FakeHttpResponse> resets(5, fakeservices::FakeHttpResponse::closeWithoutAnswer());
  world_.server().script(resets);
  const double start = world_.now();
  sendLogin();
  ASSERT_TRUE(world_.waitForReports(5, std::chrono::seconds(700)));
  // Runs well past the last resend to show that no sixth post follows.
  world_.runFor(1000);
  const std::vector<fakeservices::ReceivedReport> reports = world_.server().reports();
  ASSERT_EQ(reports.size(), 5u) << "four resends, then no more";
  // Seconds since the first post: the waits between attempts are 40, 100, 200 and 300.
  const double expected[] = {0, 40, 140, 340, 640};
  for (size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(reports[i].receivedAt - start, expected[i], 0.5);
    EXPECT_EQ(reports[i].body, reports[0].body) << "the same package, not a rebuilt one";
    // An equal header means that the resend reuses the first signature and does not sign again.
    EXPECT_EQ(reports[i].headers.at("Authorization"), reports[0].headers.at("Authorization"));
  }
  EXPECT_EQ(world_.sendingItems(), 0u);
  EXPECT_EQ(world_.pendingItems(), 1u) << "after the last resend the item waits as history";
}

// The failed post leaves a resend due after 40 seconds, but the reset moves its item to the
// pending part and the next report takes it along. The waiting resend must notice that its package
// is gone, or the item would be posted once more.
TEST_F(PSHReportTest, AResendIsDroppedWhenItsItemsWentBackToHistoryMeanwhile) {
  world_.onPush([&] { world_.identity().backupURL = fakeservices::FakeReportServer::refusedURL(); });
  world_.server().script({fakeservices::FakeHttpResponse::closeWithoutAnswer()});
  sendLogin();
  ASSERT_TRUE(world_.waitForReports(1));
  // The app leaves the foreground: unanswered packages go back to the pending part.
  world_.onPush([&] { world_.sender()->reportCache()->resetCache(); });
  sendMessageStatus(2002, "9");
  ASSERT_TRUE(world_.waitForReports(2));
  // Covers the whole resend schedule, whose last attempt comes at 640 seconds.
  world_.runFor(700);
  const std::vector<Value> items = world_.server().items();
  EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const Value& i) { return i["type"] == Value("active_launch"); }),
            2) << "once in the failed post, once as history; the resend does not post it a third time";
  EXPECT_EQ(world_.server().reports().size(), 2u);
}

// Unlike a missing uid, a missing network lets the item be packaged, so it waits in the sending
// part. `resetCache` has to put it back to pending before the next report can carry it, which then
// holds both logins.
TEST_F(PSHReportTest, WithoutANetworkTheItemWaitsInTheSendingCache) {
  world_.onPush([&] { world_.identity().networkStatus = 0; });
  sendLogin();
  world_.runFor(5);
  EXPECT_TRUE(world_.server().reports().empty());
  EXPECT_EQ(world_.sendingItems(), 1u);
  world_.onPush([&] {
    world_.sender()->reportCache()->resetCache();
    world_.identity().networkStatus = 2;
  });
  sendLogin();
  ASSERT_TRUE(world_.waitForReports(1));
  EXPECT_EQ(world_.server().items().size(), 2u);
}

TEST_F(PSHReportTest, OnlyItemsWithATenDigitTimeWaitInTheSendingCache) {
  world_.onPush([&] { world_.identity().networkStatus = 0; });
  // Nine digits, ten, and eleven digits whose low 32 bits read as ten digits.
  const int64_t times[] = {999'999'999, 1'600'000'000, 10'000'000'000, 99'999'999'999};
  // In 32 bits 10000000000 wraps to 1410065408 and 99999999999 to 1215752191. Both look like valid
  // ten-digit times, so the length check must see the full 64-bit value.
  world_.onPush([&] {
    for (int64_t itime : times) {
      world_.sender()->reportCache()->addCacheObject(
          Value::dictionary({{"type", "msg_status"}, {"itime", itime}, {"msg_id", std::to_string(itime)}}),
          "t" + std::to_string(itime));
    }
  });
  // Packaging is what sorts out the pending items, so a report is needed to trigger it; without a
  // network its package stays in the sending part for inspection.
  sendMessageStatus(2000, "new");
  world_.runFor(1);
  const std::vector<std::string> waiting = world_.onPush([&] {
    std::vector<std::string> ids;
    for (const auto& [key, package] : world_.sender()->reportCache()->sendingPackageCache()) {
      for (const Value& item : package.asArray()) ids.push_back(item["msg_id"].asString());
    }
    return ids;
  });
  EXPECT_THAT(waiting, ::testing::UnorderedElementsAre("new", "1600000000"));
}

TEST_F(PSHReportTest, UnchangedDeviceAndLocationItemsAreNotSentAgainAfterA200) {
  auto sendDevice = [&] { world_.onPush([&] { std::make_shared<PSHUserDeviceReportRequest>(world_.sender())->send(); }); };
  auto info = std::make_shared<PSHLocationInfo>();
  info->addWifiInfo(Value::dictionary({{"mac_address", "aa:bb"}, {"ssid", "home"}}));
  // The same access point again: it must be merged, as the count of one shows.
  info->addWifiInfo(Value::dictionary({{"mac_address", "aa:bb"}, {"ssid", "home"}}));
  EXPECT_EQ(info->count(), 1u);
  // Both calls share the one `info` object, so a cell added later is part of the next location
  // report.
  auto sendLocation = [&] {
    world_.onPush([&] { std::make_shared<PSHLocationReportRequest>(world_.sender(), info)->send(); });
  };
  sendDevice();
  sendLocation();
  ASSERT_TRUE(world_.waitForReports(2));
  // Gives both replies time to be handled, as it is the 200 that marks the content as already
  // reported.
  world_.runFor(10);
  sendDevice();
  sendLocation();
  world_.runFor(10);
  ASSERT_EQ(world_.server().reports().size(), 2u);
  const Value location = world_.server().reports().at(1).body["content"][0];
  EXPECT_EQ(location["type"], Value("loc_info"));
  // With no cell added, the field is an empty string and not an empty array.
  EXPECT_EQ(location["cell"], Value(""));
  EXPECT_EQ(location["wifi"].size(), 1u);

  // The new cell makes the location differ from the one confirmed, so it is sent again.
  info->addCellInfo(Value::dictionary({{"mobile_network_code", "01"}, {"mobile_country_code", "460"}}));
  sendLocation();
  ASSERT_TRUE(world_.waitForReports(3));
}

TEST_F(PSHReportTest, TerminateAndCrashItems) {
  world_.onPush([&] {
    PSHPageFlow flow;
    auto request = std::make_shared<PSHUserActiveReportRequest>(world_.sender());
    // A span of 100.7 seconds must be reported as 100, with the fraction cut and not rounded to
    // 101.
    request->setReportActives(flow, world_.now() - 100.7, world_.now());
    request->send();
    // Stored before the crash request is sent, which reads its records from the file cache. Of
    // each stored array only the first element, the trace, reaches the report.
    world_.fileCache()->setObject(PSHObject(PSHObject::Set{{PSHObject(Value::array({"trace one", "x"}))}}),
                                  kPSHCrashLogKey);
    std::make_shared<PSHCrashHandlerReportRequest>(world_.sender())->send();
  });
  ASSERT_TRUE(world_.waitForReports(2));
  const std::vector<Value> items = world_.server().items();
  EXPECT_EQ(items[0]["activities"], Value("")) << "no finished pages";
  EXPECT_EQ(items[0]["duration"], Value(100));
  EXPECT_EQ(items[1]["crashlogs"], Value::array({"trace one"}));
}

}  // namespace
