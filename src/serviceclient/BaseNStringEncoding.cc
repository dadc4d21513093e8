/*
 * Converts bytes to text and back for alphabets whose size is a power of two, so that each
 * character stands for a fixed number of bits. stringEncodingWithString checks an alphabet and
 * derives the bit width, mask, padding group and reverse table; the ready-made encodings are built
 * through it and then adjusted. Encoding reads charMap_, while decoding reads only
 * reverseCharMap_, where special marks stand beside the values. Configure an encoding before use:
 * synonyms, ignored characters and padding all rewrite that reverse table.
 */
#include "serviceclient/BaseNStringEncoding.h"

#include <numeric>
#include <stdexcept>

#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"

namespace serviceclient {

namespace {

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass as
// ASCII. Callers rely on this check before using characters as table indexes.
bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The ready-made alphabets are valid; a failure here is a programming error.
BaseNStringEncoding readyMade(std::string_view alphabet) {
  std::optional<BaseNStringEncoding> encoding = BaseNStringEncoding::stringEncodingWithString(alphabet);
  if (!encoding) throw std::logic_error("invalid built-in alphabet");
  return *encoding;
}

// Takes its argument by value, so the changes go to a copy that is then returned.
BaseNStringEncoding padded(BaseNStringEncoding encoding) {
  encoding.setPaddingChar('=');
  encoding.setDoPad(true);
  return encoding;
}

}  // namespace

BaseNStringEncoding BaseNStringEncoding::binaryStringEncoding() { return readyMade("01"); }

BaseNStringEncoding BaseNStringEncoding::hexStringEncoding() {
  BaseNStringEncoding encoding = readyMade("0123456789ABCDEF");
  encoding.addDecodeSynonyms("AaBbCcDdEeFf");
  return encoding;
}

BaseNStringEncoding BaseNStringEncoding::rfc4648Base32StringEncoding() {
  return padded(readyMade("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"));
}

BaseNStringEncoding BaseNStringEncoding::rfc4648Base32HexStringEncoding() {
  return padded(readyMade("0123456789ABCDEFGHIJKLMNOPQRSTUV"));
}

BaseNStringEncoding BaseNStringEncoding::crockfordBase32StringEncoding() {
  BaseNStringEncoding encoding = readyMade("0123456789ABCDEFGHJKMNPQRSTVWXYZ");
  // Read in groups: 0 already has a value, so o and O take 0; then 1 passes its value to i, I, l
  // and L. From A on, each capital gives its value to the small letter behind it.
  encoding.addDecodeSynonyms("0oO1iIlLAaBbCcDdEeFfGgHhJjKkMmNnPpQqRrSsTtVvWwXxYyZz");
  return encoding;
}

BaseNStringEncoding BaseNStringEncoding::rfc4648Base64StringEncoding() {
  return padded(readyMade("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"));
}

BaseNStringEncoding BaseNStringEncoding::rfc4648Base64WebsafeStringEncoding() {
  return padded(readyMade("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"));
}

std::optional<BaseNStringEncoding> BaseNStringEncoding::stringEncodingWithString(std::string_view alphabet) {
  if (!isAscii(alphabet)) return std::nullopt;
  const size_t size = alphabet.size();
  // A power of two has a single bit set, so size & (size - 1) is zero: 32 & 31 is 0, but 33 & 32
  // is 32.
  if (size < 2 || size > 128 || (size & (size - 1)) != 0) return std::nullopt;

  BaseNStringEncoding encoding;
  encoding.charMap_ = std::string(alphabet);
  encoding.reverseCharMap_.fill(kInvalid);
  for (size_t i = 0; i < size; ++i) {
    int32_t& entry = encoding.reverseCharMap_[static_cast<unsigned char>(alphabet[i])];
    // A repeated character would decode to two values, so the alphabet is refused.
    if (entry != kInvalid) return std::nullopt;
    entry = static_cast<int32_t>(i);
  }
  // The padding character marks the end when decoding from the start, so that
  // padded text decodes whether or not the padding was set explicitly; an
  // alphabet that holds it keeps it as a character.
  int32_t& padding = encoding.reverseCharMap_[static_cast<unsigned char>(encoding.paddingChar_)];
  if (padding == kInvalid) padding = kPadding;
  while ((size_t{1} << encoding.shift_) < size) ++encoding.shift_;
  // For 64 characters the shift is 6, the mask 63 and the padding group lcm(8, 6) / 6 = 4; for 32
  // they are 5, 31 and 8.
  encoding.mask_ = (1u << encoding.shift_) - 1;
  // The fewest characters whose bits make whole bytes.
  encoding.padLen_ = static_cast<size_t>(std::lcm(8, encoding.shift_) / encoding.shift_);
  return encoding;
}

// A character that already has a value keeps it and becomes the source for those after it.
// Characters placed before the first known one gain no value, so order within the text matters.
bool BaseNStringEncoding::addDecodeSynonyms(std::string_view synonyms) {
  if (!isAscii(synonyms)) return false;
  int32_t current = kInvalid;
  for (const char c : synonyms) {
    int32_t& entry = reverseCharMap_[static_cast<unsigned char>(c)];
    if (entry >= 0) {
      current = entry;
    } else {
      entry = current;
    }
  }
  return true;
}

bool BaseNStringEncoding::ignoreCharacters(std::string_view characters) {
  if (!isAscii(characters)) return false;
  // Overwrites whatever the entry held, even a value. Encoding is unaffected, since it reads
  // charMap_.
  for (const char c : characters) reverseCharMap_[static_cast<unsigned char>(c)] = kIgnored;
  return true;
}

bool BaseNStringEncoding::setPaddingChar(char paddingChar) {
  if (static_cast<unsigned char>(paddingChar) >= 0x80) return false;
  paddingChar_ = paddingChar;
  reverseCharMap_[static_cast<unsigned char>(paddingChar)] = kPadding;
  return true;
}

std::string BaseNStringEncoding::encode(const plat::Data& data) const {
  if (data.empty()) return std::string();
  // Rounds the bits up to whole characters, then up to a whole padding group: one byte in base64
  // needs 2 characters, padded to 4.
  size_t length = (data.size() * 8 + static_cast<size_t>(shift_) - 1) / static_cast<size_t>(shift_);
  if (doPad_) length = (length + padLen_ - 1) / padLen_ * padLen_;

  std::string text;
  text.reserve(length);
  uint32_t buffer = 0;
  int bitsLeft = 0;
  for (const uint8_t byte : data) {
    buffer = (buffer << 8) | byte;
    bitsLeft += 8;
    // Fewer than shift_ bits are carried from one byte to the next, at most 6, so the buffer never
    // holds more than 14 bits.
    while (bitsLeft >= shift_) {
      bitsLeft -= shift_;
      text += charMap_[(buffer >> bitsLeft) & mask_];
    }
    buffer &= (1u << bitsLeft) - 1;  // keep only the bits not yet written
  }
  // The remaining bits move to the high end of a last character, with zeros below. In base64 the
  // byte 77 gives T from its first six bits and Q from the last two, then two padding characters.
  if (bitsLeft > 0) text += charMap_[(buffer << (shift_ - bitsLeft)) & mask_];
  while (doPad_ && text.size() < length) text += paddingChar_;
  return text;
}

std::string BaseNStringEncoding::encodeString(std::string_view text) const {
  return encode(plat::Data(text.begin(), text.end()));
}

std::optional<plat::Data> BaseNStringEncoding::decode(std::string_view text) const {
  if (!isAscii(text)) return std::nullopt;
  plat::Data data;
  data.reserve(text.size() * static_cast<size_t>(shift_) / 8);
  uint32_t buffer = 0;
  int bitsLeft = 0;
  bool paddingSeen = false;
  for (const char c : text) {
    const int32_t value = reverseCharMap_[static_cast<unsigned char>(c)];
    // Skipped before the padding test, so ignored characters may also stand between or after
    // padding.
    if (value == kIgnored) continue;
    if (value == kInvalid) return std::nullopt;
    if (value == kPadding) {
      paddingSeen = true;
      continue;
    }
    // Once padding has begun, a further value character makes the whole text invalid.
    if (paddingSeen) return std::nullopt;
    buffer = (buffer << shift_) | static_cast<uint32_t>(value);
    bitsLeft += shift_;
    if (bitsLeft >= 8) {
      bitsLeft -= 8;
      data.push_back(static_cast<uint8_t>(buffer >> bitsLeft));
    }
    buffer &= (1u << bitsLeft) - 1;
  }
  // "TQ==" leaves four zero bits after the byte 77 and is accepted; "TR==" leaves a 1 and is
  // refused, so two texts can't stand for that same byte.
  if (buffer != 0) return std::nullopt;  // unused bits at the end must be zero
  return data;
}

std::optional<std::string> BaseNStringEncoding::stringByDecoding(std::string_view text) const {
  std::optional<plat::Data> data = decode(text);
  if (!data) return std::nullopt;
  std::string decoded(data->begin(), data->end());
  // Any bytes can be decoded, but only valid UTF-8 is returned as text; use decode for binary
  // data.
  if (!plat::text::isValidUtf8(decoded)) return std::nullopt;
  return decoded;
}

std::string BaseNStringEncoding::description() const {
  return plat::format("<Base%d StringEncoder: %@>", charMap_.size(),
                      plat::Value(plat::Data(charMap_.begin(), charMap_.end())));
}

}  // namespace serviceclient
