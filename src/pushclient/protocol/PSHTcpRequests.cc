/*
 * Writes the body of each request behind the header that PSHRequest::packetData has already put in
 * the buffer. Identity and application facts are read from the environment when the packet is
 * built, so a request that waited in the queue sends the current values. Receipts differ: they
 * copy their uid, rid and message fields at construction and stay tied to the packet they answer.
 * Field order and widths are the wire format and must not change.
 */
#include "pushclient/protocol/PSHTcpRequests.h"

#include <string_view>

#include "pushclient/protocol/PSHMakePacket.h"
#include "pushclient/protocol/PSHTcpResponses.h"
#include "pushclient/utilities/PSHDataUtilities.h"
#include "pushclient/utilities/PSHVersion.h"

namespace {

// Joins the pieces into one string, sized once.
std::string join(std::initializer_list<std::string_view> pieces) {
  // The sum of all sizes is reserved first, so the appends do not reallocate.
  size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string joined;
  joined.reserve(size);
  for (std::string_view piece : pieces) joined.append(piece);
  return joined;
}

}  // namespace

PSHRegistrationRequest::PSHRegistrationRequest(std::weak_ptr<PSHRequestEnvironment> environment)
    : PSHRequest(std::move(environment), PSHCommandRegistration, kVersion, kControlFlag) {}

bool PSHRegistrationRequest::packData(plat::Data& packet, PSHRequestEnvironment& environment) {
  PSHMakePacket writer(packet);
  // The temporary strings live until the whole call ends, so the views join reads stay valid.
  // Values D, B and K give "D$$ $$B$$K", with a single space holding the second place.
  writer.appendString(
      join({environment.openDevId(), "$$ $$", environment.bundleIdentifier(), "$$", environment.appkey()}));
  // Decimal text here, whereas the login body carries the same number as 32 bits.
  writer.appendString(std::to_string(environment.bundleVersion()));
  writer.appendString(join({environment.systemVersion(), "$$", environment.modelName(), "$$ $$ $$",
                            environment.channel(), "$$", kPSHSDKVersion}));
  const std::string token = environment.currentDeviceToken();
  // A missing token is sent as one space, count 1 and byte 0x20, not as a count of 0.
  writer.appendString(token.empty() ? std::string_view(" ") : std::string_view(token));
  // Only the low 8 bits are sent: -1 goes out as 255.
  writer.appendInt8(static_cast<uint8_t>(environment.configApsEnvironment()));
  writer.appendInt8(static_cast<uint8_t>(environment.apsEnvironment()));
  writer.appendInt8(1);
  return true;
}

PSHLoginRequest::PSHLoginRequest(std::weak_ptr<PSHRequestEnvironment> environment)
    : PSHRequest(std::move(environment), PSHCommandLogin, kVersion, kControlFlag) {}

bool PSHLoginRequest::packData(plat::Data& packet, PSHRequestEnvironment& environment) {
  PSHMakePacket writer(packet);
  writer.appendInt32(environment.uid());
  writer.appendInt32(0x69000000);
  const std::optional<std::string> password = environment.password();
  // The password itself is not written, only its MD5 as hexadecimal text. A missing password
  // becomes the empty string, a bare count of 0, and not the MD5 of empty text.
  writer.appendString(password ? PSHMD5HexOfString(*password) : std::string());
  writer.appendInt32(environment.bundleVersion());
  writer.appendString(environment.appkey());
  writer.appendInt8(1);
  return true;
}

PSHHeartbeatRequest::PSHHeartbeatRequest(std::weak_ptr<PSHRequestEnvironment> environment)
    : PSHRequest(std::move(environment), PSHCommandHeartbeat, kVersion, kControlFlag) {}

bool PSHHeartbeatRequest::packData(plat::Data& packet, PSHRequestEnvironment& environment) {
  // With the 10-byte header this makes a packet of 14 bytes.
  PSHMakePacket(packet).appendInt32(environment.uid());
  return true;
}

PSHDeviceTokenReportRequest::PSHDeviceTokenReportRequest(std::weak_ptr<PSHRequestEnvironment> environment)
    : PSHRequest(std::move(environment), PSHCommandDeviceTokenReport, kVersion, kControlFlag) {}

