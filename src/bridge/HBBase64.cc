/*
 * Converts between base-64 text and bytes for the bridge. All decoding forms end in the
 * string_view overload, which collects sextets in fours and lets appendGroup pack them; all
 * encoding forms end in HBBase64Encode, which leaves the work to the platform.
 */
#include "bridge/HBBase64.h"

#include <cstring>

#include "platform/foundation/text/text.h"

namespace {

constexpr int kNotInAlphabet = -1;

int sextetOf(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return kNotInAlphabet;
}

// Writes the bytes carried by the first `count` sextets of a group (count 2..4).
void appendGroup(const int (&sextets)[4], size_t count, plat::Data& out) {
  // Packs 6-bit values into bytes from the high bits down. "TWFu" gives 19, 22, 5, 46, and so 77,
  // 97, 110, which is "Man".
  out.push_back(static_cast<uint8_t>((sextets[0] << 2) | (sextets[1] >> 4)));
  if (count >= 3) out.push_back(static_cast<uint8_t>(((sextets[1] & 0x0f) << 4) | (sextets[2] >> 2)));
  if (count >= 4) out.push_back(static_cast<uint8_t>(((sextets[2] & 0x03) << 6) | sextets[3]));
}

}  // namespace

plat::Data HBBase64Decode(const char* text, size_t length) {
  if (text == nullptr) return {};
  // Must come before the string_view is built, as the marker is the largest size_t and no real
  // length.
  if (length == kHBBase64MeasureLength) length = std::strlen(text);
  return HBBase64Decode(std::string_view(text, length));
}

plat::Data HBBase64Decode(std::string_view text) {
  plat::Data out;
  out.reserve((text.size() + 3) / 4 * 3);
  int sextets[4] = {0, 0, 0, 0};
  size_t gathered = 0;
  for (char c : text) {
    int sextet = sextetOf(static_cast<unsigned char>(c));
    // "=" is skipped, not taken as the end, so characters after it continue the current group.
    if (sextet == kNotInAlphabet) continue;
    sextets[gathered++] = sextet;
    if (gathered == 4) {
      appendGroup(sextets, 4, out);
      gathered = 0;
    }
  }
  // A single leftover sextet holds only 6 bits, too few for a byte. Older values still in the
  // array are not read, because the count limits appendGroup.
  if (gathered >= 2) appendGroup(sextets, gathered, out);
  return out;
}

std::string HBBase64Encode(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length == 0) return {};
  return plat::text::base64Encode(bytes, length);
}

plat::Data HBDataFromBase64String(std::string_view text) { return HBBase64Decode(text); }

std::string HBBase64EncodedString(const plat::Data& bytes) { return HBBase64Encode(bytes.data(), bytes.size()); }

plat::Data dataFromBase64String(std::string_view text) { return HBDataFromBase64String(text); }

std::string base64EncodedString(const plat::Data& bytes) { return HBBase64EncodedString(bytes); }
