/*
 * Turns the thrift entity into an envelope file in steps that a killed process can pick up again.
 * makeEnvelopeData reserves a serial number, builds the bytes and saves them under a hidden name;
 * finishEnvelopeFile later renames the file and stores the signature and activation time, while
 * discardEnvelopeFile drops it and hiddenEnvelopeFiles finds leftovers. Building has a fixed
 * order, as each part feeds the next: timestamp, entity MD5, signature, GUID, checksum. These
 * values stay in the fields of the one instance, where the two verify methods check them.
 */
#include "analytics/core/VivIdedeEnvelope.h"

#include <algorithm>
#include <cstring>

#include "analytics/core/VivIdedeApp.h"
#include "analytics/core/VivIdedeThrift.h"
#include "analytics/records/VVANBaseEvent.h"
#include "analytics/storage/VivIdedeConfig.h"
#include "analytics/storage/VivIdedeUtility.h"
#include "analytics/thrift/VVTBinaryProtocol.h"
#include "analytics/thrift/VVTException.h"
#include "analytics/thrift/VVTMemoryBuffer.h"
#include "analytics/utilities/VVANStringEncoding.h"
#include "analytics/utilities/VVANUtil.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/log/log.h"
#include "platform/security/crypto/crypto.h"

namespace {

// Names taken by envelopes of the same millisecond are skipped; this many
// tries cover any burst the main thread can make.
constexpr int kNameTries = 1000;

std::string hex(const uint8_t* bytes, size_t length) {
  return VVANUtil::bytesToHexString(bytes, static_cast<int64_t>(length));
}

// The installation signature an envelope file carries; nullopt when the file
// holds no envelope with one.
std::optional<plat::Data> signatureInEnvelopeFile(const std::string& path) {
  std::optional<plat::Data> bytes = plat::files::contentsOfFile(path);
  if (!bytes) return std::nullopt;
  VVEnvelope envelope;
  try {
    VVTBinaryProtocol protocol(std::make_shared<VVTMemoryBuffer>(std::move(*bytes)));
    envelope.read(protocol);
  } catch (const VVTException&) {
    return std::nullopt;
  }
  if (!envelope.signature()) return std::nullopt;
  std::optional<plat::Data> signature = VVANStringEncoding::hexStringEncoding().decode(*envelope.signature());
  if (!signature || signature->size() != std::tuple_size_v<VivIdedeEnvelope::Bytes32>) return std::nullopt;
  return signature;
}

}  // namespace

VivIdedeEnvelope& VivIdedeEnvelope::sharedInstance() {
  static VivIdedeEnvelope* envelope = new VivIdedeEnvelope();  // lives as long as the process
  return *envelope;
}

VivIdedeEnvelope::VivIdedeEnvelope() { resetForTesting(); }

void VivIdedeEnvelope::resetForTesting() {
  enveloper_ = VVEnvelope();
  enveloper_.setVersion(std::string(kVersion));
  signature_ = storedSignature();
  entityMD5_ = {};
  guid_ = {};
  checksum_.clear();
  timestamp_ = serialNum_ = length_ = 0;
  buildIdentity();
}

std::optional<VivIdedeEnvelope::Bytes32> VivIdedeEnvelope::storedSignature() {
  const plat::Value stored = VivIdedeConfig::configureWithKey(kStoredSignatureKey);
  // An entry of another type or size counts as no signature.
  if (!stored.isData() || stored.asData().size() != 32) return std::nullopt;
  Bytes32 signature;
  std::copy(stored.asData().begin(), stored.asData().end(), signature.begin());
  return signature;
}

void VivIdedeEnvelope::buildIdentity() {
  // Computed on construction and reset, not for each envelope; the bytes go to the odd places of
  // the GUID.
  identityMD5_ = plat::crypto::md5(VVANUtil::idfv() + VVANUtil::openDevIDString());
}

std::string VivIdedeEnvelope::signatureString() const {
  return signature_ ? hex(signature_->data(), signature_->size()) : std::string();
}

