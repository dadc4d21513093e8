#include "analytics/thrift/VVTMemoryBuffer.h"

#include <gtest/gtest.h>

#include "analytics/thrift/VVTException.h"
#include "analytics/thrift/thrift_test_support.h"

namespace {

using vvttest::hex;

plat::Data countingBytes(size_t count) {
  plat::Data bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  return bytes;
}

TEST(VVTMemoryBufferTest, WritesAppendAndReadsStartAtTheFront) {
  VVTMemoryBuffer buffer;
  const plat::Data first = hex("01 02 03"), second = hex("AA BB CC DD");
  buffer.write(first.data(), 1, 2);  // from the offset on
  buffer.write(second.data(), 0, second.size());
  buffer.flush();
  EXPECT_EQ(buffer.getBuffer(), hex("02 03 AA BB CC DD"));

  uint8_t area[8] = {};
  EXPECT_EQ(buffer.readAll(area, 2, 3), 3u);
  EXPECT_EQ(area[2], 0x02);
  EXPECT_EQ(area[4], 0xAA);
  EXPECT_EQ(buffer.bytesRemaining(), 3u);
  EXPECT_EQ(buffer.getBuffer().size(), 6u) << "fewer than 4096 bytes read: nothing dropped yet";
}

TEST(VVTMemoryBufferTest, HoldsACopyOfItsData) {
  plat::Data source = hex("01 02");
  VVTMemoryBuffer buffer(source);
  source[0] = 0xFF;
  EXPECT_EQ(buffer.getBuffer(), hex("01 02"));
}

TEST(VVTMemoryBufferTest, AFailedReadCopiesNothingAndKeepsThePosition) {
  VVTMemoryBuffer buffer(hex("01 02 03"));
  uint8_t area[4] = {9, 9, 9, 9};
  try {
    buffer.readAll(area, 0, 4);
    FAIL();
  } catch (const VVTTransportException& e) {
    EXPECT_EQ(e.reason(), "Not enough bytes remain in buffer");
  }
  EXPECT_EQ(area[0], 9);
  EXPECT_EQ(buffer.readAll(area, 0, 3), 3u);
  EXPECT_EQ(area[2], 0x03);
}

TEST(VVTMemoryBufferTest, DropsTheConsumedBytesOnce4096HaveBeenRead) {
  const plat::Data all = countingBytes(10000);
  VVTMemoryBuffer buffer(all);
  std::vector<uint8_t> area(5000);

  buffer.readAll(area.data(), 0, 4095);
  EXPECT_EQ(buffer.getBuffer().size(), 10000u);

  buffer.readAll(area.data(), 0, 10);  // position 4105: compacted here
  EXPECT_EQ(buffer.getBuffer(), plat::Data(all.begin() + 4105, all.end()));

  buffer.readAll(area.data(), 0, 100);  // below the threshold again
  EXPECT_EQ(buffer.getBuffer(), plat::Data(all.begin() + 4105, all.end()));

  const plat::Data tail = hex("EE FF");
  buffer.write(tail.data(), 0, tail.size());
  buffer.readAll(area.data(), 0, 4000);  // compacted again at 8205
  plat::Data expected(all.begin() + 8205, all.end());
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(buffer.getBuffer(), expected);

  // Reading on still yields the bytes in order across compactions.
  buffer.readAll(area.data(), 0, 1795);
  EXPECT_EQ(area[1794], all[9999]);
  buffer.readAll(area.data(), 0, 2);
  EXPECT_EQ(area[0], 0xEE);
  EXPECT_EQ(buffer.bytesRemaining(), 0u);
}

TEST(VVTMemoryBufferTest, GrowingKeepsEveryByteWrittenInSmallAndLargeSteps) {
  VVTMemoryBuffer buffer;
  plat::Data expected;
  // Steps of 1 to 13 bytes pass the first room and several growths; then one
  // write far larger than the room at hand.
  for (size_t i = 0; expected.size() < 70000; ++i) {
    const plat::Data step = countingBytes(1 + i % 13);
    buffer.write(step.data(), 0, step.size());
    expected.insert(expected.end(), step.begin(), step.end());
  }
  const plat::Data large = countingBytes(300000);
  buffer.write(large.data(), 0, large.size());
  expected.insert(expected.end(), large.begin(), large.end());
  EXPECT_EQ(buffer.getBuffer(), expected);
  EXPECT_EQ(buffer.bytesRemaining(), expected.size());
}

TEST(VVTMemoryBufferTest, AWriteAfterReadsReusesTheDroppedRoomAndKeepsTheOrder) {
  const plat::Data all = countingBytes(10000);
  VVTMemoryBuffer buffer(all);
  std::vector<uint8_t> area(9000);
  buffer.readAll(area.data(), 0, 9000);  // 9000 dropped, 1000 kept
  const plat::Data tail = countingBytes(500);
  buffer.write(tail.data(), 0, tail.size());  // fits in the dropped room
  plat::Data expected(all.begin() + 9000, all.end());
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(buffer.getBuffer(), expected);

  buffer.readAll(area.data(), 0, 1200);
  EXPECT_EQ(plat::Data(area.begin(), area.begin() + 1200), plat::Data(expected.begin(), expected.begin() + 1200));
  EXPECT_EQ(buffer.bytesRemaining(), 300u);
}

TEST(VVTMemoryBufferTest, BorrowedBytesAreConsumedLikeReadOnes) {
  VVTMemoryBuffer buffer(hex("01 02 03"));
  const uint8_t* bytes = buffer.borrow(2);
  EXPECT_EQ(bytes[0], 0x01);
  EXPECT_EQ(bytes[1], 0x02);
  EXPECT_EQ(buffer.bytesRemaining(), 1u);
  EXPECT_THROW(buffer.borrow(2), VVTTransportException);
  EXPECT_EQ(buffer.bytesRemaining(), 1u) << "a failed borrow consumes nothing";
  EXPECT_EQ(*buffer.borrow(1), 0x03);

  VVTMemoryBuffer empty(plat::Data{});
  EXPECT_NE(empty.borrow(0), nullptr);
  const plat::Data byte = hex("7F");
  empty.write(byte.data(), 0, 1);
  EXPECT_EQ(empty.getBuffer(), byte) << "a buffer made from no bytes still takes writes";
}

}  // namespace
