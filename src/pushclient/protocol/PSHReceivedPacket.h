#pragma once
// The base of every incoming push packet, its decoding from bytes by command,
// and the base of the server's responses.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pushclient/protocol/PSHNetElement.h"
#include "pushclient/protocol/PSHReceiptHandler.h"

class PSHReceivedPacket : public PSHNetElement {
 public:
  // Decodes one complete packet (length prefix included). Null for a buffer
  // shorter than the 6-byte header or than the length its header names, and
  // for a command the client does not understand (logged as "receive
  // unrecognized command"). Body fields beyond the packet read as 0.
  static std::shared_ptr<PSHReceivedPacket> packetWithBuffer(const uint8_t* buffer, size_t length);

  // Hands the packet to whoever deals with it; the base does nothing.
  virtual void handleReceipt(PSHReceiptHandler& handler);

 protected:
  // Reads the header; subclasses read their body from offset 6 on.
  PSHReceivedPacket(const uint8_t* buffer, uint16_t length);
};

// A response: a status, and an error text when the status is not 0.
class PSHResponse : public PSHReceivedPacket {
 public:
  uint16_t statusCode() const { return statusCode_; }
  const std::optional<std::string>& errorDescription() const { return errorDescription_; }

 protected:
  PSHResponse(const uint8_t* buffer, uint16_t length);
  // The offset after the status (and the error text, if any).
  uint16_t bodyOffset() const { return bodyOffset_; }

 private:
  uint16_t statusCode_ = 0;
  std::optional<std::string> errorDescription_;
  uint16_t bodyOffset_ = PSHReplyHeader::kSize;
};
