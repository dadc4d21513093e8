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

}  // namespace