std::string VivIdedeEnvelope::guidString() const { return hex(guid_.data(), guid_.size()); }

std::string VivIdedeEnvelope::freeEnvelopePath(int64_t milliseconds) {
  // If 5000 is taken, 5001 is tried, and so on to 5999; after that the empty string tells the
  // caller to give up.
  for (int i = 0; i < kNameTries; ++i) {
    std::string path = VivIdedeUtility::generateEnvelopeFileNameWithTS(std::to_string(milliseconds + i));
    if (!VivIdedeUtility::isExistAtPath(path)) return path;
  }
  return std::string();
}

std::optional<VVANPendingEnvelope> VivIdedeEnvelope::makeEnvelopeData() {
  std::optional<plat::Data> entity = VivIdedeThrift::sharedInstance().entityData();
  // Taken on disk before any file is written: an envelope written by a
  // process killed before it stored the next number would otherwise share
  // its number with the envelope after it.
  const std::optional<int32_t> serial = reserveSerialNum();
  // The number is used up even when the entity is missing or a later step fails: the sequence may
  // have gaps.
  if (!serial || !entity) return std::nullopt;
  const double now = plat::Clock::shared()->secondsSince1970();
  timestamp_ = static_cast<int32_t>(vvanTruncateToInt64(now));
  bool newSignature = false;
  std::optional<plat::Data> bytes = envelopeBytes(*entity, *serial, newSignature);
  if (!bytes) return std::nullopt;
  VVANPendingEnvelope envelope;
  envelope.path = freeEnvelopePath(vvanTruncateToInt64(now * 1000));
  // Named by its serial number, which no other envelope of the installation
  // takes: a commit that names it can only mean this file.
  envelope.hiddenPath = VivIdedeUtility::generateEnvelopeFileNameWithTS("." + std::to_string(*serial));
  if (envelope.path.empty() || !VivIdedeUtility::saveData(bytes, envelope.hiddenPath)) return std::nullopt;
  if (newSignature) envelope.signature = plat::Data(signature_->begin(), signature_->end());
  envelope.activateMs = VivIdedeThrift::sharedInstance().activateMsTime();
  return envelope;
}

bool VivIdedeEnvelope::finishEnvelopeFile(const VVANPendingEnvelope& envelope) {
  // Gone already: renamed by an earlier finish (and maybe sent since).
  if (VivIdedeUtility::isExistAtPath(envelope.hiddenPath)) {
    std::string path = envelope.path;
    // The name chosen earlier may be taken by now; a fresh one keeps that file from being
    // overwritten.
    if (path.empty() || VivIdedeUtility::isExistAtPath(path)) {
      path = freeEnvelopePath(vvanTruncateToInt64(VVANUtil::now() * 1000));
    }
    if (path.empty() || !plat::files::moveItem(envelope.hiddenPath, path)) return false;
  }
  // Also done when an earlier call made the rename but was cut off before storing these two. A
  // failed move returns above, so neither is stored before the file has its name.
  if (envelope.signature) setSignatureWithData(*envelope.signature);
  if (envelope.activateMs) VivIdedeThrift::sharedInstance().setActivateMsgFlag(*envelope.activateMs);
  return true;
}

void VivIdedeEnvelope::discardEnvelopeFile(const VVANPendingEnvelope& envelope) {
  VivIdedeUtility::removeFile(envelope.hiddenPath);
}

