#pragma once
// Bytes to text and back over any alphabet of 2 to 128 ASCII characters whose
// size is a power of two: each character carries log2(size) bits, taken from
// the input most significant bit first. Ready-made: binary, hex, base32,
// base32hex, Crockford's base32, base64 and web-safe base64.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value/value.h"

namespace serviceclient {

// A value type: the ready-made encoders are fresh copies, so changing one
// (padding, synonyms) changes nobody else's.
class BaseNStringEncoding {
 public:
  static BaseNStringEncoding binaryStringEncoding();
  static BaseNStringEncoding hexStringEncoding();
  static BaseNStringEncoding rfc4648Base32StringEncoding();
  static BaseNStringEncoding rfc4648Base32HexStringEncoding();
  static BaseNStringEncoding crockfordBase32StringEncoding();
  static BaseNStringEncoding rfc4648Base64StringEncoding();
  static BaseNStringEncoding rfc4648Base64WebsafeStringEncoding();

  // nullopt when the alphabet is not ASCII, its size is not a power of two
  // from 2 to 128, or a character repeats.
  static std::optional<BaseNStringEncoding> stringEncodingWithString(std::string_view alphabet);

  // Each character of `synonyms` that has no value yet decodes like the
  // nearest character before it that has one ("AaBb": a as A, b as B).
  // False (nothing changed) for text that is not ASCII.
  bool addDecodeSynonyms(std::string_view synonyms);
  // The characters are skipped when decoding. False for text that is not ASCII.
  bool ignoreCharacters(std::string_view characters);

  bool doPad() const { return doPad_; }
  void setDoPad(bool doPad) { doPad_ = doPad; }
  // The character that fills encoded text out and marks its end when
  // decoding. False (nothing changed) for a byte outside ASCII.
  bool setPaddingChar(char paddingChar);

  std::string encode(const plat::Data& data) const;
  std::string encodeString(std::string_view text) const;
  // nullopt for a character outside the alphabet, a data character after
  // padding, or unused bits at the end that are not zero.
  std::optional<plat::Data> decode(std::string_view text) const;
  // Decodes and reads the bytes as UTF-8; nullopt when they are not UTF-8.
  std::optional<std::string> stringByDecoding(std::string_view text) const;

  // "<Base32 StringEncoder: <41424344 ...>>": the alphabet size and bytes.
  std::string description() const;

 private:
  // Entries of the reverse map besides a character's value.
  static constexpr int32_t kInvalid = -1;
  static constexpr int32_t kPadding = -2;
  static constexpr int32_t kIgnored = -3;

  BaseNStringEncoding() = default;

  std::string charMap_;
  std::array<int32_t, 128> reverseCharMap_{};
  int shift_ = 0;
  uint32_t mask_ = 0;
  bool doPad_ = false;
  char paddingChar_ = '=';
  size_t padLen_ = 0;
};

}  // namespace serviceclient
