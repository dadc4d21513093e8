#include "analytics/thrift/VVTProtocolUtil.h"

#include <gtest/gtest.h>

#include "analytics/thrift/VVTException.h"
#include "analytics/thrift/VVTSessionRecords.h"
#include "analytics/thrift/thrift_test_support.h"

namespace {

using vvttest::concat;
using vvttest::hex;
using vvttest::Reader;

// Skips one value of `type` from the bytes followed by a marker byte, and
// checks that exactly the marker is left.
void expectSkipConsumesAllBut(int32_t type, const plat::Data& value) {
  Reader reader(concat({value, hex("5A")}));
  VVTProtocolUtil::skipType(type, reader.protocol);
  EXPECT_EQ(reader.buffer->bytesRemaining(), 1u);
  EXPECT_EQ(reader.protocol.readByte(), 0x5A);
}

TEST(VVTProtocolUtilTest, SkipsOneValueOfEachType) {
  struct Case {
    const char* name;
    int32_t type;
    plat::Data value;
  };
  const std::vector<Case> cases = {
      {"bool", VVTType::BOOL, hex("01")},
      {"byte", VVTType::BYTE, hex("FF")},
      {"i16", VVTType::I16, hex("00 01")},
      {"i32", VVTType::I32, hex("00 00 00 01")},
      {"i64", VVTType::I64, hex("00 00 00 00 00 00 00 01")},
      {"double", VVTType::DOUBLE, hex("3F F0 00 00 00 00 00 00")},
      {"string", VVTType::STRING, hex("00 00 00 03 61 62 63")},
      {"string that is not UTF-8", VVTType::STRING, hex("00 00 00 02 C3 28")},
      {"empty struct", VVTType::STRUCT, hex("00")},
      {"struct with an i32 and a string", VVTType::STRUCT, hex("08 00 01 00 00 00 07  0B 00 02 00 00 00 01 78  00")},
      {"map of string to i32", VVTType::MAP,
       hex("0B 08 00 00 00 02  00 00 00 01 61 00 00 00 01  00 00 00 00 00 00 00 02")},
      {"set of i16", VVTType::SET, hex("06 00 00 00 02 00 01 00 02")},
      {"list of lists", VVTType::LIST, hex("0F 00 00 00 02  08 00 00 00 01 00 00 00 09  0C 00 00 00 00")},
      {"empty list of an unknown type", VVTType::LIST, hex("05 00 00 00 00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectSkipConsumesAllBut(c.type, c.value);
  }
}

TEST(VVTProtocolUtilTest, SkippingAStructConsumesExactlyWhatItsWriteProduced) {
  VVTSession session("s1", 1000, 2000, 1000,
                     std::vector{std::make_shared<VVTPage>("home", 10), std::make_shared<VVTPage>("detail", 20)},
                     std::vector{std::make_shared<VVTLocation>(31.5, 121.25, 1500)},
                     std::make_shared<VVTTraffic>(1, 2));
  expectSkipConsumesAllBut(VVTType::STRUCT, vvttest::writeRecord(session));
}

// `depth` lists, each holding the next; the innermost is empty.
plat::Data nestedLists(int depth) {
  plat::Data bytes;
  for (int i = 0; i < depth - 1; ++i) bytes.insert(bytes.end(), {0x0F, 0, 0, 0, 1});
  bytes.insert(bytes.end(), {0x0C, 0, 0, 0, 0});
  return bytes;
}

// `depth` structs, each holding the next as field 1.
plat::Data nestedStructs(int depth) {
  plat::Data bytes;
  for (int i = 0; i < depth - 1; ++i) bytes.insert(bytes.end(), {0x0C, 0, 1});
  bytes.insert(bytes.end(), static_cast<size_t>(depth), 0x00);
  return bytes;
}

TEST(VVTProtocolUtilTest, NestingIsBoundedSoHostileInputCannotExhaustTheStack) {
  expectSkipConsumesAllBut(VVTType::LIST, nestedLists(VVTProtocolUtil::kMaxSkipDepth));
  expectSkipConsumesAllBut(VVTType::STRUCT, nestedStructs(VVTProtocolUtil::kMaxSkipDepth));

  for (const plat::Data& bytes : {nestedLists(VVTProtocolUtil::kMaxSkipDepth + 1), nestedLists(100000)}) {
    Reader reader(bytes);
    EXPECT_THROW(VVTProtocolUtil::skipType(VVTType::LIST, reader.protocol), VVTProtocolException);
  }
  Reader structs(nestedStructs(100000));
  EXPECT_THROW(VVTProtocolUtil::skipType(VVTType::STRUCT, structs.protocol), VVTProtocolException);
}

TEST(VVTProtocolUtilTest, ValuesOfUnknownTypeCannotBeSkipped) {
  // Their length is unknown: reading on would take their bytes for fields.
  const std::vector<std::pair<const char*, plat::Data>> cases = {
      {"field of type 5 in a struct", hex("05 00 01 00 00 00 00 00")},
      {"field of type VOID in a struct", hex("01 00 01 00")},
      {"list of VOID elements", hex("0F 00 01  01 00 00 00 03  00 00 00 00")},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    Reader reader(bytes);
    EXPECT_THROW(VVTProtocolUtil::skipType(VVTType::STRUCT, reader.protocol), VVTProtocolException);
  }
  Reader stop(hex("00"));
  EXPECT_THROW(VVTProtocolUtil::skipType(VVTType::STOP, stop.protocol), VVTProtocolException);
}

TEST(VVTProtocolUtilTest, HostileCountsInSkippedValuesAreProtocolErrors) {
  const std::vector<std::pair<int32_t, plat::Data>> cases = {
      {VVTType::LIST, hex("02 7F FF FF FF 01")},
      {VVTType::SET, hex("08 FF FF FF F0")},
      {VVTType::MAP, hex("08 08 10 00 00 00 00 00 00 00 00 00 00 00")},
  };
  for (const auto& [type, bytes] : cases) {
    Reader reader(bytes);
    EXPECT_THROW(VVTProtocolUtil::skipType(type, reader.protocol), VVTProtocolException);
  }
}

TEST(VVTProtocolUtilTest, TruncatedValuesRaiseATransportException) {
  Reader reader(hex("0B 00 01 00 00 00 09 61"));  // a struct whose string is cut short
  EXPECT_THROW(VVTProtocolUtil::skipType(VVTType::STRUCT, reader.protocol), VVTTransportException);
}

}  // namespace
