// The client's stored state: the click and stay cache rules, what survives a
// restart, the policies and the daily report stamp.

#include "pushregistration/VRPCoreData.h"

#include <gtest/gtest.h>

#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/runloop/semaphore.h"
#include "pushregistration/utilities/VArevazoUtils.h"
#include "support/test_environment.h"

namespace {

// Works on the shared instance, whose cache changes run on a queue of their own. The helpers
// therefore do their reading on that queue, behind the changes a test has just made.
class VRPCoreDataTest : public ::testing::Test {
 protected:
  void SetUp() override { data().resetForTesting(); }
  void TearDown() override {
    // Changes still queued must run before the reset, or they would land in the state of the next
    // test.
    drain();
    data().resetForTesting();
  }

  static VRPCoreData& data() { return VRPCoreData::sharedInstance(); }

  // Runs `work` on the message-cache queue after everything queued there before.
  template <typename Work>
  static auto onCacheQueue(Work work) {
    // The block refers to these locals, which is sound only because the call waits for the signal
    // before it returns. Called from the cache queue itself, it would wait for a block that can't
    // start.
    plat::Semaphore done;
    decltype(work()) result{};
    data().msgCacheQueue().async([&] {
      result = work();
      done.signal();
    });
    done.wait();
    return result;
  }
  static void drain() {
    // The helper stores what the work returns, so the work can't return void; the 0 is a dummy.
    onCacheQueue([] { return 0; });
  }
  // The cache's records, oldest first, as "id" or "id:duration".
  static std::vector<std::string> cached() {
    return onCacheQueue([] {
      std::vector<std::string> records;
      const VVHashArray& cache = data().msgCache();
      for (size_t i = 0; i < cache.count(); ++i) {
        const plat::Value& record = cache.objectAtIndex(i);
        std::string text = record["msg_id"].stringValue();
        // A plain click has no duration and is shown by its id alone.
        if (record["duration"]) text += ":" + record["duration"].stringValue();
        records.push_back(text);
      }
      return records;
    });
  }
  static std::optional<plat::Value::Array> actions(std::optional<std::string> except) {
    return onCacheQueue([&] { return data().cacheMsgsArrayExceptMsgId(except); });
  }

  hbtest::TestEnvironment env_{{.sharedClock = true, .device = true}};
};

TEST_F(VRPCoreDataTest, CacheKeepsStaysOverClicksCutsLongStaysAndHoldsTwentyRecords) {
  // Stays above 7200 seconds are cut to 60: 7201 becomes 60, while exactly 7200 is kept.
  data().saveMsgId("long", 1.0, 7201.0);
  data().saveMsgId("exact", 2.0, 7200.0);
  data().saveMsgId("click", 3.0, std::nullopt);
  data().saveMsgId("stay", 4.0, 30.5);
  data().saveMsgId("stay", 5.0, std::nullopt);  // a click never replaces a stay
  data().saveMsgId("click", 6.0, 12.0);         // a stay replaces a click where it stands
  data().saveMsgId("zero", 7.0, 0.0);           // no stay: a plain click
  // "click" keeps the third place although its stay came after "stay" was added: a record is
  // replaced in place, not moved to the end.
  EXPECT_EQ(cached(), (std::vector<std::string>{"long:60", "exact:7200", "click:12", "stay:30.5", "zero"}));

  ::testing::internal::CaptureStdout();
  VArevazoUtils::setOpenLog(true);
  // An empty id and a missing time are both refused with a log line, and the cache stays at five
  // records.
  data().saveMsgId("", 1.0, std::nullopt);
  data().saveMsgId("no-time", std::nullopt, 3.0);
  VArevazoUtils::setOpenLog(false);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("error:saveCacheMessage:msgId or ts error!"), std::string::npos);
  EXPECT_EQ(cached().size(), 5u);

  // Five records and sixteen new ids make 21, one over the limit of 20. The oldest, "long", goes
  // and "exact" becomes the first.
  for (int i = 0; i < 16; ++i) data().saveMsgId("m" + std::to_string(i), 10.0 + i, std::nullopt);
  std::vector<std::string> records = cached();
  ASSERT_EQ(records.size(), 20u) << "the 21st distinct id dropped the oldest";
  EXPECT_EQ(records.front(), "exact:7200");
  EXPECT_EQ(records.back(), "m15");
  data().saveMsgId("exact", 99.0, std::nullopt);  // a known id: no growth, nothing dropped
  EXPECT_EQ(cached(), records);
}

TEST_F(VRPCoreDataTest, ActionsGoNewestFirstAndLeaveOutOnlyPlainClicksOfTheGivenId) {
  EXPECT_FALSE(actions(std::nullopt)) << "an empty cache has nothing to send";
  data().saveMsgId("a", 1.0, std::nullopt);
  data().saveMsgId("b", 2.0, 40.0);
  data().saveMsgId("c", 3.0, std::nullopt);
  using V = plat::Value;
  // The cache runs oldest first, while the actions to send run the other way round. Only a stay
  // has the "duration" key.
  const V::Array all = {V::dictionary({{"msg_id", "c"}, {"action_type", 1}, {"ts", 3.0}}),
                        V::dictionary({{"msg_id", "b"}, {"action_type", 1}, {"ts", 2.0}, {"duration", 40.0}}),
                        V::dictionary({{"msg_id", "a"}, {"action_type", 1}, {"ts", 1.0}})};
  EXPECT_EQ(actions(std::nullopt), all);
  EXPECT_EQ(actions("b"), all) << "a stay of the id is still sent";
  // "a" is a plain click and is left out, so "c" and "b" remain in their order.
  EXPECT_EQ(actions("a"), (V::Array{all[0], all[1]}));
}

