#pragma once
// Where a decoded incoming packet goes: the session's acknowledgement matching
// and registration and login results, the identity store, the message centre
// and the tags/alias manager.

#include <memory>
#include <optional>
#include <string>

class PSHReceivedPacket;
class PSHRegistrationResponse;
class PSHLoginResponse;
class PSHMessageDispatch;
class PSHRequestEnvironment;

class PSHReceiptHandler {
 public:
  virtual ~PSHReceiptHandler() = default;

  // The session.
  // Any ack or response: acknowledges the requests sent up to its rid.
  virtual void onAckOrRespReceived(const PSHReceivedPacket& packet) = 0;
  virtual void onRegisterRespond(const PSHRegistrationResponse& response) = 0;
  virtual void onLoginRespond(const PSHLoginResponse& response) = 0;

  // The identity store: the server accepted the current device token.
  virtual void recordCurrentDeviceTokenUploaded() = 0;

  // The message centre: a push message (posted once per message id).
  virtual void dispatchMessage(const PSHMessageDispatch& message) = 0;

  // The tags/alias manager: the JSON text of a tags/alias result.
  virtual void doSetTagsAliasCallbackWithRetJson(const std::optional<std::string>& json) = 0;

  // Where the receipts of incoming packets are built from and sent through.
  virtual std::weak_ptr<PSHRequestEnvironment> requestEnvironment() = 0;
};
