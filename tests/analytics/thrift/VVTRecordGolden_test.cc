// The bytes a handful of records write, worked out by hand from the layout:
// per set field its type byte, its id as two bytes and its value; a stop byte
// ends every struct.
#include <gtest/gtest.h>

#include "analytics/thrift/VVEnvelope.h"
#include "analytics/thrift/VVTUALogEntry.h"
#include "analytics/thrift/thrift_test_support.h"

namespace {

using vvttest::ascii;
using vvttest::concat;
using vvttest::hex;
using vvttest::writeRecord;

// Covers the three commonest value shapes. The string carries a four-byte length with the high
// byte first, 3 here, then its characters 61 62 63. The i64 always takes eight bytes and the i32
// four, however small the value is.
TEST(VVTRecordGoldenTest, IdSnapshot) {
  const VVTIdSnapshot snapshot("abc", 5, 2);
  EXPECT_EQ(writeRecord(snapshot), hex("0B 00 01 00 00 00 03 61 62 63"
                                       "0A 00 02 00 00 00 00 00 00 00 05"
                                       "08 00 03 00 00 00 02"
                                       "00"));
}

// A map field has one header, 0D and its id, then the key type 0B, the value type 0C and a
// four-byte count. Keys follow without a field header of their own, just a length and characters,
// while each value is a whole struct with its own stop. Three structs are open at the deepest
// point, so three separate 00 bytes close the value, the imprint and the response.
TEST(VVTRecordGoldenTest, ResponseWithAnImprintMap) {
  auto value = std::make_shared<VVTImprintValue>("1", 7, "g");
  const VVTResponse response(
      1, "ok",
      std::make_shared<VVTImprint>(std::map<std::string, std::shared_ptr<VVTImprintValue>>{{"codex", value}}, 3, "cs"));
  EXPECT_EQ(writeRecord(response), concat({hex("08 00 01 00 00 00 01"), hex("0B 00 02 00 00 00 02"), ascii("ok"),
                                           hex("0C 00 03"),                           // imprint
                                           hex("0D 00 01 0B 0C 00 00 00 01"),         // property: one entry
                                           hex("00 00 00 05"), ascii("codex"),        // its key
                                           hex("0B 00 01 00 00 00 01"), ascii("1"),   // value
                                           hex("0A 00 02 00 00 00 00 00 00 00 07"),   // ts
                                           hex("0B 00 03 00 00 00 01"), ascii("g"),   // guid
                                           hex("00"),                                 // end of the value
                                           hex("08 00 02 00 00 00 03"),               // version
                                           hex("0B 00 03 00 00 00 02"), ascii("cs"),  // checksum
                                           hex("00"),                                 // end of the imprint
                                           hex("00")}));
}

// A default-constructed record already counts fields 1 and 2 as set, so zeros go out for them. The
// third field starts unset and leaves no bytes at all.
TEST(VVTRecordGoldenTest, FreshClientStatsWriteBothCountsAsZero) {
  EXPECT_EQ(writeRecord(VVTClientStats()), hex("08 00 01 00 00 00 00  08 00 02 00 00 00 00  00"));
}

// Doubles go out as IEEE 754 bits, high byte first. For -2.5 = -1.25 * 2^1 the exponent is 1 +
// 1023 = 0x400, the sign bit makes it 0xC00, and the fraction .25 gives the next digit 4, hence C0
// 04.
TEST(VVTRecordGoldenTest, LocationDoublesAreTheirBitPatterns) {
  EXPECT_EQ(writeRecord(VVTLocation(1.0, -2.5, 3)), hex("04 00 01 3F F0 00 00 00 00 00 00"
                                                        "04 00 02 C0 04 00 00 00 00 00 00"
                                                        "0A 00 03 00 00 00 00 00 00 00 03"
                                                        "00"));
}

// Unset fields leave gaps in the ids: only 9, 10 and 14 appear. The resolution's ids start again
// at 1 inside its own struct, with 1334 = 0x0536 and 750 = 0x02EE, and its stop byte comes before
// field 10. The bool takes one byte, and 258 = 0x0102 shows the byte order of the i64.
TEST(VVTRecordGoldenTest, DeviceInfoSkipsUnsetIdsAndNestsItsResolution) {
  VVTDeviceInfo device;
  EXPECT_EQ(writeRecord(device), hex("00"));
  device.setResolution(std::make_shared<VVTResolution>(1334, 750));
  device.setIs_jailbroken(true);
  device.setDevice_manutime(258);
  EXPECT_EQ(writeRecord(device), hex("0C 00 09  08 00 01 00 00 05 36  08 00 02 00 00 02 EE  00"
                                     "02 00 0A 01"
                                     "0A 00 0E 00 00 00 00 00 00 01 02"
                                     "00"));
}

TEST(VVTRecordGoldenTest, PropertyValueWithBothOrNeitherField) {
  EXPECT_EQ(writeRecord(VVTPropertyValue()), hex("00"));
  // -1 is written in two's complement, so all eight bytes are FF.
  EXPECT_EQ(writeRecord(VVTPropertyValue("x", -1)),
            hex("0B 00 01 00 00 00 01 78  0A 00 02 FF FF FF FF FF FF FF FF  00"));
}

// Set and written are two different things. An empty list still has its header, with element type
// 0C and a count of zero, but a null struct has no bytes to write and is left out although its
// flag stays set.
TEST(VVTRecordGoldenTest, LogEntryWithEmptySessionsWritesAListHeaderOfSizeZero) {
  VVTUALogEntry entry;
  entry.setSessions(std::vector<std::shared_ptr<VVTSession>>{});
  entry.setActive_user(nullptr);
  EXPECT_EQ(writeRecord(entry), hex("0F 00 07 0C 00 00 00 00  00"));
  EXPECT_TRUE(entry.active_userIsSet());
}

// The binary entity uses the same type byte 0B and length prefix as a string, so the zero byte at
// its end is counted and kept. The lengths 64 and 32 appear as 0x40 and 0x20, and 1700000000 as 65
// 53 F1 00. The last field is zero yet still written, because the constructor sets it.
TEST(VVTRecordGoldenTest, EnvelopeWithEveryField) {
  const std::string signature(64, 'a'), guid(64, 'b'), checksum(32, 'c');
  const VVEnvelope envelope("V1.0", "appkey", signature, 7, 1700000000, 1234, hex("78 9C 03 00"), guid, checksum, 0);
  EXPECT_EQ(
      writeRecord(envelope),
      concat({hex("0B 00 01 00 00 00 04"), ascii("V1.0"), hex("0B 00 02 00 00 00 06"), ascii("appkey"),
              hex("0B 00 03 00 00 00 40"), ascii(signature), hex("08 00 04 00 00 00 07"), hex("08 00 05 65 53 F1 00"),
              hex("08 00 06 00 00 04 D2"), hex("0B 00 07 00 00 00 04 78 9C 03 00"), hex("0B 00 08 00 00 00 40"),
              ascii(guid), hex("0B 00 09 00 00 00 20"), ascii(checksum), hex("08 00 0A 00 00 00 00"), hex("00")}));
}

// Setting the entity to nullopt writes nothing for field 7, and the reader then meets id 10
// straight after id 4.
TEST(VVTRecordGoldenTest, EnvelopeWhoseEntityIsNilLeavesField7Out) {
  VVEnvelope envelope;
  envelope.setSerial_num(1);
  envelope.setEntity(std::nullopt);
  envelope.setCodex(1);
  EXPECT_EQ(writeRecord(envelope), hex("08 00 04 00 00 00 01  08 00 0A 00 00 00 01  00"));
}

}  // namespace
