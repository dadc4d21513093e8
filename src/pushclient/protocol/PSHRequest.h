#pragma once
// The base of every outgoing push packet: its control flags, the packet
// assembly (header, body, length) and its acknowledgement timer.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/timer.h"
#include "platform/foundation/value/value.h"
#include "pushclient/protocol/PSHNetElement.h"
#include "pushclient/protocol/PSHRequestEnvironment.h"

// How the session queues and acknowledges a request (its controlFlag bits).
enum PSHControlFlags : uint8_t {
  PSHControlFlagLoginRequired = 1,           // only on a logged-in session
  PSHControlFlagAckOrRespRequired = 2,       // wait for an ack or response after sending
  PSHControlFlagIsExclusive = 4,             // replaces an equal request waiting in the queue
  PSHControlFlagHasHighPriority = 8,         // bypasses the queue when logged in, else its front
  PSHControlFlagCanBeQueuedIfNotLogin = 16,  // waits while not logged in, re-queued on close
  PSHControlFlagAckOrRespRequiredForVersion1 = 32,  // wait for an ack when the server version is not 0
};

// Requests live in shared_ptr: the acknowledgement timer and the session
// refer to them through it. Used on the push client thread.
class PSHRequest : public PSHNetElement, public std::enable_shared_from_this<PSHRequest> {
 public:
  static constexpr double kAckTimeoutSeconds = 10.0;
  // The capacity a packet buffer starts with.
  static constexpr size_t kInitialPacketCapacity = 128;

  ~PSHRequest() override;
  PSHRequest(const PSHRequest&) = delete;
  PSHRequest& operator=(const PSHRequest&) = delete;

  uint8_t controlFlag() const { return controlFlag_; }
  void setControlFlag(uint8_t controlFlag) { controlFlag_ = controlFlag; }
  bool loginRequired() const { return controlFlag_ & PSHControlFlagLoginRequired; }
  bool ackOrRespRequired() const { return controlFlag_ & PSHControlFlagAckOrRespRequired; }
  bool isExclusive() const { return controlFlag_ & PSHControlFlagIsExclusive; }
  bool hasHighPriority() const { return controlFlag_ & PSHControlFlagHasHighPriority; }
  bool canBeQueuedIfNotLogin() const { return controlFlag_ & PSHControlFlagCanBeQueuedIfNotLogin; }
  bool ackOrRespRequiredForVersion1() const { return controlFlag_ & PSHControlFlagAckOrRespRequiredForVersion1; }
  // A receipt is owed to the server for a packet it sent: the session never
  // drops one to make room for others.
  virtual bool isReceipt() const { return false; }

  // A fresh packet on every call: the header (with the session id current
  // now), the body and the length. nullopt when the packet cannot be built:
  // it is 65536 bytes or more, or its body writer refused it. Such a request
  // must not be handed to the socket as if it had been sent.
  std::optional<plat::Data> packetData();

  // Hands the request to the session.
  void send();

  // Whether a queued `other` stands for the same request: in general, when it
  // is of this request's class (or a subclass of it).
  virtual bool isEqualToRequest(const PSHRequest& other) const;

  // A one-shot 10-second timer on the current run loop; when it fires (and is
  // still the one held) the session hears of the time-out. Starting again
  // replaces the timer.
  void startAckTimeoutTimer();
  void stopAckTimeoutTimer();
  bool isAckTimeoutTimerRunning() const { return ackTimer_.isRunning(); }

  std::shared_ptr<PSHRequestEnvironment> environment() const { return environment_.lock(); }

 protected:
  // Takes the next request id from the session.
  PSHRequest(std::weak_ptr<PSHRequestEnvironment> environment, uint8_t command, uint8_t version,
             uint8_t controlFlag);
  // With a request id of its own choosing (a receipt answers the id it acknowledges).
  PSHRequest(std::weak_ptr<PSHRequestEnvironment> environment, uint8_t command, uint8_t version, uint16_t rid,
             uint8_t controlFlag);

  // Writes the body after the header; false when the packet must not be built.
  virtual bool packData(plat::Data& packet, PSHRequestEnvironment& environment);
  // Whether `other` is of this request's class or a subclass of it.
  virtual bool isOfClassOf(const PSHRequest& other) const;

 private:
  void onAckTimeout(uint64_t timerGeneration);

  std::weak_ptr<PSHRequestEnvironment> environment_;
  uint8_t controlFlag_ = 0;
  plat::Timer ackTimer_;
  // Tells the timer that fired from one that was replaced or stopped.
  uint64_t ackTimerGeneration_ = 0;
};