bool PSHDeviceTokenReportRequest::packData(plat::Data& packet, PSHRequestEnvironment& environment) {
  PSHMakePacket writer(packet);
  writer.appendInt32(environment.uid());
  writer.appendString(environment.currentDeviceToken());
  writer.appendInt8(static_cast<uint8_t>(environment.configApsEnvironment()));
  writer.appendInt8(static_cast<uint8_t>(environment.apsEnvironment()));
  return true;
}

PSHSetTagAlias::PSHSetTagAlias(std::weak_ptr<PSHRequestEnvironment> environment)
    : PSHRequest(std::move(environment), PSHCommandSetTagAlias, kVersion, kControlFlag) {}

bool PSHSetTagAlias::packData(plat::Data& packet, PSHRequestEnvironment& environment) {
  PSHMakePacket writer(packet);
  writer.appendInt32(environment.uid());
  writer.appendString(environment.appkey());
  plat::Value body = plat::Value::dictionary({{"platform", "i"}});
  // Absent tags leave the key out, while an empty set writes "tags" as an empty string. The set
  // iterates in sorted order, so b and a give "a,b".
  if (tags_) {
    std::string joined;
    for (auto tag = tags_->begin(); tag != tags_->end(); ++tag) {
      if (tag != tags_->begin()) joined += ',';
      joined += *tag;
    }
    body.set("tags", std::move(joined));
  }
  if (alias_) body.set("alias", *alias_);
  const std::optional<plat::Data> json = PSHJSONDataFromObject(body);
  writer.appendDataWithLength(json ? *json : plat::Data());
  // The size includes the 10 header bytes: a body of 1013 bytes passes at 1023, one of 1014 is
  // refused at 1024. The caller is answered here because packetData then returns nullopt and no
  // reply can come for this rid.
  if (packet.size() >= kMaxPacketLength) {
    environment.doTagAliasCallbackForSeq(rid(), kTooLongResultCode);
    return false;
  }
  return true;
}

bool PSHSetTagAlias::isEqualToRequest(const PSHRequest& other) const {
  // Null for a request of another class, which is never equal to this one.
  const auto* request = dynamic_cast<const PSHSetTagAlias*>(&other);
  if (!request) return false;
  if (tags_.has_value() == request->tags_.has_value()) return true;
  return alias_.has_value() != request->alias_.has_value();
}

PSHReceipt::PSHReceipt(std::weak_ptr<PSHRequestEnvironment> environment, const PSHReceivedPacket& received)
    : PSHRequest(std::move(environment), static_cast<uint8_t>(received.protocolType() + 1), received.version(),
                 received.rid(), kControlFlag) {
  // The parameter was moved from above and hides the method of that name, hence this->. Without a
  // session the uid stays 0; a later change of the stored uid does not reach this receipt.
  if (std::shared_ptr<PSHRequestEnvironment> session = this->environment()) toUid_ = session->uid();
}

bool PSHReceipt::packData(plat::Data& packet, PSHRequestEnvironment&) {
  PSHMakePacket writer(packet);
  writer.appendInt16(statusCode_);
  writer.appendInt32(toUid_);
  return true;
}

// The cast also accepts subclasses, unlike the exact typeid match in PSHRequest: a plain receipt
// matches a PSHMessageReceipt, but not the other way round.
bool PSHReceipt::isOfClassOf(const PSHRequest& other) const { return dynamic_cast<const PSHReceipt*>(&other); }

PSHMessageReceipt::PSHMessageReceipt(std::weak_ptr<PSHRequestEnvironment> environment,
                                     const PSHMessageDispatch& dispatch)
    : PSHReceipt(std::move(environment), dispatch),
      messageType_(dispatch.messageType()),
      messageID_(dispatch.messageID()) {}

bool PSHMessageReceipt::packData(plat::Data& packet, PSHRequestEnvironment& environment) {
  // The base body must come first: 2 bytes of status and 4 of uid, then 1 of type and 4 of id.
  // With the header the packet is 10 + 6 + 5 = 21 bytes.
  if (!PSHReceipt::packData(packet, environment)) return false;
  PSHMakePacket writer(packet);
  writer.appendInt8(messageType_);
  writer.appendInt32(messageID_);
  return true;
}

bool PSHMessageReceipt::isOfClassOf(const PSHRequest& other) const {
  // Narrower than the base's test, so a plain PSHReceipt does not match.
  return dynamic_cast<const PSHMessageReceipt*>(&other);
}
