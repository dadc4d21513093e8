/*
 * Builds outgoing packets and runs the acknowledgement timer that reports a late answer to the
 * session. packetData writes the header, lets the subclass append its body through packData, and
 * fills in the length last. The environment is held weakly, so once it is gone nothing is built,
 * sent or reported.
 */
#include "pushclient/protocol/PSHRequest.h"

#include <typeinfo>

#include "pushclient/protocol/PSHMakePacket.h"

PSHRequest::PSHRequest(std::weak_ptr<PSHRequestEnvironment> environment, uint8_t command, uint8_t version,
                       uint8_t controlFlag)
    : environment_(std::move(environment)), controlFlag_(controlFlag) {
  setProtocolType(command);
  setVersion(version);
  // A request keeps this id for its whole life, also when it is sent again.
  if (std::shared_ptr<PSHRequestEnvironment> session = environment_.lock()) setRid(session->getRId());
}

PSHRequest::PSHRequest(std::weak_ptr<PSHRequestEnvironment> environment, uint8_t command, uint8_t version,
                       uint16_t rid, uint8_t controlFlag)
    : environment_(std::move(environment)), controlFlag_(controlFlag) {
  setProtocolType(command);
  setVersion(version);
  // A given id leaves the session's counter untouched.
  setRid(rid);
}

PSHRequest::~PSHRequest() = default;

std::optional<plat::Data> PSHRequest::packetData() {
  std::shared_ptr<PSHRequestEnvironment> environment = environment_.lock();
  if (!environment) return std::nullopt;
  plat::Data packet;
  packet.reserve(kInitialPacketCapacity);
  PSHMakePacket writer(packet);
  writer.appendInt16(0);  // the length, written last
  writer.appendInt8(version());
  writer.appendInt8(protocolType());
  writer.appendInt16(rid());
  // Read on each call, so a request sent again after a new login carries the new session id under
  // its old rid.
  writer.appendInt32(environment->sessionID());
  // The body goes into the same buffer behind the 10 header bytes, so a subclass sees them in
  // packet.size().
  if (!packData(packet, *environment)) return std::nullopt;
  if (!writer.setPacketLen()) return std::nullopt;
  return packet;
}

bool PSHRequest::packData(plat::Data&, PSHRequestEnvironment&) { return true; }

void PSHRequest::send() {
  if (std::shared_ptr<PSHRequestEnvironment> environment = environment_.lock()) {
    environment->sendRequest(shared_from_this());
  }
}

bool PSHRequest::isEqualToRequest(const PSHRequest& other) const { return isOfClassOf(other); }

bool PSHRequest::isOfClassOf(const PSHRequest& other) const { return typeid(other) == typeid(*this); }

void PSHRequest::startAckTimeoutTimer() {
  // Each timer carries its own number: after two starts from 0 the first holds 1 and the second 2,
  // so a late firing of the first is ignored.
  const uint64_t generation = ++ackTimerGeneration_;
  ackTimer_.start(plat::durationFromSeconds(kAckTimeoutSeconds), [this, generation] { onAckTimeout(generation); });
}

void PSHRequest::stopAckTimeoutTimer() {
  ackTimer_.stop();
  ++ackTimerGeneration_;
}

void PSHRequest::onAckTimeout(uint64_t timerGeneration) {
  if (timerGeneration != ackTimerGeneration_) return;
  // Stopped before the session is told, so that a timer started again during that call is not
  // cancelled here.
  stopAckTimeoutTimer();
  if (std::shared_ptr<PSHRequestEnvironment> environment = environment_.lock()) {
    environment->onAckTimeoutForRequest(shared_from_this());
  }
}
