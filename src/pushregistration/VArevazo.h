#pragma once
// The push registration client's face to the application: class-level calls
// made on the main thread at launch, for every new device token and for
// every remote notification. The client behind it (installation record,
// token and click policies, requests to the push message service) is not
// built yet, so the facade does what shows without it: it keeps the key, the
// token and the current message with the state it arrived in, and writes the
// client's log lines.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/application_state.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/value/value.h"

class VArevazo {
 public:
  // The message last received or opened, as handed in.
  struct Message {
    plat::Value payload;
    // The application state it arrived in; at launch, inactive.
    plat::ApplicationState receivedIn = plat::ApplicationState::Inactive;
    // The user opened it: it launched the application, or arrived while the
    // application was inactive on its way to the foreground. One that woke
    // the application in the background, or arrived while it was active, was
    // not tapped and must not be reported as a click.
    bool opened = false;
    // The service's own message id ("d"); empty for a push of another service.
    std::string msgId;
  };

  static VArevazo& sharedInstance();

  // Keeps the key; a remote-notification dictionary in the launch options
  // becomes the current message (opened).
  static void startWithAppkey(const std::string& appKey, const plat::Value& launchOptions);
  // Keeps the token as the current one and marks a registration under way.
  static void registerDeviceToken(const std::vector<uint8_t>& deviceToken);
  // The payload becomes the current message; one without the service's
  // message id is logged and goes no further.
  static void didReceiveRemoteNotification(const plat::Value& payload);

  const std::optional<std::string>& appKey() const { return appKey_; }
  const std::optional<Message>& curMessage() const { return curMessage_; }
  const std::optional<std::vector<uint8_t>>& curToken() const { return curToken_; }
  bool tokenRegistering() const { return tokenRegistering_; }

  void resetForTesting();

 private:
  VArevazo() = default;
  static Message messageFrom(const plat::Value& payload, plat::ApplicationState state, bool opened);

  plat::ThreadChecker threadChecker_;
  std::optional<std::string> appKey_;
  std::optional<Message> curMessage_;
  std::optional<std::vector<uint8_t>> curToken_;
  bool tokenRegistering_ = false;
};
