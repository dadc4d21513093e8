// The upload service's reading of an envelope's outer record: what it takes
// from a whole one, and what it refuses.

#include "envelope_summary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Thrift binary writing by hand, from the wire layout.
class Bytes {
 public:
  // Writes type byte 11, the id, a four-byte length and then the raw bytes, so text(1, "V1.0")
  // gives 0b 00 01 00 00 00 04 and the four characters. The length comes from value.size(), so a
  // value may hold zero bytes.
  Bytes& text(int16_t id, const std::string& value) {
    head(11, id);
    u32(static_cast<uint32_t>(value.size()));
    bytes_ += value;
    return *this;
  }
  Bytes& i32(int16_t id, int32_t value) {
    head(8, id);
    u32(static_cast<uint32_t>(value));
    return *this;
  }
  // Returns a copy ending in the zero byte that closes a Thrift struct; bytes_ itself stays open
  // for more fields.
  std::string stop() const { return bytes_ + '\0'; }
  const std::string& unfinished() const { return bytes_; }

 private:
  void head(uint8_t type, int16_t id) {
    bytes_ += static_cast<char>(type);
    bytes_ += static_cast<char>(id >> 8);
    bytes_ += static_cast<char>(id & 0xff);
  }
  void u32(uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes_ += static_cast<char>((value >> shift) & 0xff);
  }
  std::string bytes_;
};

// Fields are cumulative: 6 yields fields 1 to 6, which leaves out the entity in field 7, and 9
// leaves out only field 10.
Bytes envelopeUpTo(int lastField) {
  Bytes bytes;
  const std::string hex64(64, 'a');
  if (lastField >= 1) bytes.text(1, "V1.0");
  if (lastField >= 2) bytes.text(2, "4c775738ed3a3380f3797fd4");
  if (lastField >= 3) bytes.text(3, hex64);
  if (lastField >= 4) bytes.i32(4, 3);
  if (lastField >= 5) bytes.i32(5, 1700000000);
  if (lastField >= 6) bytes.i32(6, 766);
  // The explicit length of 4 keeps the bytes from the embedded zero on; without it the string
  // would end after two bytes and entityBytes would not be 4.
  if (lastField >= 7) bytes.text(7, std::string("\x78\x9c\x00\x01", 4));
  if (lastField >= 8) bytes.text(8, hex64);
  if (lastField >= 9) bytes.text(9, std::string(32, 'b'));
  if (lastField >= 10) bytes.i32(10, 1);
  return bytes;
}

TEST(EnvelopeSummary, ReadsTheOuterRecord) {
  std::optional<EnvelopeSummary> summary = readEnvelopeSummary(envelopeUpTo(10).stop());
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->version, "V1.0");
  EXPECT_EQ(summary->appKey, "4c775738ed3a3380f3797fd4");
  EXPECT_EQ(summary->serialNumber, 3);
  EXPECT_EQ(summary->entryLength, 766);
  EXPECT_EQ(summary->entityBytes, 4u);
  EXPECT_TRUE(summary->encrypted);

  // The codex is optional: without it the entity is plain.
  std::optional<EnvelopeSummary> plain = readEnvelopeSummary(envelopeUpTo(9).stop());
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->encrypted);
}

TEST(EnvelopeSummary, RefusesWhatIsNotAnEnvelope) {
  // The first field takes 7 + 4 = 11 bytes and the second one's head and length 7 more, so a cut
  // at 20 leaves two of the app key's 24 characters.
  const std::string whole = envelopeUpTo(10).stop();
  // Each case breaks one rule. The overlong text, for example, declares 0x1000 = 4096 bytes while
  // only two follow, and the serial number case writes field 4 with type 11 where a whole envelope
  // has type 8.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"no stop", envelopeUpTo(10).unfinished()},
      {"cut inside a field", whole.substr(0, 20)},
      {"text length past the end", std::string("\x0b\x00\x01\x00\x00\x10\x00V1", 9)},
      {"serial number as text", Bytes(envelopeUpTo(3)).text(4, "3").stop()},
      {"unknown field id", Bytes(envelopeUpTo(10)).i32(11, 0).stop()},
      {"entity missing", envelopeUpTo(6).stop()},
      {"html", "<html>not thrift</html>"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(readEnvelopeSummary(c.bytes)) << c.name;
  }
}

}  // namespace