std::vector<VVANPendingEnvelope> VivIdedeEnvelope::hiddenEnvelopeFiles() {
  std::vector<VVANPendingEnvelope> hidden;
  const std::optional<std::vector<std::string>> names =
      plat::files::contentsOfDirectory(VivIdedeUtility::rurivDirectory());
  for (const std::string& name : names.value_or(std::vector<std::string>{})) {
    if (!name.starts_with(".") || !name.ends_with(VivIdedeUtility::kEnvelopeSuffix)) continue;
    // Cuts off the leading dot and the suffix, leaving for example 12. Hidden names with anything
    // but digits there are skipped.
    const std::string serial = name.substr(1, name.size() - 1 - std::strlen(VivIdedeUtility::kEnvelopeSuffix));
    if (serial.empty() || serial.find_first_not_of("0123456789") != std::string::npos) continue;
    // Its own name is the first free one when it is finished; the signature
    // it carries is stored unless one is.
    const std::string path = VivIdedeUtility::generateEnvelopeFileNameWithTS("." + serial);
    hidden.push_back({path, std::string(), signatureInEnvelopeFile(path), std::nullopt});
  }
  return hidden;
}

int32_t VivIdedeEnvelope::storedSerialNum() {
  const plat::Value stored = VivIdedeConfig::configureWithKey(kStoredSerialNumKey);
  return stored.isAbsent() ? 1 : static_cast<int32_t>(stored.integerValue());
}

std::optional<int32_t> VivIdedeEnvelope::reserveSerialNum() {
  const int32_t serial = storedSerialNum();
  // With 7 stored, 8 is written and 7 returned. The sum is made in 64 bits, so the largest int32
  // does not overflow.
  if (!VivIdedeConfig::saveConfigure(plat::Value(static_cast<int64_t>(serial) + 1), kStoredSerialNumKey)) {
    return std::nullopt;
  }
  return serial;
}

void VivIdedeEnvelope::buildGUIDWithData(const Bytes32* seed) {
  Bytes32 merged;
  // Entity digest bytes go to the even places, identity digest bytes to the odd ones.
  for (size_t i = 0; i < 16; ++i) {
    merged[2 * i] = entityMD5_[i];
    merged[2 * i + 1] = identityMD5_[i];
  }
  // The first and last byte of each digest give way to four seed bytes, or to zeros without a
  // seed.
  for (size_t k : {0u, 1u, 30u, 31u}) merged[k] = seed ? (*seed)[k] : 0;
  const uint32_t time = static_cast<uint32_t>(timestamp_);
  // The time bytes repeat, lowest first: for 0x01020304, bytes 0 to 3 are XORed with 04, 03, 02,
  // 01 and byte 4 with 04 again. Places 0, 1, 30 and 31 thus meet all four time bytes.
  for (size_t i = 0; i < merged.size(); ++i) merged[i] ^= static_cast<uint8_t>(time >> (8 * (i % 4)));
  guid_ = merged;
}

void VivIdedeEnvelope::setSignatureWithData(const plat::Data& data) {
  // The first stored signature is kept, so finishing an envelope twice does not replace it.
  if (VivIdedeConfig::configureWithKey(kStoredSignatureKey).isAbsent()) {
    VivIdedeConfig::setConfigure(plat::Value(data), kStoredSignatureKey);
  }
}

void VivIdedeEnvelope::generateChecksum() {
  // All these fields must be final here. The body counts only through its MD5 bytes in the GUID.
  const std::string text =
      signatureString() + std::to_string(serialNum_) + std::to_string(timestamp_) + std::to_string(length_) +
      guidString();
  const plat::crypto::Md5Digest digest = plat::crypto::md5(text);
  checksum_ = hex(digest.data(), digest.size());
}

std::optional<plat::Data> VivIdedeEnvelope::toDataWithEntity(const std::optional<plat::Data>& entity) {
  if (!entity) return std::nullopt;
  bool newSignature = false;
  // Uses the next number without reserving it and drops newSignature, so neither is stored. The
  // timestamp is whatever the field holds.
  return envelopeBytes(*entity, storedSerialNum(), newSignature);
}

