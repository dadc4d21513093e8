#pragma once
// Turns incoming push messages into the application's
// "kPSHNetworkDidReceiveMessageNotification", once per message id among the
// most recent ones.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/value/value.h"

class PSHMessageDispatch;

// The user info of a message: "content" (the message's "message"), and
// "title", "content_type" and "extras" (a dictionary; given as JSON text it
// is parsed) when the message has them. nullopt, with the warning
// "缺少自定义消息必须字段message", when the content is not a JSON object with
// a "message".
std::optional<plat::Value> PSHDispatchMessageUserInfo(const PSHMessageDispatch& message);

// Lives on the push client thread.
class PSHMessageCenter {
 public:
  // How many of the latest message ids are remembered.
  static constexpr size_t kMaxReceivedMsgIds = 21;

  PSHMessageCenter();

  // Posts the message on the main queue unless its id was seen among the
  // last kMaxReceivedMsgIds new messages.
  void dispatchMessage(const PSHMessageDispatch& message);

  // Oldest first.
  const std::deque<uint32_t>& receivedMsgIdsArray() const { return receivedMsgIdsArray_; }

 private:
  plat::ThreadChecker threadChecker_;
  std::deque<uint32_t> receivedMsgIdsArray_;
};
