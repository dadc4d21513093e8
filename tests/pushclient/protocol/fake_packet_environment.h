/*
 * Gives packet tests fixed input and a record of output without a real session. Requests read
 * identity and session values from FakePacketEnvironment's public fields through its getters, and
 * what they send or report is appended to its vectors. FakeReceiptHandler does the same for
 * incoming packets, writing one line of text per call. Bytes builds the expected side by chained
 * calls, with withLength() last, and hexOf turns both sides into comparable text.
 */
#pragma once
// Stand-ins for the session, identity store, client and tags/alias manager
// that packets talk to, recording what the packets asked of them; and a
// byte builder for the packets tests expect.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/value/value.h"
#include "pushclient/protocol/PSHReceiptHandler.h"
#include "pushclient/protocol/PSHRequest.h"
#include "pushclient/protocol/PSHTcpResponses.h"

namespace pshtest {

// The getters return the fields as they are at the call, so a test can change a field between two
// builds and see the new value used.
class FakePacketEnvironment : public PSHRequestEnvironment {
 public:
  // Returns the current value, then advances; after 0xFFFF the 16-bit field goes on at 0.
  uint16_t getRId() override { return nextRid++; }
  uint32_t sessionID() const override { return currentSessionID; }
  void sendRequest(const std::shared_ptr<PSHRequest>& request) override { sent.push_back(request); }
  void onAckTimeoutForRequest(const std::shared_ptr<PSHRequest>& request) override { timedOut.push_back(request); }

  uint32_t uid() const override { return storedUid; }
  // No value and an empty password are distinct: login sends empty text for the first and a digest
  // for the second.
  std::optional<std::string> password() const override { return storedPassword; }
  std::string appkey() const override { return storedAppkey; }
  std::string currentDeviceToken() const override { return deviceToken; }
  std::string openDevId() const override { return storedOpenDevId; }

  std::string bundleIdentifier() const override { return bundleId; }
  uint32_t bundleVersion() const override { return packedBundleVersion; }
  std::string systemVersion() const override { return system; }
  std::string modelName() const override { return model; }
  std::string channel() const override { return pushChannel; }
  int32_t configApsEnvironment() const override { return configuredAps; }
  int32_t apsEnvironment() const override { return detectedAps; }

  void doTagAliasCallbackForSeq(uint16_t seq, int32_t resCode) override { tagAliasCallbacks.emplace_back(seq, resCode); }

  uint16_t nextRid = 0x1234;
  uint32_t currentSessionID = 0x0A0B0C0D;
  uint32_t storedUid = 0x01020304;
  std::optional<std::string> storedPassword = "secret";
  std::string storedAppkey = "0123456789abcdef01234567";
  std::string deviceToken = "a1b2c3";
  std::string storedOpenDevId = "iPhone0a0b0c0d0e0f000102";
  std::string bundleId = "com.example.app";
  uint32_t packedBundleVersion = 0x01020300;
  std::string system = "9.3.5";
  std::string model = "iPhone7,2";
  std::string pushChannel = "appstore";
  int32_t configuredAps = 2;
  int32_t detectedAps = 0x101;  // only the low 8 bits go on the wire

  // These entries own their requests, so a recorded request stays alive as long as the
  // environment.
  std::vector<std::shared_ptr<PSHRequest>> sent;
  std::vector<std::shared_ptr<PSHRequest>> timedOut;
  std::vector<std::pair<uint16_t, int32_t>> tagAliasCallbacks;
};

// Records, in order, what incoming packets handed over.
class FakeReceiptHandler : public PSHReceiptHandler {
 public:
  explicit FakeReceiptHandler(std::shared_ptr<FakePacketEnvironment> environment)
      : environment_(std::move(environment)) {}

  void onAckOrRespReceived(const PSHReceivedPacket& packet) override {
    // All callbacks share one list, so tests can check the order between different kinds. Numbers
    // are decimal: rid 0x1234 reads "ack 4660".
    calls.push_back("ack " + std::to_string(packet.rid()));
  }
  void onRegisterRespond(const PSHRegistrationResponse& response) override {
    calls.push_back("register " + std::to_string(response.uid()));
  }
  void onLoginRespond(const PSHLoginResponse& response) override {
    calls.push_back("login " + std::to_string(response.sessionID()));
  }
  void recordCurrentDeviceTokenUploaded() override { calls.push_back("token uploaded"); }
  void dispatchMessage(const PSHMessageDispatch& message) override {
    calls.push_back("dispatch " + std::to_string(message.messageID()));
  }
  void doSetTagsAliasCallbackWithRetJson(const std::optional<std::string>& json) override {
    // "(nil)" keeps a missing JSON text apart from an empty one.
    calls.push_back("tags/alias " + json.value_or("(nil)"));
  }
  // Packets get a weak reference; the handler's own member is what keeps the environment alive.
  std::weak_ptr<PSHRequestEnvironment> requestEnvironment() override { return environment_; }

  std::vector<std::string> calls;

 private:
  std::shared_ptr<FakePacketEnvironment> environment_;
};

// Builds expected bytes by hand: hexadecimal runs, big-endian numbers and
// strings with their 16-bit count.
class Bytes {
 public:
  // Pairs of hexadecimal digits; blanks are ignored.
  Bytes& hex(std::string_view digits) {
    // Digits are paired across blanks, so "0 e" and "0e" give the same byte.
    std::string pair;
    for (char c : digits) {
      if (c == ' ') continue;
      pair += c;
      if (pair.size() == 2) {
        data_.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
        pair.clear();
      }
    }
    return *this;
  }
  Bytes& u8(uint8_t value) { return number(value, 1); }
  Bytes& u16(uint16_t value) { return number(value, 2); }
  Bytes& u32(uint32_t value) { return number(value, 4); }
  Bytes& u64(uint64_t value) { return number(value, 8); }
  Bytes& str(std::string_view text) {
    // Counts bytes, in 16 bits: text must stay below 65536 bytes for the count to be true.
    u16(static_cast<uint16_t>(text.size()));
    data_.insert(data_.end(), text.begin(), text.end());
    return *this;
  }
  // Writes the total length into the first two bytes.
  Bytes& withLength() {
    // Overwrites rather than inserts, so a chain has to begin with u16(0); at() throws if fewer
    // than two bytes exist. A 14-byte packet gets 00 0e.
    data_.at(0) = static_cast<uint8_t>(data_.size() >> 8);
    data_.at(1) = static_cast<uint8_t>(data_.size());
    return *this;
  }
  const plat::Data& data() const { return data_; }
  // Implicit, so a finished chain can be passed directly where plat::Data is expected, as to
  // hexOf().
  operator plat::Data() const { return data_; }

 private:
  Bytes& number(uint64_t value, int width) {
    // Highest byte first: 0x1234 with width 2 is shifted by 8, giving 12, then by 0, giving 34.
    // The cast drops the higher bits.
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) data_.push_back(static_cast<uint8_t>(value >> shift));
    return *this;
  }
  plat::Data data_;
};

// Hexadecimal text of bytes, for readable failure messages.
inline std::string hexOf(const plat::Data& data) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : data) {
    // Blanks go between bytes only, so empty data gives empty text.
    if (!text.empty()) text += ' ';
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

}  // namespace pshtest