std::optional<plat::Data> VivIdedeEnvelope::envelopeBytes(const plat::Data& entity, int32_t serial,
                                                           bool& newSignature) {
  serialNum_ = serial;
  enveloper_.setSerial_num(serialNum_);
  entityMD5_ = plat::crypto::md5(entity);

  // A new signature is the GUID of the installation's first envelope; it is
  // stored only once that envelope is committed (finishEnvelopeFile).
  newSignature = false;
  // Read from the store, not the field: while no signature is stored, each envelope makes its own.
  if (std::optional<Bytes32> stored = storedSignature()) {
    signature_ = stored;
  } else {
    buildGUIDWithData(nullptr);
    signature_ = guid_;
    newSignature = true;
  }
  // For a new signature the four seed places become zero: a time byte 04 gave 00 ^ 04 = 04 there,
  // and now 04 ^ 04 = 00.
  buildGUIDWithData(&*signature_);

  const std::optional<std::string> codex = VivIdedeThrift::imprintPropertyValueWithKey("codex");
  // A codex of 1 encrypts and any other value does not; the app's switch decides only when there
  // is none.
  const bool encrypt = codex ? *codex == "1" : VivIdedeApp::sharedInstance().encryptEnabled();
  plat::Data body = entity;
  if (encrypt) {
    std::array<uint8_t, 16> key;
    // The key is signature bytes 1 to 16, so the signature must be settled before the body is
    // encrypted.
    std::copy(signature_->begin() + 1, signature_->begin() + 17, key.begin());
    std::optional<plat::Data> encrypted = VivIdedeUtility::AES128EncryptData(body, key);
    // An envelope the server cannot decrypt is worth nothing: its records
    // stay for the next one.
    if (!encrypted) return std::nullopt;
    body = std::move(*encrypted);
    // Digest and GUID must match the body that is sent, now the encrypted one. A new signature
    // keeps the digest bytes of the plain body.
    entityMD5_ = plat::crypto::md5(body);
    buildGUIDWithData(&*signature_);
  }
  enveloper_.setCodex(encrypt ? 1 : 0);
  enveloper_.setAddress(VivIdedeApp::sharedInstance().appid());
  enveloper_.setEntity(std::move(body));
  enveloper_.setGuid(guidString());
  enveloper_.setLength(length_);
  enveloper_.setTs_secs(timestamp_);
  enveloper_.setSignature(signatureString());
  generateChecksum();
  enveloper_.setChecksum(checksum_);

  auto buffer = std::make_shared<VVTMemoryBuffer>();
  try {
    VVTBinaryProtocol protocol(buffer);
    enveloper_.write(protocol);
  } catch (const VVTException& exception) {
    plat::log("Exception occurred: %@, %@", exception.what(), exception.userInfo());
  }
  return buffer->getBuffer();
}

bool VivIdedeEnvelope::verifyTimestamp() const {
  if (!signature_) return false;
  uint32_t time = 0;
  size_t shift = 0;
  for (size_t k : {0u, 1u, 30u, 31u}) {
    // Here guid_ is a signature byte XOR one time byte, so XOR with the signature leaves the time,
    // lowest byte first.
    time |= static_cast<uint32_t>(guid_[k] ^ (*signature_)[k]) << shift;
    shift += 8;
  }
  // Zero means that GUID and signature agree at all four places, which is accepted for the first
  // envelope.
  if (serialNum_ == 1 && time == 0) return true;
  return time == static_cast<uint32_t>(timestamp_);
}

bool VivIdedeEnvelope::verifyChecksum() const {
  const uint32_t time = static_cast<uint32_t>(timestamp_);
  // XOR with the same time byte gives back the digest byte: for i = 3, GUID byte 6 uses shift 16
  // and byte 7 shift 24. Pairs 0 and 15 hold seed bytes instead, and pairs 1 and 14 are not
  // compared.
  for (size_t i = 2; i < 14; ++i) {
    const uint8_t entity = guid_[2 * i] ^ static_cast<uint8_t>(time >> (8 * ((2 * i) % 4)));
    const uint8_t identity = guid_[2 * i + 1] ^ static_cast<uint8_t>(time >> (8 * ((2 * i + 1) % 4)));
    if (entity != entityMD5_[i] || identity != identityMD5_[i]) return false;
  }
  return true;
}
