/*
 * Checks requests byte for byte, then their flags, equality, size limits and acknowledgement
 * timers. A test sets the fields of a FakePacketEnvironment, makes a request on it and compares
 * packetData() with bytes written by hand through header() and Bytes; what the request reported
 * back is read from the environment's vectors. The environment has to stay alive in the test,
 * because a request whose environment is gone builds no packet. AckTimerTest adds a loop with
 * virtual time, so the ten-second timeout is crossed without waiting.
 */
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "fake_packet_environment.h"
#include "pushclient/protocol/PSHMakePacket.h"
#include "pushclient/protocol/PSHTcpRequests.h"
#include "pushclient/protocol/PSHTcpResponses.h"
#include "support/test_environment.h"

namespace {

using pshtest::Bytes;
using pshtest::FakePacketEnvironment;
using pshtest::hexOf;
using ::testing::ElementsAre;

// Text the login packet must carry when the environment's stored password is "secret": the digest
// goes on the wire, not the password itself.
constexpr const char* kSecretMD5 = "5eb65d433a752f20d1da4eb86c784c8a";

// The 10-byte head every packet of the table starts with: length (patched
// later), version, command, rid 0x1234 and session id 0x0A0B0C0D.
Bytes header(uint8_t version, uint8_t command, uint16_t rid = 0x1234) {
  Bytes bytes;
  // Wire order, 2 + 1 + 1 + 2 + 4 bytes. The zero length just holds the place: callers append the
  // body first and call withLength() last, since it counts what is there at that moment. The
  // default rid and the session id equal those of a new FakePacketEnvironment, so they fit the
  // first request made on it.
  bytes.u16(0).u8(version).u8(command).u16(rid).u32(0x0A0B0C0D);
  return bytes;
}

// std::nullopt and an empty value are different input: without a value the key is left out of the
// JSON body, while an empty set or empty alias is sent as "tags":"" or "alias":"".
std::shared_ptr<PSHSetTagAlias> setTagAlias(const std::shared_ptr<FakePacketEnvironment>& environment,
                                            std::optional<std::set<std::string>> tags,
                                            std::optional<std::string> alias) {
  auto request = std::make_shared<PSHSetTagAlias>(environment);
  request->setTags(std::move(tags));
  request->setAlias(std::move(alias));
  return request;
}

// An incoming packet for receipts to answer: version 7, rid 0x1234.
std::shared_ptr<PSHReceivedPacket> incoming(plat::Data bytes) {
  auto packet = PSHReceivedPacket::packetWithBuffer(bytes.data(), bytes.size());
  // A null packet means the bytes written in the test are wrong. Throwing ends the test with that
  // reason, where returning null would crash at the caller's dereference.
  if (!packet) throw std::runtime_error("fixture packet did not decode");
  return packet;
}

struct OutgoingCase {
  const char* name;
  // Adjusts the environment before the request is made.
  std::function<void(FakePacketEnvironment&)> setUp;
  // Runs after setUp, so a request sees the adjusted environment from its construction on.
  std::function<std::shared_ptr<PSHRequest>(const std::shared_ptr<FakePacketEnvironment>&)> make;
  // Control flag the request must have right after construction; ControlFlagsReadAsTheirBits shows
  // how the number splits into bits.
  uint8_t flags;
  plat::Data expected;
};

// Expected bytes are spelled out from the fake environment's default values, so changing a default
// there means changing rows here. The same packed version 0x01020300 appears as the decimal text
// "16909056" in registration and as four raw bytes in login. The detected APS value 0x101 is cut
// to its low byte, 01, after the configured 02.
std::vector<OutgoingCase> outgoingTable() {
  auto none = [](FakePacketEnvironment&) {};
  // Both constants join environment values with $$, and a lone blank stands in some of the
  // positions. The packed bundle version goes between them as a string with its own count, so the
  // two cannot be merged into one.
  const std::string registrationFirst = "iPhone0a0b0c0d0e0f000102$$ $$com.example.app$$0123456789abcdef01234567";
  const std::string registrationThird = "9.3.5$$iPhone7,2$$ $$ $$appstore$$1.8.2";
  return {
      {"registration", none,
       [](const auto& env) { return std::make_shared<PSHRegistrationRequest>(env); }, 14,
       header(8, 0)
           .str(registrationFirst)
           .str("16909056")
           .str(registrationThird)
           .str("a1b2c3")
           .hex("02 01 01")
           .withLength()},
      {"registration without a device token sends one blank",
       [](FakePacketEnvironment& env) { env.deviceToken = ""; },
       [](const auto& env) { return std::make_shared<PSHRegistrationRequest>(env); }, 14,
       header(8, 0)
           .str(registrationFirst)
           .str("16909056")
           .str(registrationThird)
           .str(" ")
           .hex("02 01 01")
           .withLength()},
      {"login", none, [](const auto& env) { return std::make_shared<PSHLoginRequest>(env); }, 14,
       header(10, 1)
           .u32(0x01020304)
           .hex("69 00 00 00")
           .str(kSecretMD5)
           .u32(0x01020300)
           .str("0123456789abcdef01234567")
           .u8(1)
           .withLength()},
      {"login without a password sends empty text",
       [](FakePacketEnvironment& env) { env.storedPassword.reset(); },
       [](const auto& env) { return std::make_shared<PSHLoginRequest>(env); }, 14,
       header(10, 1)
           .u32(0x01020304)
           .hex("69 00 00 00")
           .str("")
           .u32(0x01020300)
           .str("0123456789abcdef01234567")
           .u8(1)
           .withLength()},
      {"login with an empty password hashes it",
       [](FakePacketEnvironment& env) { env.storedPassword = ""; },
       [](const auto& env) { return std::make_shared<PSHLoginRequest>(env); }, 14,
       header(10, 1)
           .u32(0x01020304)
           .hex("69 00 00 00")
           .str("d41d8cd98f00b204e9800998ecf8427e")
           .u32(0x01020300)
           .str("0123456789abcdef01234567")
           .u8(1)
           .withLength()},
      {"heartbeat", none, [](const auto& env) { return std::make_shared<PSHHeartbeatRequest>(env); }, 41,
       header(2, 2).u32(0x01020304).withLength()},
      {"device token report", none,
       [](const auto& env) { return std::make_shared<PSHDeviceTokenReportRequest>(env); }, 21,
       header(2, 13).u32(0x01020304).str("a1b2c3").hex("02 01").withLength()},
      {"set tags and alias", none,
       [](const auto& env) { return setTagAlias(env, std::set<std::string>{"b", "a"}, "x"); }, 53,
       header(4, 10)
           .u32(0x01020304)
           .str("0123456789abcdef01234567")
           .str(R"({"alias":"x","platform":"i","tags":"a,b"})")
           .withLength()},
      {"set tags only", none,
       [](const auto& env) { return setTagAlias(env, std::set<std::string>{"vip"}, std::nullopt); }, 53,
       header(4, 10)
           .u32(0x01020304)
           .str("0123456789abcdef01234567")
           .str(R"({"platform":"i","tags":"vip"})")
           .withLength()},
      {"set an empty tag set and an empty alias", none,
       [](const auto& env) { return setTagAlias(env, std::set<std::string>{}, ""); }, 53,
       header(4, 10)
           .u32(0x01020304)
           .str("0123456789abcdef01234567")
           .str(R"({"alias":"","platform":"i","tags":""})")
           .withLength()},
      {"set neither", none, [](const auto& env) { return setTagAlias(env, std::nullopt, std::nullopt); }, 53,
       header(4, 10).u32(0x01020304).str("0123456789abcdef01234567").str(R"({"platform":"i"})").withLength()},
      {"tags that JSON cannot carry leave the body empty", none,
       [](const auto& env) { return setTagAlias(env, std::set<std::string>{"\xff"}, std::nullopt); }, 53,
       header(4, 10).u32(0x01020304).str("0123456789abcdef01234567").u16(0).withLength()},
      {"receipt answers with the incoming packet's command + 1, version and rid", none,
       [](const auto& env) {
         // The answer is derived from the incoming head: command 19 becomes 20, and version 7 and
         // rid 0x1234 are repeated. The rid is thus the incoming packet's, not one that identifies
         // a new exchange.
         auto ack = incoming(Bytes().u16(0).u8(7).u8(19).u16(0x1234).withLength());
         return std::make_shared<PSHReceipt>(env, *ack);
       },
       17, header(7, 20).u16(0).u32(0x01020304).withLength()},
      {"message receipt for a dispatch of version 7 and rid 0x1234", none,
       [](const auto& env) {
         // The values 5 and 0xDEADBEEF come back in the receipt, whereas 99 and the text do not;
         // distinct numbers make a mixed-up field visible.
         auto dispatch = incoming(
             Bytes().u16(0).u8(7).u8(3).u16(0x1234).u32(99).u8(5).u32(0xDEADBEEF).str("{}").withLength());
         // The cast is unchecked and relies on command 3 decoding to a PSHMessageDispatch. The
         // local pointer ends with the lambda, before packetData() is called, so the row also
         // needs a receipt that does not depend on the incoming packet staying alive.
         return std::make_shared<PSHMessageReceipt>(env, static_cast<const PSHMessageDispatch&>(*dispatch));
       },
       17, header(7, 4).u16(0).u32(0x01020304).u8(5).u32(0xDEADBEEF).withLength()},
  };
}

TEST(PSHRequestTest, EveryOutgoingPacketIsByteExact) {
  for (const OutgoingCase& row : outgoingTable()) {
    SCOPED_TRACE(row.name);
    // A new environment per row restarts the rid counter at 0x1234, which header() expects, and
    // keeps one row's setUp from reaching the next.
    auto environment = std::make_shared<FakePacketEnvironment>();
    row.setUp(*environment);
    std::shared_ptr<PSHRequest> request = row.make(environment);
    EXPECT_EQ(request->controlFlag(), row.flags);
    std::optional<plat::Data> packet = request->packetData();
    // Stops the whole test at this row, as the next line dereferences the optional; the trace
    // names the row.
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(hexOf(*packet), hexOf(row.expected));
  }
}

TEST(PSHRequestTest, ControlFlagsReadAsTheirBits) {
  // The rows together fix one bit per property: 1 login required, 2 acknowledgement or response
  // required, 4 exclusive, 8 high priority, 16 may be queued before login, 32 acknowledgement
  // required for version 1. So 14 = 8 + 4 + 2 and 41 = 32 + 8 + 1.
  struct FlagCase {
    uint8_t flag;
    bool loginRequired, ackOrRespRequired, isExclusive, hasHighPriority, canBeQueuedIfNotLogin, forVersion1;
  };
  const FlagCase table[] = {
      {14, false, true, true, true, false, false},   // registration and login
      {41, true, false, false, true, false, true},   // heartbeat
      {17, true, false, false, false, true, false},  // receipts
      {53, true, false, true, false, true, true},    // set tags and alias
      {21, true, false, true, false, true, false},   // device token report
  };
  auto environment = std::make_shared<FakePacketEnvironment>();
  for (const FlagCase& row : table) {
    // Cast because a uint8_t would be streamed as a character instead of a number.
    SCOPED_TRACE(static_cast<int>(row.flag));
    PSHHeartbeatRequest request(environment);
    // The heartbeat is just a carrier here: its own flag, 41, is replaced by the row's before the
    // accessors are read.
    request.setControlFlag(row.flag);
    EXPECT_EQ(request.loginRequired(), row.loginRequired);
    EXPECT_EQ(request.ackOrRespRequired(), row.ackOrRespRequired);
    EXPECT_EQ(request.isExclusive(), row.isExclusive);
    EXPECT_EQ(request.hasHighPriority(), row.hasHighPriority);
    EXPECT_EQ(request.canBeQueuedIfNotLogin(), row.canBeQueuedIfNotLogin);
    EXPECT_EQ(request.ackOrRespRequiredForVersion1(), row.forVersion1);
  }
}

TEST(PSHRequestTest, RequestKeepsItsRidAndTakesTheCurrentSessionIdAtEveryBuild) {
  auto environment = std::make_shared<FakePacketEnvironment>();
  // Starting at the highest 16-bit value makes the second request take the counter past its end,
  // from 0xFFFF to 0.
  environment->nextRid = 0xFFFF;
  auto first = std::make_shared<PSHHeartbeatRequest>(environment);
  auto second = std::make_shared<PSHHeartbeatRequest>(environment);
  EXPECT_EQ(first->rid(), 0xFFFF);
  EXPECT_EQ(second->rid(), 0) << "the session's counter wraps at 16 bits";

  environment->currentSessionID = 0;
  // The length 00 0e is 14: the 10-byte head plus the four-byte uid. Session id 0, as before a
  // login, is written like any other and does not prevent the build.
  EXPECT_EQ(hexOf(*first->packetData()), hexOf(Bytes().hex("00 0e 02 02 ff ff 00 00 00 00").u32(0x01020304)));
  environment->currentSessionID = 0x11223344;
  EXPECT_EQ(hexOf(*first->packetData()), hexOf(Bytes().hex("00 0e 02 02 ff ff 11 22 33 44").u32(0x01020304)))
      << "built afresh, with the same rid";
}

TEST(PSHRequestTest, SendHandsTheRequestToTheSession) {
  auto environment = std::make_shared<FakePacketEnvironment>();
  auto request = std::make_shared<PSHDeviceTokenReportRequest>(environment);
  request->send();
  ASSERT_EQ(environment->sent.size(), 1u);
  // Compares pointers, so the session must receive this very object and not a copy of it.
  EXPECT_EQ(environment->sent[0], request);
}

TEST(PSHRequestTest, RequestWithoutItsSessionBuildsNothing) {
  auto environment = std::make_shared<FakePacketEnvironment>();
  auto request = std::make_shared<PSHHeartbeatRequest>(environment);
  // Drops the last owner. The request holds its environment weakly, so it must check that it is
  // still there on both paths, building and sending.
  environment.reset();
  EXPECT_FALSE(request->packetData().has_value());
  request->send();  // nowhere to go; must not crash
}

// A packet of 65536 bytes or more cannot carry its length: it is refused,
// never handed on as if it had been built.
TEST(PSHRequestTest, PacketOfSixtyFourKibibytesOrMoreIsRefused) {
  struct SizeCase {
    // Used below as the length of the device token, the one part of this packet whose size the
    // test varies.
    size_t appkeyBytes;
    bool builds;
  };
  // A heartbeat has no appkey; a device-token report's packet is 10 + 4 + 2 +
  // token + 2 bytes, so a token of 65517 bytes makes exactly 65535.
  for (const SizeCase& row : {SizeCase{65517, true}, SizeCase{65518, false}, SizeCase{200000, false}}) {
    SCOPED_TRACE(row.appkeyBytes);
    auto environment = std::make_shared<FakePacketEnvironment>();
    environment->deviceToken.assign(row.appkeyBytes, 'f');
    auto request = std::make_shared<PSHDeviceTokenReportRequest>(environment);
    // Created before the build so that the refusal's log line falls inside the capture.
    plat::LogCapture capture;
    std::optional<plat::Data> packet = request->packetData();
    EXPECT_EQ(packet.has_value(), row.builds);
    if (row.builds) {
      EXPECT_EQ(packet->size(), 65535u);
      // 65535 is 0xFFFF, the largest length the two leading bytes can hold; one more token byte
      // gives 65536 and no packet.
      EXPECT_EQ((*packet)[0], 0xFF);
      EXPECT_EQ((*packet)[1], 0xFF);
      EXPECT_TRUE(capture.lines().empty());
    } else {
      EXPECT_THAT(capture.lines(), ElementsAre("VAredLog ERROR: packet too long"));
    }
  }
}

TEST(PSHMakePacketTest, WriterPrimitivesAndLength) {
  plat::Data packet;
  PSHMakePacket writer(packet);
  plat::LogCapture capture;
  // The length needs two bytes to overwrite. With zero bytes, and again with one, the writer
  // returns false and logs instead of growing the packet.
  EXPECT_FALSE(writer.setPacketLen());
  writer.appendInt8(0xAB);
  EXPECT_FALSE(writer.setPacketLen());
  // The first two bytes become the length: 0xAB and the 0x01 below are overwritten.
  EXPECT_THAT(capture.lines(), ElementsAre("VAredLog ERROR: packet too short", "VAredLog ERROR: packet too short"));

  writer.appendInt16(0x0102);
  writer.appendInt32(0x03040506);
  writer.appendString("");
  // String counts are in bytes, not characters: this one letter is c3 a9 in UTF-8, so its count is
  // 2. The empty string before it still writes a count, 00 00.
  writer.appendString("é");
  writer.appendDataWithLength(plat::Data{});
  writer.appendDataWithLength(plat::Data{0x00, 0xFF});
  EXPECT_TRUE(writer.setPacketLen());
  // 00 13 is 19, the total including the length itself: 1 + 2 + 4 for the numbers, 2 + 4 for the
  // strings, 2 + 4 for the data.
  EXPECT_EQ(hexOf(packet), "00 13 02 03 04 05 06 00 00 00 02 c3 a9 00 00 00 02 00 ff");
}

// The body writer refuses a set-tags packet of 1024 bytes or more and tells
// the tags/alias manager; the packet is then not built, so the session never
// sends it nor waits for its acknowledgement.
TEST(PSHRequestTest, SetTagsPacketOverItsLimitIsNotBuiltAndAnswered6008) {
  auto environment = std::make_shared<FakePacketEnvironment>();
  // Measured rather than written down, so the sizes below follow the head, appkey and JSON layout.
  // Here it is 10 + 4 + 26 + 2 + 27 = 69, and each 'a' added to the alias adds one byte: 954 of
  // them make 1023, 955 make 1024.
  const size_t emptyAliasSize = setTagAlias(environment, std::nullopt, "")->packetData()->size();

  auto fits = setTagAlias(environment, std::nullopt, std::string(1023 - emptyAliasSize, 'a'));
  std::optional<plat::Data> packet = fits->packetData();
  ASSERT_TRUE(packet.has_value());
  EXPECT_EQ(packet->size(), 1023u);
  EXPECT_TRUE(environment->tagAliasCallbacks.empty());

  auto tooLong = setTagAlias(environment, std::nullopt, std::string(1024 - emptyAliasSize, 'a'));
  EXPECT_FALSE(tooLong->packetData().has_value());
  // The refusal carries the request's own rid, which lets the manager match the answer to the
  // call. The fitting packet left no entry.
  EXPECT_THAT(environment->tagAliasCallbacks, ElementsAre(std::make_pair(tooLong->rid(), 6008)));

  auto manyTags = std::set<std::string>();
  // The names alone take 1090 bytes and their commas 199 more, so the limit is passed by the tags
  // without an alias. The second callback shows that each refused build reports.
  for (int i = 0; i < 200; ++i) manyTags.insert("tag" + std::to_string(i));
  auto tooManyTags = setTagAlias(environment, manyTags, std::nullopt);
  EXPECT_FALSE(tooManyTags->packetData().has_value());
  EXPECT_EQ(environment->tagAliasCallbacks.size(), 2u);
}

TEST(PSHRequestTest, ExclusiveMatchingByClass) {
  auto environment = std::make_shared<FakePacketEnvironment>();
  auto registration = std::make_shared<PSHRegistrationRequest>(environment);
  auto otherRegistration = std::make_shared<PSHRegistrationRequest>(environment);
  auto login = std::make_shared<PSHLoginRequest>(environment);
  auto token = std::make_shared<PSHDeviceTokenReportRequest>(environment);
  auto ack = incoming(Bytes().u16(0).u8(7).u8(19).u16(1).withLength());
  auto dispatch =
      incoming(Bytes().u16(0).u8(7).u8(3).u16(2).u32(1).u8(1).u32(1).str("x").withLength());
  auto receipt = std::make_shared<PSHReceipt>(environment, *ack);
  auto messageReceipt =
      std::make_shared<PSHMessageReceipt>(environment, static_cast<const PSHMessageDispatch&>(*dispatch));

  EXPECT_TRUE(registration->isEqualToRequest(*otherRegistration));
  EXPECT_FALSE(registration->isEqualToRequest(*login));
  EXPECT_TRUE(token->isEqualToRequest(*std::make_shared<PSHDeviceTokenReportRequest>(environment)));
  EXPECT_FALSE(token->isEqualToRequest(*registration));
  // The comparison is not symmetric: it asks whether the argument is of the receiver's class or
  // derived from it. Swapping the two sides, as in the next check, turns the result around.
  EXPECT_TRUE(receipt->isEqualToRequest(*messageReceipt)) << "a subclass counts as the receiver's class";
  EXPECT_FALSE(messageReceipt->isEqualToRequest(*receipt));
  EXPECT_FALSE(setTagAlias(environment, std::nullopt, std::nullopt)->isEqualToRequest(*token));
}

TEST(PSHRequestTest, SetTagAliasEquality) {
  using Tags = std::optional<std::set<std::string>>;
  using Alias = std::optional<std::string>;
  // Only the presence of values counts, not their content: {"a"} equals {"b"}. Two requests are
  // equal if both or neither carry tags, or else if exactly one has an alias. They differ when tag
  // presence differs while alias presence agrees.
  struct EqualityCase {
    Tags tags1;
    Alias alias1;
    Tags tags2;
    Alias alias2;
    bool equal;
  };
  const Tags some = std::set<std::string>{"a"};
  const Tags other = std::set<std::string>{"b"};
  const EqualityCase table[] = {
      {some, std::nullopt, other, std::nullopt, true},  // both carry tags
      {some, "x", other, std::nullopt, true},
      {std::nullopt, "x", std::nullopt, "y", true},     // both carry none
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
      {some, std::nullopt, std::nullopt, "x", true},    // one has an alias, the other none
      {some, "x", std::nullopt, std::nullopt, true},
      {some, "x", std::nullopt, "y", false},            // tags differ, both have aliases
      {some, std::nullopt, std::nullopt, std::nullopt, false},
  };
  auto environment = std::make_shared<FakePacketEnvironment>();
  int row = 0;
  for (const EqualityCase& c : table) {
    SCOPED_TRACE(row++);
    auto first = setTagAlias(environment, c.tags1, c.alias1);
    auto second = setTagAlias(environment, c.tags2, c.alias2);
    EXPECT_EQ(first->isEqualToRequest(*second), c.equal);
  }
}

class AckTimerTest : public ::testing::Test {
 protected:
  // Runs the loop for `seconds` of virtual time.
  void runFor(double seconds) { env_.fastForwardBySeconds(seconds); }