// Read and emptied from the main thread, the cache first takes every change
// queued before.
TEST_F(VRPCoreDataTest, CacheReadAndClearedFromTheMainThreadSeesTheChangesQueuedBefore) {
  using V = plat::Value;
  data().saveMsgId("a", 1.0, std::nullopt);
  data().saveMsgId("b", 2.0, 7201.0);
  EXPECT_EQ(data().msgCache().count(), 2u);
  EXPECT_EQ(data().cacheMsgsArrayExceptMsgId("a"),
            (V::Array{V::dictionary({{"msg_id", "b"}, {"action_type", 1}, {"ts", 2.0}, {"duration", 60}})}));
  data().clearCacheMsgs();
  EXPECT_EQ(data().msgCache().count(), 0u);
  EXPECT_FALSE(data().cacheMsgsArrayExceptMsgId(std::nullopt));
  // Clearing removes the stored copy as well, so a restart can't bring the records back.
  EXPECT_FALSE(plat::UserDefaults::standardUserDefaults()->objectForKey(kVArevazoUserDefaultKeyForMsgs));
}

TEST_F(VRPCoreDataTest, StateSurvivesARestartAndAnUnreadableCacheStartsEmpty) {
  data().setToken(plat::Data{1, 2, 3});
  data().setToken(std::nullopt);  // ignored
  plat::Location location;
  location.coordinate = {31.2, 121.5};
  location.timestamp = plat::Date{1600000100.0};
  data().setLocation(location);
  data().setReportPolicy(2);
  data().setTagPolicy(1);
  data().saveMsgId("a", 1.0, std::nullopt);
  data().saveMsgId("b", 2.0, 9.0);
  // The cache changes must have reached the store before the reset below, since only what was
  // stored can be read back.
  drain();

  data().resetForTesting();  // as the next launch reads it
  EXPECT_EQ(data().token(), (plat::Data{1, 2, 3}));
  EXPECT_EQ(data().location(), location);
  EXPECT_EQ(data().reportPolicy(), 2);
  EXPECT_EQ(data().tagPolicy(), 1);
  EXPECT_EQ(cached(), (std::vector<std::string>{"a", "b:9"}));

  // Two bytes that are no readable cache take the place of the stored one. Reading them must give
  // an empty cache that still accepts records.
  plat::UserDefaults::standardUserDefaults()->setObject(plat::Value(plat::Data{'x', 'y'}), kVArevazoUserDefaultKeyForMsgs);
  data().resetForTesting();
  EXPECT_TRUE(cached().empty());
  data().saveMsgId("c", 3.0, std::nullopt);  // and the cache works on
  EXPECT_EQ(cached(), (std::vector<std::string>{"c"}));

  data().clearAllData();
  drain();
  // Read again after the clearing, the state shows that the stored values went too and not just
  // those in memory.
  data().resetForTesting();
  EXPECT_FALSE(data().token());
  EXPECT_FALSE(data().location());
  EXPECT_EQ(data().reportPolicy(), 0);
  EXPECT_TRUE(cached().empty());
}

TEST_F(VRPCoreDataTest, PolicyWritesOnlyOnChangeAndTheDailyStampExpiresAtMidnight) {
  // Reads the defaults directly, because the getter can't tell a stored 0 from an absent key.
  auto stored = [] { return plat::UserDefaults::standardUserDefaults()->objectForKey(kVRPReportPolicyKey); };
  data().setReportPolicy(0);
  EXPECT_TRUE(stored().isAbsent()) << "0 is what an absent key reads as: nothing to write";
  data().setReportPolicy(2);
  EXPECT_EQ(stored(), plat::Value(2));
  // The analytics client wrote its own value meanwhile; an unchanged policy does not overwrite it.
  plat::UserDefaults::standardUserDefaults()->setObject(plat::Value(5), kVRPReportPolicyKey);
  // The client still holds 2 while the store says 5. The new value is compared with the held one,
  // so nothing is written and the 5 stays.
  data().setReportPolicy(2);
  EXPECT_EQ(stored(), plat::Value(5));

  EXPECT_FALSE(data().launchDailySended());
  data().updateRegisterSendedDate();
  EXPECT_TRUE(data().launchDailySended());
  env_.fastForwardBySeconds(24 * 3600);
  EXPECT_FALSE(data().launchDailySended()) << "a new day";
  // Stamped again so that the clearing has something to remove; the stamp of the day before has
  // already lapsed.
  data().updateRegisterSendedDate();
  data().clearRegisterSendedDate();
  EXPECT_FALSE(data().launchDailySended());
}

}  // namespace
