/*
 * Implements the parts of the utility facade that need more than a one-line forward in the header,
 * along with a few plain forwards. Digests come from the platform's crypto functions, text and
 * JSON helpers from VVANUtils, and device facts from the current profile or VVANProtocolData.
 */
#include "analytics/utilities/VVANUtil.h"

#include "analytics/utilities/VVANUtils.h"
#include "platform/device/device_profile.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/clock/random.h"
#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"

std::string VVANUtil::appVersionString(std::string_view setVersion) {
  if (!setVersion.empty()) return std::string(setVersion);
  return VVANProtocolData::appBundleVersionString();
}

int32_t VVANUtil::resolutionHeight() {
  const plat::DeviceProfile profile = plat::DeviceProfile::current();
  return VVANProtocolData::screenPixels(profile.screenHeight, profile.screenScale);
}

int32_t VVANUtil::resolutionWidth() {
  const plat::DeviceProfile profile = plat::DeviceProfile::current();
  return VVANProtocolData::screenPixels(profile.screenWidth, profile.screenScale);
}

std::string VVANUtil::md5(std::string_view text) { return VVANUtils::md5Value(text); }

plat::crypto::Md5Digest VVANUtil::md5BytesWithString(std::string_view text) { return plat::crypto::md5(text); }

plat::Data VVANUtil::md5DataWithData(const plat::Data& data) {
  const plat::crypto::Md5Digest digest = plat::crypto::md5(data);
  return plat::Data(digest.begin(), digest.end());
}

std::string VVANUtil::bytesToHexString(const uint8_t* bytes, int64_t length) {
  // The length is signed, so it is checked before the cast: -1 would otherwise become a huge
  // size_t.
  if (!bytes || length < 1) return std::string();
  return plat::text::hexString(bytes, static_cast<size_t>(length));
}

std::string VVANUtil::sha1WithData(const plat::Data& data) { return plat::crypto::hex(plat::crypto::sha1(data)); }

std::string VVANUtil::sha1WithString(std::string_view text) { return plat::crypto::hex(plat::crypto::sha1(text)); }

// Values of other types, such as the number 0 or an empty array, count as not empty.
bool VVANUtil::isEmptyString(const plat::Value& value) {
  if (value.isAbsent() || value.isNull()) return true;
  return value.isString() && VVANUtils::trimWhitespaceAndNewlines(value.asString()).empty();
}

std::string VVANUtil::getString(std::string_view text, size_t bytesLength) {
  return plat::text::truncateToUtf8Bytes(text, bytesLength);
}

std::string VVANUtil::sessionId(std::string_view appKey) {
  plat::Random& random = plat::Random::shared();
  // Drawing into named locals fixes the order of the two draws, which function arguments would
  // leave open. The casts match the 32-bit %u in the format.
  const auto first = static_cast<uint32_t>(random.next());
  const auto second = static_cast<uint32_t>(random.next());
  return md5(plat::format("%f%@%u%u", plat::Clock::shared()->secondsSince1970(), appKey, first, second));
}

std::string VVANUtil::urlEncode(std::string_view text) { return VVANUtils::urlEncode(text); }

std::optional<std::string> VVANUtil::JSONFragment(const plat::Value& value) { return VVANUtils::JSONFragment(value); }

std::optional<plat::Value> VVANUtil::JSONValue(std::optional<std::string_view> text) {
  return VVANUtils::JSONValue(text);
}

// Works on UTF-16 units rather than UTF-8 bytes, since lowering single bytes would break
// multi-byte characters. "BC" becomes "AB", and a unit of 0 wraps to 0xFFFF. The UTF-8 length can
// change: U+0080 takes two bytes, its result U+007F one.
std::string VVANUtil::vvStringDecode(std::string_view text) {
  std::u16string units = plat::text::toUtf16(text);
  for (char16_t& unit : units) unit = static_cast<char16_t>(unit - 1);
  return plat::text::fromUtf16(units);
}
