// Records take a direct path over the binary protocol and a memory buffer,
// and the general one over any other protocol or transport: both must give
// the same bytes and read the same records.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "analytics/thrift/VVTBinaryProtocol.h"
#include "analytics/thrift/VVTException.h"
#include "analytics/thrift/VVTMemoryBuffer.h"
#include "analytics/thrift/VVTUALogEntry.h"
#include "analytics/thrift/log_entry_fixture.h"
#include "analytics/thrift/thrift_test_support.h"

namespace {

using vvttest::archiveOf;
using vvttest::ascii;
using vvttest::concat;
using vvttest::hex;

// A transport that is not a memory buffer, so the protocol calls it for every value.
class PlainTransport : public VVTTransport {
 public:
  PlainTransport() = default;
  explicit PlainTransport(const plat::Data& data) : buffer_(data) {}
  size_t readAll(uint8_t* buffer, size_t offset, size_t length) override {
    return buffer_.readAll(buffer, offset, length);
  }
  void write(const uint8_t* buffer, size_t offset, size_t length) override { buffer_.write(buffer, offset, length); }
  void flush() override {}
  uint64_t bytesRemaining() const override { return buffer_.bytesRemaining(); }
  plat::Data bytes() const { return buffer_.getBuffer(); }

 private:
  VVTMemoryBuffer buffer_;
};

// A protocol of another class, so records take their general path; it hands
// every call to a binary protocol.
class ForwardingProtocol : public VVTProtocol {
 public:
  explicit ForwardingProtocol(std::shared_ptr<VVTTransport> transport) : inner_(std::move(transport)) {}
  std::shared_ptr<VVTTransport> transport() const override { return inner_.transport(); }
  void readMessageBeginReturningName(std::optional<std::string>* n, int32_t* t, int32_t* s) override {
    inner_.readMessageBeginReturningName(n, t, s);
  }
  void readMessageEnd() override { inner_.readMessageEnd(); }
  void readStructBeginReturningName(std::optional<std::string>* n) override { inner_.readStructBeginReturningName(n); }
  void readStructEnd() override { inner_.readStructEnd(); }
  void readFieldBeginReturningName(std::optional<std::string>* n, int32_t* t, int32_t* id) override {
    inner_.readFieldBeginReturningName(n, t, id);
  }
  void readFieldEnd() override { inner_.readFieldEnd(); }
  std::optional<std::string> readString() override { return inner_.readString(); }
  bool readBool() override { return inner_.readBool(); }
  uint8_t readByte() override { return inner_.readByte(); }
  int16_t readI16() override { return inner_.readI16(); }
  int32_t readI32() override { return inner_.readI32(); }
  int64_t readI64() override { return inner_.readI64(); }
  double readDouble() override { return inner_.readDouble(); }
  plat::Data readBinary() override { return inner_.readBinary(); }
  void readMapBeginReturningKeyType(int32_t* k, int32_t* v, int32_t* s) override {
    inner_.readMapBeginReturningKeyType(k, v, s);
  }
  void readMapEnd() override { inner_.readMapEnd(); }
  void readSetBeginReturningElementType(int32_t* e, int32_t* s) override {
    inner_.readSetBeginReturningElementType(e, s);
  }
  void readSetEnd() override { inner_.readSetEnd(); }
  void readListBeginReturningElementType(int32_t* e, int32_t* s) override {
    inner_.readListBeginReturningElementType(e, s);
  }
  void readListEnd() override { inner_.readListEnd(); }
  void writeMessageBeginWithName(std::string_view n, int32_t t, int32_t s) override {
    inner_.writeMessageBeginWithName(n, t, s);
  }
  void writeMessageEnd() override { inner_.writeMessageEnd(); }
  void writeStructBeginWithName(const char* n) override { inner_.writeStructBeginWithName(n); }
  void writeStructEnd() override { inner_.writeStructEnd(); }
  void writeFieldBeginWithName(const char* n, int32_t t, int32_t id) override {
    inner_.writeFieldBeginWithName(n, t, id);
  }
  void writeI32(int32_t v) override { inner_.writeI32(v); }
  void writeI64(int64_t v) override { inner_.writeI64(v); }
  void writeI16(int16_t v) override { inner_.writeI16(v); }
  void writeByte(uint8_t v) override { inner_.writeByte(v); }
  void writeString(std::string_view v) override { inner_.writeString(v); }
  void writeDouble(double v) override { inner_.writeDouble(v); }
  void writeBool(bool v) override { inner_.writeBool(v); }
  void writeBinary(const plat::Data& v) override { inner_.writeBinary(v); }
  void writeFieldStop() override { inner_.writeFieldStop(); }
  void writeFieldEnd() override { inner_.writeFieldEnd(); }
  void writeMapBeginWithKeyType(int32_t k, int32_t v, int32_t s) override { inner_.writeMapBeginWithKeyType(k, v, s); }
  void writeMapEnd() override { inner_.writeMapEnd(); }
  void writeSetBeginWithElementType(int32_t e, int32_t s) override { inner_.writeSetBeginWithElementType(e, s); }
  void writeSetEnd() override { inner_.writeSetEnd(); }
  void writeListBeginWithElementType(int32_t e, int32_t s) override { inner_.writeListBeginWithElementType(e, s); }
  void writeListEnd() override { inner_.writeListEnd(); }