  // Declared first so that the loop exists before environment_ and outlives it; members are
  // destroyed in reverse order.
  hbtest::TestEnvironment env_;
  std::shared_ptr<FakePacketEnvironment> environment_ = std::make_shared<FakePacketEnvironment>();
};

TEST_F(AckTimerTest, FiresOnceAfterTenSeconds) {
  auto request = std::make_shared<PSHLoginRequest>(environment_);
  request->startAckTimeoutTimer();
  EXPECT_TRUE(request->isAckTimeoutTimerRunning());
  // The two steps bracket the deadline, 9.9 s and 10.1 s, so a timer firing noticeably early or
  // late fails.
  runFor(9.9);
  EXPECT_TRUE(environment_->timedOut.empty());
  runFor(0.2);
  ASSERT_EQ(environment_->timedOut.size(), 1u);
  EXPECT_EQ(environment_->timedOut[0], request);
  EXPECT_FALSE(request->isAckTimeoutTimerRunning());
  // Long enough for three more periods: a repeating timer would add entries.
  runFor(30);
  EXPECT_EQ(environment_->timedOut.size(), 1u);
}

TEST_F(AckTimerTest, StoppedOrReplacedTimerDoesNotReport) {
  auto stopped = std::make_shared<PSHLoginRequest>(environment_);
  stopped->startAckTimeoutTimer();
  runFor(5);
  // Stopped at 5 s, its deadline would have been at 10 s. That moment falls inside the steps
  // below, so the emptiness check there covers this request too.
  stopped->stopAckTimeoutTimer();
  EXPECT_FALSE(stopped->isAckTimeoutTimerRunning());

  auto restarted = std::make_shared<PSHRegistrationRequest>(environment_);
  restarted->startAckTimeoutTimer();
  runFor(6);
  restarted->startAckTimeoutTimer();  // replaces the first: counts from now
  runFor(6);
  EXPECT_TRUE(environment_->timedOut.empty()) << "12 s after the first start, 6 s after the second";
  // The clock goes from 17 s to 22 s, past the second start's deadline at 21 s. The single entry
  // proves that the replaced timer, due at 15 s, is gone.
  runFor(5);
  ASSERT_EQ(environment_->timedOut.size(), 1u);
  EXPECT_EQ(environment_->timedOut[0], restarted);
}

TEST_F(AckTimerTest, RequestGoneBeforeItsTimerFiresReportsNothing) {
  auto request = std::make_shared<PSHHeartbeatRequest>(environment_);
  request->startAckTimeoutTimer();
  // Releases the last owner while the timer is pending. The timer must not keep the request alive,
  // or the timeout would be recorded at 10 s.
  request.reset();
  runFor(11);
  EXPECT_TRUE(environment_->timedOut.empty());
}

}  // namespace
