/*
 * Checks the push client's data helpers one group at a time: the current time, local date strings,
 * MD5, Base64, JSON, gzip and socket addresses. Each test stands alone and compares a helper's
 * result with fixed expected values. Compressed output is instead fed to zlib's own inflater and
 * compared with the input, so a test does not depend on the exact compressed bytes. Optional
 * results carry the failure cases: input that a helper refuses must come back as nullopt.
 */
#include <netinet/in.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/clock/random.h"
#include "pushclient/utilities/PSHDataUtilities.h"
#include "support/test_environment.h"
#include "time_zone_override.h"

namespace {

using plat::Data;
using ::testing::Optional;

Data bytesOf(std::string_view text) { return Data(text.begin(), text.end()); }

// Inflates gzip data with zlib's own reader.
std::optional<Data> gunzip(const Data& compressed) {
  z_stream stream{};
  // 31 is the 15-bit maximum window plus 16, which makes zlib accept only a gzip header and
  // trailer; a bare zlib or raw deflate stream fails here.
  if (inflateInit2(&stream, 31) != Z_OK) return std::nullopt;
  // Everything is inflated in one call, so input that expands beyond this 1 MiB never reaches
  // Z_STREAM_END and yields nullopt.
  Data output(1 << 20);
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = output.data();
  stream.avail_out = static_cast<uInt>(output.size());
  const int status = inflate(&stream, Z_FINISH);
  output.resize(stream.total_out);
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return output;
}

TEST(PSHDataUtilitiesTest, CurrentTimeHasMicrosecondResolution) {
  // PSHCurrentTime takes no clock, so the test has the environment share its own, which lets
  // advance() below move the result.
  hbtest::TestEnvironment env({.startSecondsSince1970 = 1600000000.1234567, .sharedClock = true});
  EXPECT_DOUBLE_EQ(PSHCurrentTime(), 1600000000.123456);
  env.clock()->advance(std::chrono::microseconds(1));
  EXPECT_DOUBLE_EQ(PSHCurrentTime(), 1600000000.123457);
}

TEST(PSHDataUtilitiesTest, DateAndTimeInTheLocalTimeZone) {
  {
    pshtest::TimeZoneOverride zone("UTC0");
    // The .9 is dropped, not rounded up to 12:26:41.
    EXPECT_EQ(PSHDateAndTimeStrings(1600000000.9), std::make_pair(std::string("2020-09-13"), std::string("12:26:40")));
  }
  {
    // POSIX zone strings count westward, so "CST-8" is eight hours ahead of UTC and 12:26:40
    // becomes 20:26:40.
    pshtest::TimeZoneOverride zone("CST-8");
    EXPECT_EQ(PSHDateAndTimeStrings(1600000000), std::make_pair(std::string("2020-09-13"), std::string("20:26:40")));
    EXPECT_EQ(PSHDateAndTimeStrings(1599955200), std::make_pair(std::string("2020-09-13"), std::string("08:00:00")));
  }
}

TEST(PSHDataUtilitiesTest, MD5Digests) {
  // A missing string hashes like an empty one, giving the MD5 of zero bytes.
  EXPECT_EQ(PSHMD5HexOfString(std::nullopt), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(PSHMD5HexOfString(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(PSHMD5HexOfString("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(PSHMD5HexOfData(bytesOf("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(PSHMD5HexOfData(Data{}), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(PSHDataUtilitiesTest, Base64Padding) {
  const std::pair<Data, std::string> table[] = {
      {Data{}, ""},
      {Data{0xFF}, "/w=="},
      {Data{0xFF, 0xEE}, "/+4="},
      {bytesOf("abc"), "YWJj"},
      {bytesOf("any carnal pleasure."), "YW55IGNhcm5hbCBwbGVhc3VyZS4="},
  };
  for (const auto& [data, text] : table) EXPECT_EQ(PSHBase64Encode(data), text);
  // 100 bytes encode to 136 characters, longer than the 64 or 76 at which many encoders wrap.
  EXPECT_EQ(PSHBase64Encode(Data(100, 0)).find('\n'), std::string::npos) << "no line breaks";
}

TEST(PSHDataUtilitiesTest, JSONBothWays) {
  EXPECT_THAT(PSHJSONObjectFromData(bytesOf(R"({"a":[1,"x"]})")),
              Optional(plat::Value::dictionary({{"a", plat::Value::array({1, "x"})}})));
  EXPECT_EQ(PSHJSONObjectFromData(std::nullopt), std::nullopt);
  EXPECT_EQ(PSHJSONObjectFromData(bytesOf("{\"a\":")), std::nullopt);
  EXPECT_EQ(PSHJSONObjectFromData(bytesOf("12")), std::nullopt) << "only arrays and objects";

  EXPECT_THAT(PSHJSONDataFromObject(plat::Value::dictionary({{"k", "v"}, {"n", 1}})),
              Optional(bytesOf(R"({"k":"v","n":1})")));
  EXPECT_EQ(PSHJSONDataFromObject(plat::Value("text")), std::nullopt);
  // Raw bytes have no JSON form, so one such value makes the whole conversion fail.
  EXPECT_EQ(PSHJSONDataFromObject(plat::Value::dictionary({{"d", Data{1}}})), std::nullopt);
}

TEST(PSHDataUtilitiesTest, GzipWrapsDeflateInAGzipStream) {
  EXPECT_THAT(PSHGzipData(Data{}), Optional(Data{})) << "empty data comes back unchanged";

  const Data text = bytesOf(std::string(5000, 'a') + "report");
  std::optional<Data> compressed = PSHGzipData(text);
  ASSERT_TRUE(compressed.has_value());
  // Guards the two index reads of the gzip magic number below.
  ASSERT_GE(compressed->size(), 2u);
  EXPECT_EQ((*compressed)[0], 0x1f);
  EXPECT_EQ((*compressed)[1], 0x8b);
  EXPECT_LT(compressed->size(), text.size());
  EXPECT_THAT(gunzip(*compressed), Optional(text));

  // Incompressible data larger than one 16 KiB output step survives whole.
  plat::Random random(7);
  // The fixed seed repeats the same noise on every run, and 100000 bytes need at least seven 16
  // KiB steps.
  Data noise(100000);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random.next());
  std::optional<Data> packed = PSHGzipData(noise);
  ASSERT_TRUE(packed.has_value());
  EXPECT_THAT(gunzip(*packed), Optional(noise));
}

TEST(PSHDataUtilitiesTest, AddressDataForHost) {
  struct AddressCase {
    std::optional<std::string_view> host;
    uint16_t port;
    std::optional<std::array<uint8_t, 4>> address;
  };
  // A row without an address expects no data. Shortened, hexadecimal and out-of-range forms must
  // fail, although inet_aton would take "1.2.3" and "0x7f.0.0.1".
  const AddressCase table[] = {
      {"localhost", 80, std::array<uint8_t, 4>{127, 0, 0, 1}},
      {"loopback", 3000, std::array<uint8_t, 4>{127, 0, 0, 1}},
      {"192.168.1.20", 19000, std::array<uint8_t, 4>{192, 168, 1, 20}},
      {"255.255.255.255", 1, std::array<uint8_t, 4>{255, 255, 255, 255}},
      {std::nullopt, 80, std::nullopt},
      {"", 80, std::nullopt},
      {"push.example.invalid", 80, std::nullopt},
      {"1.2.3", 80, std::nullopt},
      {"256.1.1.1", 80, std::nullopt},
      {"1.2.3.4x", 80, std::nullopt},
      {"0x7f.0.0.1", 80, std::nullopt},
  };
  for (const AddressCase& row : table) {
    SCOPED_TRACE(std::string(row.host.value_or("(none)")));
    std::optional<Data> data = PSHAddressDataForHost(row.host, row.port);
    ASSERT_EQ(data.has_value(), row.address.has_value());
    if (!data) continue;
    ASSERT_EQ(data->size(), 16u);
    sockaddr_in address{};
    // Copied out because a byte buffer need not be aligned for sockaddr_in.
    std::memcpy(&address, data->data(), sizeof address);
    EXPECT_EQ(address.sin_family, AF_INET);
    // Port 19000 is 0x4A38, so byte 2 holds 0x4A and byte 3 holds 0x38.
    EXPECT_EQ((*data)[2], row.port >> 8) << "the port in network byte order";
    EXPECT_EQ((*data)[3], row.port & 0xFF);
    EXPECT_EQ(std::memcmp(data->data() + 4, row.address->data(), 4), 0);
    // The last eight of the 16 bytes are the structure's padding and must be zero.
    EXPECT_EQ(std::count(data->begin() + 8, data->end(), 0), 8);
  }
}

}  // namespace
