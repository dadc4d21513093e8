#include "analytics/thrift/VVTBinaryProtocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "analytics/thrift/VVTException.h"
#include "analytics/thrift/thrift_test_support.h"

namespace {

using vvttest::ascii;
using vvttest::concat;
using vvttest::hex;
using vvttest::Reader;
using vvttest::Writer;

struct GoldenCase {
  const char* name;
  std::function<void(VVTProtocol&)> write;
  plat::Data bytes;
  // Reads the bytes back and checks what comes out.
  std::function<void(VVTProtocol&)> readBack;
};

std::vector<GoldenCase> goldenCases() {
  return {
      {"byte", [](VVTProtocol& p) { p.writeByte(0xAB); }, hex("AB"),
       [](VVTProtocol& p) { EXPECT_EQ(p.readByte(), 0xAB); }},
      {"bool yes", [](VVTProtocol& p) { p.writeBool(true); }, hex("01"),
       [](VVTProtocol& p) { EXPECT_TRUE(p.readBool()); }},
      {"bool no", [](VVTProtocol& p) { p.writeBool(false); }, hex("00"),
       [](VVTProtocol& p) { EXPECT_FALSE(p.readBool()); }},
      {"i16", [](VVTProtocol& p) { p.writeI16(0x0102); }, hex("01 02"),
       [](VVTProtocol& p) { EXPECT_EQ(p.readI16(), 0x0102); }},
      {"i16 negative", [](VVTProtocol& p) { p.writeI16(-2); }, hex("FF FE"),
       [](VVTProtocol& p) { EXPECT_EQ(p.readI16(), -2); }},
      {"i32 negative", [](VVTProtocol& p) { p.writeI32(-2); }, hex("FF FF FF FE"),
       [](VVTProtocol& p) { EXPECT_EQ(p.readI32(), -2); }},
      {"i32 minimum", [](VVTProtocol& p) { p.writeI32(std::numeric_limits<int32_t>::min()); }, hex("80 00 00 00"),
       [](VVTProtocol& p) { EXPECT_EQ(p.readI32(), std::numeric_limits<int32_t>::min()); }},
      {"i64", [](VVTProtocol& p) { p.writeI64(0x0102030405060708LL); }, hex("01 02 03 04 05 06 07 08"),
       [](VVTProtocol& p) { EXPECT_EQ(p.readI64(), 0x0102030405060708LL); }},
      {"i64 negative", [](VVTProtocol& p) { p.writeI64(-1); }, hex("FF FF FF FF FF FF FF FF"),
       [](VVTProtocol& p) { EXPECT_EQ(p.readI64(), -1); }},
      {"double one", [](VVTProtocol& p) { p.writeDouble(1.0); }, hex("3F F0 00 00 00 00 00 00"),
       [](VVTProtocol& p) { EXPECT_EQ(p.readDouble(), 1.0); }},
      {"double negative", [](VVTProtocol& p) { p.writeDouble(-2.5); }, hex("C0 04 00 00 00 00 00 00"),
       [](VVTProtocol& p) { EXPECT_EQ(p.readDouble(), -2.5); }},
      {"string", [](VVTProtocol& p) { p.writeString("V1.0"); }, concat({hex("00 00 00 04"), ascii("V1.0")}),
       [](VVTProtocol& p) { EXPECT_EQ(p.readString(), "V1.0"); }},
      {"string counts UTF-8 bytes", [](VVTProtocol& p) { p.writeString("\xC3\xA9t\xC3\xA9"); },
       hex("00 00 00 05 C3 A9 74 C3 A9"), [](VVTProtocol& p) { EXPECT_EQ(p.readString(), "\xC3\xA9t\xC3\xA9"); }},
      {"nil string", [](VVTProtocol& p) { p.writeString({}); }, hex("00 00 00 00"),
       [](VVTProtocol& p) { EXPECT_EQ(p.readString(), ""); }},
      {"string ends at its first NUL", [](VVTProtocol& p) { p.writeString(std::string("ab\0cd", 5)); },
       concat({hex("00 00 00 02"), ascii("ab")}), [](VVTProtocol& p) { EXPECT_EQ(p.readString(), "ab"); }},
      {"binary keeps every byte", [](VVTProtocol& p) { p.writeBinary(hex("00 FF 00")); }, hex("00 00 00 03 00 FF 00"),
       [](VVTProtocol& p) { EXPECT_EQ(p.readBinary(), hex("00 FF 00")); }},
      {"empty binary", [](VVTProtocol& p) { p.writeBinary({}); }, hex("00 00 00 00"),
       [](VVTProtocol& p) { EXPECT_TRUE(p.readBinary().empty()); }},
      {"field header", [](VVTProtocol& p) { p.writeFieldBeginWithName("msg", VVTType::STRING, 7); }, hex("0B 00 07"),
       [](VVTProtocol& p) {
         std::optional<std::string> name = "x";
         int32_t type = 0, id = 0;
         p.readFieldBeginReturningName(&name, &type, &id);
         EXPECT_EQ(name, std::nullopt);
         EXPECT_EQ(type, VVTType::STRING);
         EXPECT_EQ(id, 7);
       }},
      {"field stop", [](VVTProtocol& p) { p.writeFieldStop(); }, hex("00"),
       [](VVTProtocol& p) {
         int32_t type = -1, id = 99;
         p.readFieldBeginReturningName(nullptr, &type, &id);
         EXPECT_EQ(type, VVTType::STOP);
         EXPECT_EQ(id, 99) << "no id follows the stop byte";
       }},
      {"struct begin and every end write nothing",
       [](VVTProtocol& p) {
         p.writeStructBeginWithName("Response");
         p.writeFieldEnd();
         p.writeMapEnd();
         p.writeSetEnd();
         p.writeListEnd();
         p.writeStructEnd();
         p.writeMessageEnd();
       },
       {},
       [](VVTProtocol& p) {
         std::optional<std::string> name = "x";
         p.readStructBeginReturningName(&name);
         EXPECT_EQ(name, std::nullopt);
       }},
      {"map header", [](VVTProtocol& p) { p.writeMapBeginWithKeyType(VVTType::STRING, VVTType::STRUCT, 0); },
       hex("0B 0C 00 00 00 00"),
       [](VVTProtocol& p) {
         int32_t key = 0, value = 0, size = -1;
         p.readMapBeginReturningKeyType(&key, &value, &size);
         EXPECT_EQ(key, VVTType::STRING);
         EXPECT_EQ(value, VVTType::STRUCT);
         EXPECT_EQ(size, 0);
       }},
      {"list header", [](VVTProtocol& p) { p.writeListBeginWithElementType(VVTType::STRUCT, 0); },
       hex("0C 00 00 00 00"),
       [](VVTProtocol& p) {
         int32_t element = 0, size = -1;
         p.readListBeginReturningElementType(&element, &size);
         EXPECT_EQ(element, VVTType::STRUCT);
         EXPECT_EQ(size, 0);
       }},
      {"set header", [](VVTProtocol& p) { p.writeSetBeginWithElementType(VVTType::I32, 0); }, hex("08 00 00 00 00"),
       [](VVTProtocol& p) {
         int32_t element = 0, size = -1;
         p.readSetBeginReturningElementType(&element, &size);
         EXPECT_EQ(element, VVTType::I32);
         EXPECT_EQ(size, 0);
       }},
      {"strict message header", [](VVTProtocol& p) { p.writeMessageBeginWithName("ping", 1, 7); },
       concat({hex("80 01 00 01 00 00 00 04"), ascii("ping"), hex("00 00 00 07")}),
       [](VVTProtocol& p) {
         std::optional<std::string> name;
         int32_t type = 0, sequence = 0;
         p.readMessageBeginReturningName(&name, &type, &sequence);
         EXPECT_EQ(name, "ping");
         EXPECT_EQ(type, 1);
         EXPECT_EQ(sequence, 7);
       }},
  };
}

TEST(VVTBinaryProtocolTest, WritesTheGoldenBytesAndReadsThemBack) {
  for (const GoldenCase& golden : goldenCases()) {
    SCOPED_TRACE(golden.name);
    Writer writer;
    golden.write(writer.protocol);
    EXPECT_EQ(writer.bytes(), golden.bytes);

    Reader reader(golden.bytes);
    golden.readBack(reader.protocol);
    EXPECT_EQ(reader.buffer->bytesRemaining(), 0u) << "reading consumes exactly what was written";
  }
}

TEST(VVTBinaryProtocolTest, ContainerHeadersWithElementsCarryTheirCount) {
  Writer writer;
  writer.protocol.writeMapBeginWithKeyType(VVTType::STRING, VVTType::I64, 0x01020304);
  writer.protocol.writeListBeginWithElementType(VVTType::BOOL, 300);
  EXPECT_EQ(writer.bytes(), hex("0B 0A 01 02 03 04  02 00 00 01 2C"));
}

TEST(VVTBinaryProtocolTest, ReadsOnlyTheByteOneAsTrue) {
  Reader reader(hex("01 02 00 FF"));
  EXPECT_TRUE(reader.protocol.readBool());
  EXPECT_FALSE(reader.protocol.readBool());
  EXPECT_FALSE(reader.protocol.readBool());
  EXPECT_FALSE(reader.protocol.readBool());
}

TEST(VVTBinaryProtocolTest, StringsThatAreNotUtf8ReadAsNilAndTheBytesAreConsumed) {
  Reader reader(concat({hex("00 00 00 02 C3 28"), hex("00 00 00 01"), ascii("z")}));
  EXPECT_EQ(reader.protocol.readString(), std::nullopt);
  EXPECT_EQ(reader.protocol.readString(), "z");
}

TEST(VVTBinaryProtocolTest, ReadingExactlyToTheEndSucceedsAndOneMoreByteRaises) {
  Reader reader(hex("00 00 00 05"));
  EXPECT_EQ(reader.protocol.readI32(), 5);
  try {
    reader.protocol.readByte();
    FAIL() << "read past the end";
  } catch (const VVTTransportException& e) {
    EXPECT_EQ(e.name(), "TTransportException");
    EXPECT_EQ(e.reason(), "Not enough bytes remain in buffer");
  }
}

TEST(VVTBinaryProtocolTest, TruncatedValuesRaiseATransportException) {
  const std::vector<std::pair<const char*, std::function<void(VVTProtocol&)>>> reads = {
      {"i16", [](VVTProtocol& p) { p.readI16(); }},
      {"i32", [](VVTProtocol& p) { p.readI32(); }},
      {"i64", [](VVTProtocol& p) { p.readI64(); }},
      {"double", [](VVTProtocol& p) { p.readDouble(); }},
      {"field header", [](VVTProtocol& p) { p.readFieldBeginReturningName(nullptr, nullptr, nullptr); }},
  };
  for (const auto& [name, read] : reads) {
    SCOPED_TRACE(name);
    Reader reader(hex("0B"));
    EXPECT_THROW(read(reader.protocol), VVTTransportException);
  }
}

TEST(VVTBinaryProtocolTest, LengthsRunningPastTheEndRaiseBeforeAnythingIsAllocated) {
  // 0x7FFFFFFF bytes announced, three present: no 2 GiB buffer may be made.
  for (const auto& read : std::vector<std::function<void(VVTProtocol&)>>{[](VVTProtocol& p) { p.readString(); },
                                                                         [](VVTProtocol& p) { p.readBinary(); }}) {
    Reader reader(hex("7F FF FF FF 61 62 63"));
    try {
      read(reader.protocol);
      FAIL() << "a length past the end was accepted";
    } catch (const VVTTransportException& e) {
      EXPECT_EQ(e.reason(), "Not enough bytes remain in buffer");
    }
  }
}

TEST(VVTBinaryProtocolTest, NegativeLengthsAreProtocolErrors) {
  Reader stringReader(hex("FF FF FF FF"));
  try {
    stringReader.protocol.readString();
    FAIL();
  } catch (const VVTProtocolException& e) {
    EXPECT_EQ(e.name(), "TProtocolException");
    EXPECT_EQ(e.reason(), "Unable to allocate memory in -[VVTBinaryProtocol readStringBody:], size: -1");
  }
  Reader binaryReader(hex("FF FF FF FE"));
  try {
    binaryReader.protocol.readBinary();
    FAIL();
  } catch (const VVTProtocolException& e) {
    EXPECT_EQ(e.reason(), "Out of memory.  Unable to allocate -2 bytes trying to read binary data.");
  }
}

TEST(VVTBinaryProtocolTest, ContainerCountsAreCheckedAgainstTheBytesLeft) {
  struct Case {
    const char* name;
    plat::Data bytes;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"negative list count", hex("0C FF FF FF FF"), false},
      {"list count beyond the input", hex("0C 7F FF FF FF 00"), false},
      {"three structs in three bytes", hex("0C 00 00 00 03 00 00 00"), true},
      {"four structs in three bytes", hex("0C 00 00 00 04 00 00 00"), false},
      {"an empty list at the very end", hex("0C 00 00 00 00"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader reader(c.bytes);
    int32_t size = -1;
    if (c.accepted) {
      EXPECT_NO_THROW(reader.protocol.readListBeginReturningElementType(nullptr, &size));
    } else {
      EXPECT_THROW(reader.protocol.readListBeginReturningElementType(nullptr, &size), VVTProtocolException);
    }
  }

  Reader negativeMap(hex("0B 0C 80 00 00 00"));
  EXPECT_THROW(negativeMap.protocol.readMapBeginReturningKeyType(nullptr, nullptr, nullptr), VVTProtocolException);
  Reader crowdedMap(hex("0B 0C 00 00 00 03  00 00"));
  EXPECT_THROW(crowdedMap.protocol.readMapBeginReturningKeyType(nullptr, nullptr, nullptr), VVTProtocolException);
  Reader negativeSet(hex("08 FF FF FF 00"));
  EXPECT_THROW(negativeSet.protocol.readSetBeginReturningElementType(nullptr, nullptr), VVTProtocolException);
}

TEST(VVTBinaryProtocolTest, MessageHeadersWithoutAVersionWord) {
  Writer writer;
  VVTBinaryProtocol loose(writer.buffer, false, false);
  loose.writeMessageBeginWithName("ping", 2, 9);
  const plat::Data bytes = writer.bytes();
  EXPECT_EQ(bytes, concat({hex("00 00 00 04"), ascii("ping"), hex("02 00 00 00 09")}));

  Reader lenient(bytes);
  std::optional<std::string> name;
  int32_t type = 0, sequence = 0;
  lenient.protocol.readMessageBeginReturningName(&name, &type, &sequence);
  EXPECT_EQ(name, "ping");
  EXPECT_EQ(type, 2);
  EXPECT_EQ(sequence, 9);

  auto strictBuffer = std::make_shared<VVTMemoryBuffer>(bytes);
  VVTBinaryProtocol strict(strictBuffer, true, true);
  try {
    strict.readMessageBeginReturningName(nullptr, nullptr, nullptr);
    FAIL();
  } catch (const VVTProtocolException& e) {
    EXPECT_EQ(e.reason(), "Missing version in readMessageBegin, old client?");
  }

  Reader limited(bytes);
  EXPECT_EQ(limited.protocol.messageSizeLimit(), 0);
  limited.protocol.setMessageSizeLimit(3);
  try {
    limited.protocol.readMessageBeginReturningName(nullptr, nullptr, nullptr);
    FAIL();
  } catch (const VVTProtocolException& e) {
    EXPECT_EQ(e.reason(), "Message too big.  Size limit is: 3 Message size is: 4");
  }
}

TEST(VVTBinaryProtocolTest, MessageHeaderWithAnotherVersionIsRefused) {
  Reader reader(concat({hex("80 02 00 01 00 00 00 01"), ascii("p"), hex("00 00 00 01")}));
  try {
    reader.protocol.readMessageBeginReturningName(nullptr, nullptr, nullptr);
    FAIL();
  } catch (const VVTProtocolException& e) {
    EXPECT_EQ(e.reason(), "Bad version in readMessageBegin");
  }
}

TEST(VVTBinaryProtocolTest, TheDefaultProtocolReadsLeniently) {
  // The client's protocol writes version words but accepts headers without them.
  Writer writer;
  writer.protocol.writeMessageBeginWithName("n", 3, 1);
  EXPECT_EQ(writer.bytes()[0], 0x80);
  Reader reader(concat({hex("00 00 00 01"), ascii("n"), hex("03 00 00 00 01")}));
  int32_t type = 0;
  EXPECT_NO_THROW(reader.protocol.readMessageBeginReturningName(nullptr, &type, nullptr));
  EXPECT_EQ(type, 3);
}

}  // namespace
