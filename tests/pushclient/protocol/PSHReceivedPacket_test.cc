/*
 * Checks how bytes from the network become typed packets and what those packets then set off. The
 * cases build upward: single fields read through a moving cursor, then the class chosen by the
 * command byte, then the body fields of each class, then the calls made by handleReceipt. Most
 * inputs start from reply(), gain body fields, and must end with withLength(), because the decoder
 * compares the declared length with the buffer. The routing cases read their results from two
 * recorders: the handler's list of calls as text, and the environment's list of packets sent back.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_packet_environment.h"
#include "platform/foundation/clock/random.h"
#include "platform/foundation/log/log.h"
#include "pushclient/protocol/PSHPacketReader.h"
#include "pushclient/protocol/PSHTcpRequests.h"
#include "pushclient/protocol/PSHTcpResponses.h"

namespace {

using pshtest::Bytes;
using pshtest::FakePacketEnvironment;
using pshtest::FakeReceiptHandler;
using pshtest::hexOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

// The 6-byte head of an incoming packet: length (patched later), version,
// command and rid.
Bytes reply(uint8_t command, uint8_t version = 3, uint16_t rid = 0x0102) {
  Bytes bytes;
  // The order here is the wire order, high byte first. The length counts the whole packet, its own
  // two bytes included: reply(19) is 00 00 03 13 01 02, and withLength() turns the first two bytes
  // into 00 06.
  bytes.u16(0).u8(version).u8(command).u16(rid);
  return bytes;
}

// Null stands for a rejected packet, so callers must check the result before they use it.
std::shared_ptr<PSHReceivedPacket> decode(const plat::Data& bytes) {
  return PSHReceivedPacket::packetWithBuffer(bytes.data(), bytes.size());
}

// A null from decode() also fails the cast and lands in the same failure message. ADD_FAILURE only
// records the failure and the function goes on to return null, so each caller still needs its
// ASSERT_TRUE before the first access.
template <typename T>
std::shared_ptr<T> decodeAs(const plat::Data& bytes) {
  auto packet = decode(bytes);
  auto typed = std::dynamic_pointer_cast<T>(packet);
  if (!typed) ADD_FAILURE() << "decoded as another class, or not at all: " << hexOf(bytes);
  return typed;
}

TEST(PSHPacketReaderTest, FieldsInsideAndBeyondThePacket) {
  // The fields take 1 + 2 + 4 + 8 bytes, then a 2-byte count and three letters: 20 bytes in all.
  // The ff at offset 20 is the single byte left over for the reads that do not fit.
  const plat::Data bytes = Bytes().hex("01 0203 04050607 08090a0b0c0d0e0f 0003 616263 ff").data();
  const auto length = static_cast<uint16_t>(bytes.size());
  uint16_t cursor = 0;
  EXPECT_EQ(PSHReadUInt8(bytes.data(), cursor, length), 0x01);
  EXPECT_EQ(PSHReadUInt16(bytes.data(), cursor, length), 0x0203);
  EXPECT_EQ(PSHReadUInt32(bytes.data(), cursor, length), 0x04050607u);
  EXPECT_EQ(PSHReadUInt64(bytes.data(), cursor, length), 0x08090a0b0c0d0e0fULL);
  EXPECT_THAT(PSHReadString(bytes.data(), cursor, length), Optional(std::string("abc")));
  EXPECT_EQ(cursor, 20);
  EXPECT_EQ(PSHReadUInt16(bytes.data(), cursor, length), 0) << "one byte left: a u16 does not fit";
  // The failed u16 read moved the cursor on although it returned 0. Had the cursor stayed at 20,
  // this read would return 0xff.
  EXPECT_EQ(PSHReadUInt8(bytes.data(), cursor, length), 0) << "the cursor stays past the end";
  EXPECT_THAT(PSHReadString(bytes.data(), cursor, length), Optional(std::string()));
}

TEST(PSHPacketReaderTest, StringTable) {
  struct StringCase {
    const char* name;
    plat::Data bytes;
    std::optional<std::string> expected;
    // The cursor moves by 2 plus the declared count even when the result is nil. With 0005 and
    // only three bytes behind it, it ends at 7 in a 5-byte buffer, so later fields read as missing
    // and not as leftovers of this string.
    uint16_t cursorAfter;
  };
  const StringCase table[] = {
      {"count 0 is the empty string", Bytes().hex("0000 41"), std::string(), 2},
      {"count that does not fit is 0", Bytes().hex("00"), std::string(), 2},
      {"content running past the end is nil", Bytes().hex("0005 414243"), std::nullopt, 7},
      {"text ends at its first NUL", Bytes().hex("0005 4142004344"), std::string("AB"), 7},
      {"invalid UTF-8 is nil", Bytes().hex("0002 c328"), std::nullopt, 4},
      {"UTF-8 is kept", Bytes().hex("0002 c3a9"), std::string("é"), 4},
  };
  for (const StringCase& row : table) {
    SCOPED_TRACE(row.name);
    uint16_t cursor = 0;
    EXPECT_EQ(PSHReadString(row.bytes.data(), cursor, static_cast<uint16_t>(row.bytes.size())), row.expected);
    EXPECT_EQ(cursor, row.cursorAfter);
  }
}

// A count that carries the cursor past 65535 must not wrap it back into the
// packet, where later fields would read bytes that belong to other fields.
TEST(PSHPacketReaderTest, CursorNeverWrapsBackIntoThePacket) {
  // A registration response: status 0, uid 0x00024142 at 8-11, then a password
  // count that would put a wrapping cursor at 8, where "uid" reads as the
  // string "AB".
  const plat::Data bytes = reply(0).u16(0).u32(0x00024142).u16(0xFFFA).hex("00000000").withLength();
  // The head, status, uid and password count fill bytes 0-13, so the password would start at 14.
  // 14 + 0xFFFA is 65544, which in 16 bits is 8: there 00 02 41 42 would read as a count of 2 and
  // "AB".
  auto response = decodeAs<PSHRegistrationResponse>(bytes);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->uid(), 0x00024142u);
  EXPECT_EQ(response->password(), std::nullopt);
  EXPECT_THAT(response->registrationID(), Optional(std::string())) << "every later field reads as 0";

  // Starting at 65520, two u32 reads bring the cursor to 65528. The u64 would end at 65536, which
  // 16 bits hold as 0. The buffer is filled with 01 so that a wrapped cursor would show up as a 1
  // in the last read.
  uint16_t cursor = 0xFFF0;
  const plat::Data large(0xFFFF, 0x01);
  EXPECT_EQ(PSHReadUInt32(large.data(), cursor, 0xFFFF), 0x01010101u);
  EXPECT_EQ(PSHReadUInt32(large.data(), cursor, 0xFFFF), 0x01010101u);
  EXPECT_EQ(PSHReadUInt64(large.data(), cursor, 0xFFFF), 0u) << "7 bytes left";
  EXPECT_EQ(PSHReadUInt8(large.data(), cursor, 0xFFFF), 0) << "still past the end";
}

TEST(PSHReceivedPacketTest, HeaderFieldsAndClassByCommand) {
  struct ClassCase {
    uint8_t command;
    std::function<bool(const std::shared_ptr<PSHReceivedPacket>&)> isExpectedClass;
  };
  const ClassCase table[] = {
      {0, [](const auto& p) { return std::dynamic_pointer_cast<PSHRegistrationResponse>(p) != nullptr; }},
      {1, [](const auto& p) { return std::dynamic_pointer_cast<PSHLoginResponse>(p) != nullptr; }},
      {3, [](const auto& p) { return std::dynamic_pointer_cast<PSHMessageDispatch>(p) != nullptr; }},
      {13, [](const auto& p) { return std::dynamic_pointer_cast<PSHDeviceTokenReportResponse>(p) != nullptr; }},
      {19, [](const auto& p) { return std::dynamic_pointer_cast<PSHAck>(p) != nullptr; }},
  };
  for (const ClassCase& row : table) {
    SCOPED_TRACE(static_cast<int>(row.command));
    // A bare head is enough to pick the class: a missing body does not reject the packet. Version
    // 9 differs from the default of reply(), which shows that the value is taken from the packet
    // and that the version does not affect the choice.
    auto packet = decode(reply(row.command, 9, 0xBEEF).withLength());
    ASSERT_TRUE(packet);
    EXPECT_TRUE(row.isExpectedClass(packet));
    EXPECT_EQ(packet->version(), 9);
    EXPECT_EQ(packet->protocolType(), row.command);
    EXPECT_EQ(packet->rid(), 0xBEEF);
  }
}

TEST(PSHReceivedPacketTest, UnknownCommandsAreRejectedAndLogged) {
  for (uint8_t command : {2, 4, 10, 18, 20, 255}) {
    SCOPED_TRACE(static_cast<int>(command));
    // A new capture for each command, so that each one must log exactly one line of its own.
    plat::LogCapture capture;
    EXPECT_EQ(decode(reply(command).u32(1).withLength()), nullptr);
    EXPECT_THAT(capture.lines(), ElementsAre("VAredLog ERROR: receive unrecognized command"));
  }
}

TEST(PSHReceivedPacketTest, BuffersShorterThanHeaderOrDeclaredLengthAreRejectedSilently) {
  plat::LogCapture capture;
  const plat::Data ack = reply(19).withLength();
  // One byte short of a head, although the two length bytes in it can be read and say 6.
  EXPECT_EQ(PSHReceivedPacket::packetWithBuffer(ack.data(), 5), nullptr);
  EXPECT_EQ(PSHReceivedPacket::packetWithBuffer(nullptr, 0), nullptr);
  // The length is written by hand, as withLength() would put in the true one.
  const plat::Data longer = Bytes().u16(7).u8(1).u8(19).u16(1).data();  // says 7, has 6
  EXPECT_EQ(decode(longer), nullptr);
  EXPECT_THAT(capture.lines(), IsEmpty());
}

TEST(PSHReceivedPacketTest, ResponseBodies) {
  {
    SCOPED_TRACE("registration accepted");
    auto r = decodeAs<PSHRegistrationResponse>(reply(0).u16(0).u32(777).str("pw").str("reg-1").withLength());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->statusCode(), 0);
    EXPECT_EQ(r->errorDescription(), std::nullopt);
    EXPECT_EQ(r->uid(), 777u);
    EXPECT_THAT(r->password(), Optional(std::string("pw")));
    EXPECT_THAT(r->registrationID(), Optional(std::string("reg-1")));
  }
  {
    SCOPED_TRACE("registration refused: error text, no further fields");
    // The uid and password bytes are there on purpose: with a status other than 0 the decoder must
    // stop after the error text and leave them unread.
    auto r = decodeAs<PSHRegistrationResponse>(reply(0).u16(5).str("bad key").u32(777).str("pw").withLength());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->statusCode(), 5);
    EXPECT_THAT(r->errorDescription(), Optional(std::string("bad key")));
    EXPECT_EQ(r->uid(), 0u);
    EXPECT_EQ(r->password(), std::nullopt);
    EXPECT_EQ(r->registrationID(), std::nullopt);
  }
  {
    SCOPED_TRACE("registration whose password runs past the end");
    auto r = decodeAs<PSHRegistrationResponse>(reply(0).u16(0).u32(5).u16(50).hex("4142").withLength());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->uid(), 5u);
    EXPECT_EQ(r->password(), std::nullopt);
    // An empty string here, but nil in the refused case above: this field was read past the end,
    // where its count is 0, while there it was not read at all.
    EXPECT_THAT(r->registrationID(), Optional(std::string()));
  }
  {
    SCOPED_TRACE("login accepted");
    auto r = decodeAs<PSHLoginResponse>(reply(1).u16(0).u32(0xCAFEF00D).u16(3).withLength());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sessionID(), 0xCAFEF00Du);
    EXPECT_EQ(r->serverVersion(), 3);
  }
  {
    SCOPED_TRACE("login truncated before the server version");
    // One byte remains where the u16 version needs two. The field reads as 0, not as the 01 that
    // is there, and the session ID read before it is kept.
    auto r = decodeAs<PSHLoginResponse>(reply(1).u16(0).u32(0xCAFEF00D).u8(1).withLength());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sessionID(), 0xCAFEF00Du);
    EXPECT_EQ(r->serverVersion(), 0);
  }
  {
    SCOPED_TRACE("login refused");
    auto r = decodeAs<PSHLoginResponse>(reply(1).u16(2).str("").u32(0xCAFEF00D).withLength());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->statusCode(), 2);
    // Empty error text is still a value, which sets a refusal apart from an accepted response,
    // where the description is nil.
    EXPECT_THAT(r->errorDescription(), Optional(std::string()));
    EXPECT_EQ(r->sessionID(), 0u);
  }
  {
    SCOPED_TRACE("response without its status");
    auto r = decodeAs<PSHDeviceTokenReportResponse>(reply(13).withLength());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->statusCode(), 0);
    EXPECT_EQ(r->errorDescription(), std::nullopt);
  }
}

TEST(PSHReceivedPacketTest, AckBodies) {
  auto full = decodeAs<PSHAck>(reply(19).u8(13).u8(2).u8(1).u64(0x0102030405060708ULL).withLength());
  ASSERT_TRUE(full);
  EXPECT_EQ(full->reqCmd(), 13);
  EXPECT_EQ(full->stepCode(), 2);
  EXPECT_EQ(full->statusCode(), 1);
  EXPECT_EQ(full->timestamp(), 0x0102030405060708ULL);

  auto bare = decodeAs<PSHAck>(reply(19).withLength());
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->reqCmd(), 0);
  EXPECT_EQ(bare->stepCode(), 0);
  EXPECT_EQ(bare->statusCode(), 0);
  EXPECT_EQ(bare->timestamp(), 0u);

  // Five bytes follow the three codes, and the timestamp needs eight.
  auto shortTimestamp = decodeAs<PSHAck>(reply(19).u8(1).u8(2).u8(3).u32(0xFFFFFFFF).u8(1).withLength());
  ASSERT_TRUE(shortTimestamp);
  EXPECT_EQ(shortTimestamp->statusCode(), 3);
  EXPECT_EQ(shortTimestamp->timestamp(), 0u) << "a timestamp that does not fit reads as 0, not half of one";
}

TEST(PSHReceivedPacketTest, MessageDispatchContent) {
  struct ContentCase {
    const char* name;
    Bytes content;
    std::optional<std::string> expected;
  };
  // What counts is the text after the last line break, so "text\n" gives an empty string and not
  // "text". Missing content is empty because its count reads as 0; nil needs a count that is
  // present but too large, such as 10 with two bytes behind it.
  const ContentCase table[] = {
      {"several lines keep the last", Bytes().str("first\nsecond\n{\"message\":\"hi\"}"),
       std::string(R"({"message":"hi"})")},
      {"one line is kept whole", Bytes().str(R"({"message":"hi"})"), std::string(R"({"message":"hi"})")},
      {"a trailing line break leaves nothing", Bytes().str("text\n"), std::string()},
      {"empty content", Bytes().str(""), std::string()},
      {"content running past the end is nil", Bytes().u16(10).hex("4142"), std::nullopt},
      {"content missing altogether is empty", Bytes(), std::string()},
  };
  for (const ContentCase& row : table) {
    SCOPED_TRACE(row.name);
    Bytes bytes = reply(3).u32(0x0A0B0C0D).u8(7).u32(0x11223344);
    // The content is appended as raw bytes that carry their own count, so a row can give a wrong
    // count or none.
    bytes.hex(hexOf(row.content.data()));
    auto dispatch = decodeAs<PSHMessageDispatch>(bytes.withLength());
    ASSERT_TRUE(dispatch);
    EXPECT_EQ(dispatch->fromUid(), 0x0A0B0C0Du);
    EXPECT_EQ(dispatch->messageType(), 7);
    EXPECT_EQ(dispatch->messageID(), 0x11223344u);
    EXPECT_EQ(dispatch->messageContent(), row.expected);
  }
}

class PSHReceiptRoutingTest : public ::testing::Test {
 protected:
  // Must be declared before handler_, which is built from it: members are initialised in order of
  // declaration.
  std::shared_ptr<FakePacketEnvironment> environment_ = std::make_shared<FakePacketEnvironment>();
  FakeReceiptHandler handler_{environment_};
};

TEST_F(PSHReceiptRoutingTest, EachPacketReachesItsHandlers) {
  struct RoutingCase {
    const char* name;
    plat::Data bytes;
    std::vector<std::string> calls;
  };
  // The number after "ack" is the rid from the head, and that call comes before the one specific
  // to the packet. A device token response with status 1 stops after it. A dispatch of type 20
  // goes to the tags/alias handler alone, with neither an "ack" call nor a receipt.
  const RoutingCase table[] = {
      {"ack", reply(19, 1, 6).withLength(), {"ack 6"}},
      {"registration", reply(0, 1, 7).u16(0).u32(42).str("p").str("r").withLength(), {"ack 7", "register 42"}},
      {"login", reply(1, 1, 8).u16(0).u32(99).u16(1).withLength(), {"ack 8", "login 99"}},
      {"refused device token", reply(13, 1, 9).u16(1).str("no").withLength(), {"ack 9"}},
      {"tags/alias result", reply(3, 1, 10).u32(1).u8(20).u32(5).str(R"({"code":0})").withLength(),
       {R"(tags/alias {"code":0})"}},
      {"tags/alias result without content", reply(3, 1, 10).u32(1).u8(20).u32(5).u16(9).withLength(),
       {"tags/alias (nil)"}},
  };
  for (const RoutingCase& row : table) {
    SCOPED_TRACE(row.name);
    // The rows share one handler, so its calls are cleared each time. The environment's list is
    // not, so it has to stay empty through the whole table.
    handler_.calls.clear();
    auto packet = decode(row.bytes);
    ASSERT_TRUE(packet);
    packet->handleReceipt(handler_);
    EXPECT_EQ(handler_.calls, row.calls);
    EXPECT_THAT(environment_->sent, IsEmpty()) << "no receipt";
  }
}

TEST_F(PSHReceiptRoutingTest, AcceptedDeviceTokenIsRecordedAndLogged) {
  auto packet = decode(reply(13, 1, 9).u16(0).withLength());
  ASSERT_TRUE(packet);
  // The capture starts after decoding, so the expected line can come only from handleReceipt.
  plat::LogCapture capture;
  packet->handleReceipt(handler_);
  EXPECT_THAT(handler_.calls, ElementsAre("ack 9", "token uploaded"));
  EXPECT_THAT(capture.lines(), ElementsAre("VAredLog: upload device token success"));
}

TEST_F(PSHReceiptRoutingTest, PushMessageIsDispatchedThenAcknowledged) {
  // Type 0 is an ordinary push message, unlike type 20 above. The ID 0xDEADBEEF is 3735928559 in
  // the expected call, so it must be printed as unsigned.
  auto packet = decode(reply(3, 7, 0x1234).u32(1).u8(0).u32(0xDEADBEEF).str(R"({"message":"hi"})").withLength());
  ASSERT_TRUE(packet);
  packet->handleReceipt(handler_);
  EXPECT_THAT(handler_.calls, ElementsAre("dispatch 3735928559"));
  ASSERT_EQ(environment_->sent.size(), 1u);
  auto receipt = std::dynamic_pointer_cast<PSHMessageReceipt>(environment_->sent[0]);
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->controlFlag(), 17);
  // The receipt repeats the message's version 07 and rid 1234 in its head, has command 04, and
  // ends with the message ID. Its length 0x15 is 21, the count of all the bytes listed.
  EXPECT_EQ(hexOf(*receipt->packetData()),
            hexOf(Bytes().hex("00 15 07 04 12 34 0a 0b 0c 0d 0000 01020304 00 deadbeef")));

  packet->handleReceipt(handler_);
  EXPECT_EQ(environment_->sent.size(), 2u) << "a repeated message is acknowledged again";
}

TEST_F(PSHReceiptRoutingTest, HeartbeatResponseAndBasePacketDoNothing) {
  // Built directly through the constructor, because packetWithBuffer rejects command 2 as
  // unrecognized.
  const plat::Data bytes = reply(2).u16(0).withLength();
  PSHHeartbeatResponse response(bytes.data(), static_cast<uint16_t>(bytes.size()));
  response.handleReceipt(handler_);
  EXPECT_THAT(handler_.calls, IsEmpty());
}

// Whatever arrives from the network, decoding never reads outside the buffer
// (the sanitizers watch) and never throws.
TEST(PSHReceivedPacketTest, RandomBytesNeverReadOutsideTheBuffer) {
  plat::Random random(20240901);
  const uint8_t commands[] = {0, 1, 3, 13, 19, 7};
  auto environment = std::make_shared<FakePacketEnvironment>();
  FakeReceiptHandler handler(environment);
  plat::LogCapture quiet;
  for (int round = 0; round < 3000; ++round) {
    const size_t length = static_cast<size_t>(random.uniformInt(0, 80));
    plat::Data bytes(length);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random.next());
    // Left to chance, the command byte would match one of the five known classes in only 5 of 256
    // rounds, and few body decoders would run.
    if (length >= 4) bytes[3] = commands[random.uniformInt(0, 5)];
    // About half of the buffers get their true length. A random one is mostly far above 80 and
    // would be rejected before any body is read.
    if (length >= 2 && random.uniformInt(0, 1) == 0) {
      bytes[0] = static_cast<uint8_t>(length >> 8);
      bytes[1] = static_cast<uint8_t>(length);
    }
    // A buffer of exactly the packet's size, so that any read past it is caught.
    auto exact = std::make_unique<uint8_t[]>(length + 1);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    if (auto packet = PSHReceivedPacket::packetWithBuffer(length ? exact.get() : nullptr, length)) {
      // Handling the packet as well takes the odd field values, nil strings among them, through
      // the routing and the building of receipts.
      packet->handleReceipt(handler);
    }
  }
  // No decoded value is checked: getting here without a crash, an exception or a sanitizer report
  // is the result.
  SUCCEED();
}

}  // namespace
