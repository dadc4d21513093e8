/*
 * Filters incoming messages by id, turns the JSON content of new ones into a user info dictionary
 * and posts it as a notification. The id is remembered before the content is parsed, so a repeat
 * of a message with unusable content is dropped as a repeat and doesn't log the missing field
 * again.
 */
#include "pushclient/model/PSHMessageCenter.h"

#include <algorithm>

#include "platform/foundation/text/format.h"
#include "pushclient/protocol/PSHTcpResponses.h"
#include "pushclient/utilities/PSHDataUtilities.h"
#include "pushclient/utilities/PSHLogger.h"
#include "pushclient/utilities/PSHNotifications.h"

namespace {

std::optional<plat::Value> parseJSONText(const std::string& text) {
  return PSHJSONObjectFromData(plat::Data(text.begin(), text.end()));
}

// A value that is there: neither absent nor the null object.
bool isPresent(const plat::Value& value) { return !value.isAbsent() && !value.isNull(); }

}  // namespace

std::optional<plat::Value> PSHDispatchMessageUserInfo(const PSHMessageDispatch& message) {
  std::optional<plat::Value> content;
  if (message.messageContent()) content = parseJSONText(*message.messageContent());
  const bool isObject = content && content->isDictionary();
  const plat::Value text = isObject ? (*content)["message"] : plat::Value();
  // Content that is missing, unparsable or not an object arrives here as an absent text, so one
  // check covers these cases too. Past it, content holds a dictionary, which the dereferences
  // below rely on.
  if (!isPresent(text)) {
    PSHClassLogger<"PSHMessageCenter">()->logMessage("缺少自定义消息必须字段message", std::nullopt, &PSHLevel::warn());
    return std::nullopt;
  }
  plat::Value userInfo = plat::Value::dictionary({{"content", text}});
  for (const char* key : {"title", "content_type"}) {
    const plat::Value value = (*content)[key];
    if (isPresent(value)) userInfo.set(key, value);
  }
  plat::Value extras = (*content)["extras"];
  // Text that doesn't parse becomes an absent value; the message then goes out without extras.
  if (extras.isString()) extras = parseJSONText(extras.asString()).value_or(plat::Value());
  if (extras.isDictionary()) userInfo.set("extras", std::move(extras));
  return userInfo;
}

PSHMessageCenter::PSHMessageCenter() {
  // Made with the client, used on the push client thread.
  threadChecker_.detachFromThread();
}

void PSHMessageCenter::dispatchMessage(const PSHMessageDispatch& message) {
  threadChecker_.assertOnValidThread("PSHMessageCenter::dispatchMessage");
  const uint32_t id = message.messageID();
  if (std::find(receivedMsgIdsArray_.begin(), receivedMsgIdsArray_.end(), id) != receivedMsgIdsArray_.end()) {
    PSHClassLogger<"PSHMessageCenter">()->logMessage(
        std::nullopt, plat::format("repeated for message id %u,info:%@", id, PSH_TRACE_TEXT()), &PSHLevel::debug());
    return;
  }
  // Dropping the oldest id first keeps the list at kMaxReceivedMsgIds. After ids 1 to 21, id 22
  // pushes out 1, and a later 1 counts as new. A repeat returns earlier and doesn't renew its id's
  // place.
  if (receivedMsgIdsArray_.size() >= kMaxReceivedMsgIds) receivedMsgIdsArray_.pop_front();
  receivedMsgIdsArray_.push_back(id);

  std::optional<plat::Value> userInfo = PSHDispatchMessageUserInfo(message);
  if (!userInfo) return;
  PSHPostNotificationWithUserInfo(kPSHNetworkDidReceiveMessageNotification, std::move(*userInfo));
}
