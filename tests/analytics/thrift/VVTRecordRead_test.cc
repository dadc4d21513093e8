// Reading records from input that is not what the schema says: unknown ids,
// other types, other containers, truncation and hostile counts. A bad server
// reply must never crash the client or make it allocate what the input
// announces.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "analytics/thrift/VVEnvelope.h"
#include "analytics/thrift/VVTException.h"
#include "analytics/thrift/VVTUALogEntry.h"
#include "analytics/thrift/thrift_test_support.h"

namespace {

using vvttest::ascii;
using vvttest::concat;
using vvttest::hex;
using vvttest::Reader;
using vvttest::readRecord;

// Single fields of a VVTIdSnapshot, each with its header but without the struct's stop byte, so
// that a test can splice others between them and must add the stop itself.
const plat::Data kIdentity = concat({hex("0B 00 01 00 00 00 01"), ascii("x")});
const plat::Data kTs5 = hex("0A 00 02 00 00 00 00 00 00 00 05");
const plat::Data kVersion2 = hex("08 00 03 00 00 00 02");

TEST(VVTRecordReadTest, UnknownFieldIdsAreSkippedAndLaterFieldsRead) {
  // Field 9: a struct holding a list of structs and a map; field 4: an i64.
  const plat::Data unknown =
      hex("0C 00 09  0F 00 01 0C 00 00 00 02 00 08 00 01 00 00 00 01 00  "
          "0D 00 02 08 0B 00 00 00 01 00 00 00 01 00 00 00 00  00");
  // The unknown fields stand between known ones on purpose: a skip that took one byte too many or
  // too few would make the reader misread the header of ts or version.
  auto snapshot = readRecord<VVTIdSnapshot>(
      concat({kIdentity, unknown, kTs5, hex("0A 00 04 00 00 00 00 00 00 00 09"), kVersion2, hex("00")}));
  EXPECT_EQ(snapshot->identity(), "x");
  EXPECT_TRUE(snapshot->tsIsSet());
  EXPECT_EQ(snapshot->ts(), 5);
  EXPECT_EQ(snapshot->version(), 2);
}

// Field 2 arrives as an i32 although the record expects an i64. The skip has to go by the type on
// the wire, four bytes; taking eight would swallow the header of version.
TEST(VVTRecordReadTest, AKnownIdOfAnotherTypeIsSkippedAndLeftUnset) {
  auto snapshot = readRecord<VVTIdSnapshot>(concat({kIdentity, hex("08 00 02 00 00 00 05"), kVersion2, hex("00")}));
  EXPECT_FALSE(snapshot->tsIsSet());
  EXPECT_EQ(snapshot->ts(), 0);
  EXPECT_EQ(snapshot->identity(), "x");
  EXPECT_EQ(snapshot->version(), 2);
}

TEST(VVTRecordReadTest, AContainerOfAnotherKindIsSkippedWhole) {
  struct Case {
    const char* name;
    plat::Data bytes;
    // Each check reads its own record type, which is why the table holds functions rather than
    // expected values.
    std::function<void(const plat::Data&)> check;
  };
  // In every case but the last, a known field follows the mismatched container. Reading its value
  // correctly shows that the skip went through all the elements and ended on the right byte.
  const std::vector<Case> cases = {
      {"a list where the event's properties map is expected",
       hex("0F 00 02 0C 00 00 00 01 00  0A 00 05 00 00 00 00 00 00 00 07  00"),
       [](const plat::Data& bytes) {
         auto event = readRecord<VVTEvent>(bytes);
         EXPECT_FALSE(event->propertiesIsSet());
         EXPECT_EQ(event->ts(), 7);
       }},
      {"a map where the session's pages list is expected",
       concat({hex("0D 00 05 0B 0C 00 00 00 01 00 00 00 01"), ascii("p"), hex("00"),
               hex("0A 00 02 00 00 00 00 00 00 00 07  00")}),
       [](const plat::Data& bytes) {
         auto session = readRecord<VVTSession>(bytes);
         EXPECT_FALSE(session->pagesIsSet());
         EXPECT_EQ(session->start_time(), 7);
       }},
      {"a list of integers where a list of sessions is expected",
       hex("0F 00 07 08 00 00 00 02 00 00 00 01 00 00 00 02  0C 00 05 0A 00 01 00 00 00 00 00 00 00 09 00  00"),
       [](const plat::Data& bytes) {
         auto entry = readRecord<VVTUALogEntry>(bytes);
         EXPECT_FALSE(entry->sessionsIsSet());
         ASSERT_TRUE(entry->activate_msg());
         EXPECT_EQ(entry->activate_msg()->ts(), 9);
       }},
      {"a map of integers to strings where string-to-struct is expected",
       concat({hex("0D 00 01 08 0B 00 00 00 01 00 00 00 01 00 00 00 01"), ascii("v"), hex("08 00 02 00 00 00 03  00")}),
       [](const plat::Data& bytes) {
         auto imprint = readRecord<VVTImprint>(bytes);
         EXPECT_FALSE(imprint->propertyIsSet());
         EXPECT_EQ(imprint->version(), 3);
       }},
      {"an empty list whose element type is not struct", hex("0F 00 05 08 00 00 00 00  00"),
       [](const plat::Data& bytes) {
         auto session = readRecord<VVTSession>(bytes);
         // The element type is 08, not struct, but with a count of zero no element could be read
         // wrongly, so the field counts as set instead of being skipped.
         ASSERT_TRUE(session->pages().has_value()) << "nothing to misread: an empty, set list";
         EXPECT_TRUE(session->pages()->empty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(c.bytes);
  }
}

// The first 00 ends the record, so the resp_code field behind it is not read. What remains is the
// initial state, which differs by record: fresh client stats have their request counts set, a
// fresh response has no resp_code.
TEST(VVTRecordReadTest, AStructThatBeginsWithStopLeavesTheRecordAsInitMadeIt) {
  auto response = readRecord<VVTResponse>(hex("00 08 00 01 00 00 00 01"));
  EXPECT_FALSE(response->resp_codeIsSet());
  auto stats = readRecord<VVTClientStats>(hex("00"));
  EXPECT_TRUE(stats->successful_requestsIsSet());
  EXPECT_FALSE(stats->last_request_spent_msIsSet());
}

TEST(VVTRecordReadTest, AFieldMetTwiceKeepsTheLaterValue) {
  auto response = readRecord<VVTResponse>(hex("08 00 01 00 00 00 01  08 00 01 00 00 00 02  00"));
  EXPECT_EQ(response->resp_code(), 2);
  // The header announces two entries with the same key, so the count on the wire can exceed the
  // size of the resulting map.
  auto event = readRecord<VVTEvent>(concat({hex("0D 00 02 0B 0C 00 00 00 02"), hex("00 00 00 01"), ascii("k"),
                                            hex("0A 00 02 00 00 00 00 00 00 00 01 00"), hex("00 00 00 01"), ascii("k"),
                                            hex("0A 00 02 00 00 00 00 00 00 00 02 00"), hex("00")}));
  ASSERT_TRUE(event->properties().has_value());
  ASSERT_EQ(event->properties()->size(), 1u);
  EXPECT_EQ(event->properties()->at("k")->long_value(), 2) << "a repeated key replaces the earlier value";
}

// C3 opens a two-byte sequence that 28 cannot continue, and FF occurs nowhere in UTF-8. The length
// prefix still tells where the text ends, so reading goes on after it in both cases.
TEST(VVTRecordReadTest, TextThatIsNotUtf8) {
  // A string field reads as set to nil; a map key that is not text drops its entry only.
  auto response = readRecord<VVTResponse>(hex("0B 00 02 00 00 00 02 C3 28  08 00 01 00 00 00 01  00"));
  EXPECT_TRUE(response->msgIsSet());
  EXPECT_EQ(response->msg(), std::nullopt);
  EXPECT_EQ(response->resp_code(), 1);

  // The dropped entry's value, an empty struct of one 00 byte, must still be consumed. Otherwise
  // that byte would be taken for the start of the next key's length.
  auto imprint = readRecord<VVTImprint>(concat({hex("0D 00 01 0B 0C 00 00 00 02"), hex("00 00 00 01 FF 00"),
                                                hex("00 00 00 05"), ascii("codex"), hex("00"), hex("00")}));
  ASSERT_TRUE(imprint->property().has_value());
  ASSERT_EQ(imprint->property()->size(), 1u);
  EXPECT_EQ(imprint->property()->count("codex"), 1u);
}

// Cuts one valid response at every possible length, from nothing to all but the last byte, and
// checks both the kind of exception and which fields survived.
TEST(VVTRecordReadTest, TruncatedInputRaisesAnExceptionAndKeepsWhatWasRead) {
  const plat::Data whole =
      vvttest::writeRecord(VVTResponse(1, "accepted",
                                       std::make_shared<VVTImprint>(
                                           std::map<std::string, std::shared_ptr<VVTImprintValue>>{
                                               {"codex", std::make_shared<VVTImprintValue>("1", 2, "g")}},
                                           3, "c")));
  const plat::Data mapHeader = hex("0D 00 01 0B 0C 00 00 00 01");
  // Here this is 33: 7 bytes of resp_code, 15 of msg, 3 of the imprint's field header and 8 of map
  // header. With a byte less the header itself is incomplete. With a byte more the count of 1 no
  // longer exceeds the bytes left, and the read fails later, on the cut key length. Both of those
  // are transport errors.
  const size_t afterMapHeader =
      std::search(whole.begin(), whole.end(), mapHeader.begin(), mapHeader.end()) - whole.begin() + mapHeader.size();

  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    Reader reader(plat::Data(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
    VVTResponse response;
    if (length == afterMapHeader) {
      // Cut right after the header: its one entry is more than the zero bytes left.
      EXPECT_THROW(response.read(reader.protocol), VVTProtocolException);
    } else {
      EXPECT_THROW(response.read(reader.protocol), VVTTransportException);
    }
    // resp_code comes first and takes 7 bytes: one for the type, two for the id, four for the
    // value.
    EXPECT_EQ(response.resp_codeIsSet(), length >= 7) << "a complete field read before the end stays";
    // The imprint is stored only once its own stop byte has been read.
    EXPECT_EQ(response.imprintIsSet(), length == whole.size() - 1);
  }
}

TEST(VVTRecordReadTest, HostileCountsAreProtocolErrorsNotAllocations) {
  struct Case {
    const char* name;
    plat::Data bytes;
  };
  // Each would ask for gigabytes if the announced count were trusted.
  const std::vector<Case> cases = {
      {"negative session count", hex("0F 00 07 0C FF FF FF FF  00")},
      {"two billion sessions", hex("0F 00 07 0C 7F FF FF FF  00 00 00")},
      {"negative map size", hex("0C 00 09  0D 00 01 0B 0C 80 00 00 00  00 00")},
      {"a million imprint properties in a few bytes",
       hex("0C 00 08 0D 00 01 0B 0C 00 0F 42 40 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00")},
      {"an unknown field holding a huge list", hex("0F 00 63 0A 10 00 00 00 00 00 00 00 00 00 00 00")},
      {"an unknown field of unknown type", hex("07 00 63 00 00 00 00 00")},
      {"nesting beyond the skip depth",
       [] {
         // Field 99 is a list, and each further five bytes are the header of a list whose single
         // element is again a list, 1000 levels deep.
         plat::Data bytes = {0x0F, 0x00, 0x63};
         for (int i = 0; i < 1000; ++i) bytes.insert(bytes.end(), {0x0F, 0, 0, 0, 1});
         return bytes;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader reader(c.bytes);
    VVTUALogEntry entry;
    // The type matters: a protocol error says the announced size was refused, whereas a transport
    // error would say the reader ran out of bytes while following it.
    EXPECT_THROW(entry.read(reader.protocol), VVTProtocolException);
  }
}

// The input ends right after the length. 80 00 00 00 is the lowest i32 and FF FF FF FF is -1; both
// must be refused as lengths before they are used as sizes, for strings and for binary fields
// alike.
TEST(VVTRecordReadTest, NegativeStringAndBinaryLengthsAreProtocolErrors) {
  Reader string(hex("0B 00 02 80 00 00 00"));
  EXPECT_THROW(VVTResponse().read(string.protocol), VVTProtocolException);
  Reader binary(hex("0B 00 07 FF FF FF FF"));
  EXPECT_THROW(VVEnvelope().read(binary.protocol), VVTProtocolException);
}

}  // namespace