 private:
  VVTBinaryProtocol inner_;
};

// 130 events: their list is made in more than two blocks of records.
constexpr int kEvents = 130;

TEST(VVTProtocolPathsTest, EveryPathWritesAndReadsTheSameLogEntry) {
  const auto entry = vvttest::completeLogEntry(kEvents);
  const plat::Data bytes = vvttest::writeRecord(*entry);  // binary protocol over a memory buffer

  auto plain = std::make_shared<PlainTransport>();
  VVTBinaryProtocol overPlain(plain);
  entry->write(overPlain);
  EXPECT_EQ(plain->bytes(), bytes) << "binary protocol over another transport";

  auto forwarded = std::make_shared<VVTMemoryBuffer>();
  ForwardingProtocol forwarding(forwarded);
  entry->write(forwarding);
  EXPECT_EQ(forwarded->getBuffer(), bytes) << "another protocol";

  // The binary protocol seen as the general interface still finds its path.
  auto general = std::make_shared<VVTMemoryBuffer>();
  VVTBinaryProtocol binary(general);
  entry->write(static_cast<VVTProtocol&>(binary));
  EXPECT_EQ(general->getBuffer(), bytes);

  const plat::Value archive = archiveOf(*entry);
  EXPECT_EQ(archiveOf(*vvttest::readRecord<VVTUALogEntry>(bytes)), archive);
  VVTBinaryProtocol fromPlain(std::make_shared<PlainTransport>(bytes));
  VVTUALogEntry readFromPlain;
  readFromPlain.read(fromPlain);
  EXPECT_EQ(archiveOf(readFromPlain), archive);
  ForwardingProtocol fromForwarding(std::make_shared<VVTMemoryBuffer>(bytes));
  VVTUALogEntry readFromForwarding;
  readFromForwarding.read(fromForwarding);
  EXPECT_EQ(archiveOf(readFromForwarding), archive);
}

// Records of a list share blocks of memory; each must stay whole for as long
// as anyone holds it (the sanitizers watch).
TEST(VVTProtocolPathsTest, ARecordReadFromAListOutlivesItsListAndEntry) {
  std::shared_ptr<VVTEvent> last;
  std::shared_ptr<VVTPropertyValue> property;
  {
    auto entry = vvttest::readRecord<VVTUALogEntry>(vvttest::writeRecord(*vvttest::completeLogEntry(kEvents)));
    const auto& events = *(*entry->instant_msgs())[0]->events();
    ASSERT_EQ(events.size(), static_cast<size_t>(kEvents));
    last = events.back();
    property = events[64]->properties()->at("screen");
  }
  EXPECT_EQ(last->ts(), 1700000000000LL + (kEvents - 1) * 1000LL);
  EXPECT_EQ(last->properties()->at("count")->long_value(), kEvents - 1);
  EXPECT_EQ(property->string_value(), "checkout-" + std::to_string(64 % 7));
}

TEST(VVTProtocolPathsTest, MapKeysOutOfOrderStillReadIntoTheirPlaces) {
  // "b" comes before "a" on the wire; a writer of maps like ours never does that.
  const plat::Data bytes =
      concat({hex("0D 00 02 0B 0C 00 00 00 03"), hex("00 00 00 01"), ascii("b"), hex("0A 00 02 00 00 00 00 00 00 00 02 00"),
              hex("00 00 00 01"), ascii("a"), hex("0A 00 02 00 00 00 00 00 00 00 01 00"), hex("00 00 00 01"),
              ascii("c"), hex("0A 00 02 00 00 00 00 00 00 00 03 00"), hex("00")});
  auto event = vvttest::readRecord<VVTEvent>(bytes);
  ASSERT_TRUE(event->properties().has_value());
  ASSERT_EQ(event->properties()->size(), 3u);
  int64_t expected = 1;
  for (const auto& [key, value] : *event->properties()) {
    SCOPED_TRACE(key);
    EXPECT_EQ(value->long_value(), expected++);
  }
}

// Strings are checked a word of eight bytes at a time: a NUL (which ends the
// text) or a byte that is not ASCII must count wherever it falls.
TEST(VVTProtocolPathsTest, StringsEndAtTheirFirstNulAndMustBeUtf8WhereverTheBytesFall) {
  for (size_t length = 1; length <= 18; ++length) {
    for (size_t at = 0; at < length; ++at) {
      SCOPED_TRACE(testing::Message() << "length " << length << ", at " << at);
      const std::string plain(length, 'a');
      std::string withNul = plain, withAcute = plain, withBadByte = plain, badAfterNul = plain;
      withNul[at] = '\0';
      withAcute.replace(at, 1, "\xC3\xA9");
      withBadByte[at] = '\xFF';
      badAfterNul[at] = '\0';
      badAfterNul += '\xFF';
      const struct {
        std::string bytes;
        std::optional<std::string> text;
      } cases[] = {
          {plain, plain},
          {withNul, plain.substr(0, at)},
          {withAcute, withAcute},
          {withBadByte, std::nullopt},
          {badAfterNul, plain.substr(0, at)},  // what follows the NUL is not text and not checked
      };
      for (const auto& c : cases) {
        const plat::Data wire = concat({hex("00 00 00 00"), ascii(c.bytes)});
        plat::Data sized = wire;
        sized[3] = static_cast<uint8_t>(c.bytes.size());
        vvttest::Reader memory(sized);
        EXPECT_EQ(memory.protocol.readString(), c.text);
        VVTBinaryProtocol overPlain(std::make_shared<PlainTransport>(sized));
        EXPECT_EQ(overPlain.readString(), c.text);
        std::optional<std::string> into = "earlier text";
        vvttest::Reader again(sized);
        again.protocol.readStringInto(into);
        EXPECT_EQ(into, c.text);
      }
    }
  }
}

TEST(VVTProtocolPathsTest, AStringReadThatRaisesLeavesTheTargetAlone) {
  std::optional<std::string> into = "kept";
  vvttest::Reader truncated(concat({hex("00 00 00 05"), ascii("abc")}));
  EXPECT_THROW(truncated.protocol.readStringInto(into), VVTTransportException);
  vvttest::Reader negative(hex("FF FF FF FF"));
  EXPECT_THROW(negative.protocol.readStringInto(into), VVTProtocolException);
  EXPECT_EQ(into, "kept");
}

}  // namespace
