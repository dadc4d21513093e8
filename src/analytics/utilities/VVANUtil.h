#pragma once
// The analytics client's one door to device, system, network and application
// facts, digests and identifiers. Stateless; reads afresh on every call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analytics/utilities/VVANDeflated.h"
#include "analytics/utilities/VVANProtocolData.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/value/value.h"
#include "platform/security/crypto/crypto.h"

class VVANUtil {
 public:
  static std::string sdkVersionString() { return "3.5.8"; }
  static std::string sdkTypeString() { return "iOS"; }
  // What the client reports as MAC address: the platform gives none.
  static std::string deviceMacAddressString() { return "02:00:00:00:00:00"; }

  // Forwarded to VVANProtocolData unchanged.
  static std::string dateString() { return VVANProtocolData::dateString(); }
  static std::string timeString() { return VVANProtocolData::timeString(); }
  static std::string openDevIDString() { return VVANProtocolData::openDevIDString(); }
  static std::string deviceModelString() { return VVANProtocolData::deviceModelString(); }
  static std::string resolutionString() { return VVANProtocolData::resolutionString(); }
  static std::string osString() { return VVANProtocolData::osString(); }
  static std::string osVersionString() { return VVANProtocolData::osVersionString(); }
  static bool isDeviceJailBreak() { return VVANProtocolData::isDeviceJailBreak(); }
  static std::string deviceJailBreakString() { return VVANProtocolData::deviceJailBreakString(); }
  static bool isPad() { return VVANProtocolData::isPad(); }
  static std::string accessString() { return VVANProtocolData::accessString(); }
  static std::string carrierString() { return VVANProtocolData::carrierString(); }
  static std::string appPackageNameString() { return VVANProtocolData::appPackageNameString(); }
  static std::string appDisplayNameString() { return VVANProtocolData::appDisplayNameString(); }
  static std::string appShortVersionString() { return VVANProtocolData::appShortVersionString(); }
  static std::string countryString() { return VVANProtocolData::countryString(); }
  static std::string languageString() { return VVANProtocolData::languageString(); }
  static std::string timezoneString() { return VVANProtocolData::timezoneString(); }

  // The version the host set (pass the client's app version), when not
  // empty; else the bundle's "CFBundleVersion".
  static std::string appVersionString(std::string_view setVersion);
  // The shared clock's time, in seconds since 1970.
  static double now() { return plat::Clock::shared()->secondsSince1970(); }
  static int32_t timezone() { return VVANProtocolData::timezoneHours(); }
  // The main screen's bounds in pixels (bare bounds without a scale).
  static int32_t resolutionHeight();
  static int32_t resolutionWidth();
  // The advertising identifier; "" where the platform offers none, as here.
  static std::string idfa() { return std::string(); }
  static std::string idfv() { return VVANProtocolData::deviceIDVendorString(); }
  static bool isDebugging() { return false; }

  // 32 upper-case hex digits.
  static std::string md5(std::string_view text);
  // The 16 MD5 bytes of the text's UTF-8 bytes, by value.
  static plat::crypto::Md5Digest md5BytesWithString(std::string_view text);
  static plat::Data md5DataWithData(const plat::Data& data);
  // Lower-case hex of `length` bytes; "" for a length below 1.
  static std::string bytesToHexString(const uint8_t* bytes, int64_t length);
  // 40 lower-case hex digits.
  static std::string sha1WithData(const plat::Data& data);
  static std::string sha1WithString(std::string_view text);

  static std::string returnCheck(const std::optional<std::string>& text) { return text.value_or(std::string()); }
  // True for text of nothing but spaces and tabs (the empty text included).
  static bool isBlank(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }
  // True for absent, the null object, and text of nothing but white space
  // and line ends.
  static bool isEmptyString(const plat::Value& value);
  // The text cut to at most `bytesLength` UTF-8 bytes, never inside a character.
  static std::string getString(std::string_view text, size_t bytesLength);
  // A new session identifier for the application key: the MD5 of now, the
  // key and two random numbers.
  static std::string sessionId(std::string_view appKey);

  static std::string urlEncode(std::string_view text);
  static std::optional<std::string> JSONFragment(const plat::Value& value);
  static std::optional<plat::Value> JSONValue(std::optional<std::string_view> text);
  static std::optional<plat::Data> deflatedData(const plat::Data& source) { return VVANDeflated::deflatedData(source); }
  static std::optional<plat::Data> deflatedDataPrefixedWith(const std::optional<plat::Data>& prefix, int32_t level,
                                                            const plat::Data& source) {
    return VVANDeflated::deflatedDataPrefixedWith(prefix, level, source);
  }

  // Every UTF-16 unit of the text minus one (modulo 65536).
  static std::string vvStringDecode(std::string_view text);
};
