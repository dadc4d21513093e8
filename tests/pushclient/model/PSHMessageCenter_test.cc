/*
 * Feeds message packets to the message center and looks at the notifications that come out. The
 * fake server's writer builds the bytes, the client's own packet reader turns them into a message,
 * and the center posts its content, which an observer collects in posted_. The tests check that a
 * remembered id is not posted again and which content fields reach the user info.
 */
#include "pushclient/model/PSHMessageCenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakeservices/fake_push_core_server.h"
#include "platform/foundation/notifications/notification_center.h"
#include "pushclient/protocol/PSHTcpResponses.h"
#include "pushclient/utilities/PSHNotifications.h"
#include "support/test_environment.h"

namespace {

std::shared_ptr<PSHMessageDispatch> message(uint32_t id, const std::string& content) {
  const plat::Data bytes =
      fakeservices::FakePushPacketWriter(1, fakeservices::kFakePushMessage, 1).u32(9).u8(1).u32(id).str(content).data();
  return std::dynamic_pointer_cast<PSHMessageDispatch>(PSHReceivedPacket::packetWithBuffer(bytes.data(), bytes.size()));
}

// Runs on the main thread; the notifications arrive on its loop.
class PSHMessageCenterTest : public ::testing::Test {
 protected:
  PSHMessageCenterTest()
      : observer_(plat::NotificationCenter::defaultCenter().addObserver(
            kPSHNetworkDidReceiveMessageNotification,
            [this](const plat::Notification& note) { posted_.push_back(note.userInfo); })) {}

  void dispatch(uint32_t id, const std::string& content = R"({"message":"m"})") {
    center_.dispatchMessage(*message(id, content));
    // The notification is delivered by the main loop; without this run posted_ would still be
    // unchanged when a test looks at it.
    env_.runUntilIdle();
  }

  // Members are built in this order and destroyed in reverse, so posted_ exists before the
  // observer can fill it and is still there when the token goes.
  hbtest::TestEnvironment env_;
  PSHMessageCenter center_;
  std::vector<plat::Value> posted_;
  plat::ObserverToken observer_;
};

TEST_F(PSHMessageCenterTest, ARepeatIsPostedOnceUntilTwentyOneNewerIdsPushItOut) {
  dispatch(1);
  dispatch(1);
  EXPECT_EQ(posted_.size(), 1u);
  for (uint32_t id = 100; id < 120; ++id) dispatch(id);  // 20 newer ids: 1 is still remembered
  // This repeat does not renew the id's place: 1 stays the oldest, which is why a single further
  // id, 120, is enough to push it out.
  dispatch(1);
  EXPECT_EQ(posted_.size(), 21u);
  dispatch(120);  // the 21st newer id pushes 1 out
  dispatch(1);
  EXPECT_EQ(posted_.size(), 23u);
  EXPECT_EQ(center_.receivedMsgIdsArray().size(), PSHMessageCenter::kMaxReceivedMsgIds);
  EXPECT_EQ(center_.receivedMsgIdsArray().back(), 1u);
}

TEST_F(PSHMessageCenterTest, UserInfoFromTheMessageContent) {
  struct Case {
    const char* name;
    std::string content;
    std::optional<plat::Value> userInfo;
  };
  // Without a "message" nothing is posted, whereas unusable extras are merely left out.
  const Case table[] = {
      {"all fields", R"({"message":"m","title":"t","content_type":"c","extras":{"k":1}})",
       plat::Value::dictionary(
           {{"content", "m"}, {"title", "t"}, {"content_type", "c"}, {"extras", plat::Value::dictionary({{"k", 1}})}})},
      {"extras as JSON text", R"({"message":"m","extras":"{\"k\":\"v\"}"})",
       plat::Value::dictionary({{"content", "m"}, {"extras", plat::Value::dictionary({{"k", "v"}})}})},
      {"extras not a dictionary", R"({"message":"m","extras":[1,2]})", plat::Value::dictionary({{"content", "m"}})},
      {"extras text not JSON", R"({"message":"m","extras":"{nope"})", plat::Value::dictionary({{"content", "m"}})},
      {"no message", R"({"title":"t"})", std::nullopt},
      {"not JSON", "plain text", std::nullopt},
      {"a JSON array", R"(["message"])", std::nullopt},
  };
  // Each row takes a fresh id, since one center serves all rows and would drop a repeated one.
  uint32_t id = 500;
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    posted_.clear();
    dispatch(id++, row.content);
    if (row.userInfo) {
      ASSERT_EQ(posted_.size(), 1u);
      EXPECT_EQ(posted_[0], *row.userInfo);
    } else {
      EXPECT_TRUE(posted_.empty());
    }
  }
}

}  // namespace
