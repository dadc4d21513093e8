/*
 * Checks how the push client handles server addresses, from the bytes it sends to the host and
 * port it ends up with. PSHSisRequest lays out a fixed 128-byte description of the device,
 * PSHSisResponse takes address texts out of a JSON reply, and PSHAddress turns such texts, stored
 * dictionaries or whole URLs into a host and a port. Most tests walk a table of inputs, with the
 * row named in the trace. Bad input is expected to give an absent value or a default.
 */
#include "pushclient/model/PSHAddress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/device/device_profile.h"
#include "platform/foundation/clock/random.h"
#include "platform/foundation/text/text.h"
#include "pushclient/model/PSHServerEndpoints.h"
#include "pushclient/network/PSHSisRequest.h"
#include "pushclient/utilities/PSHDeviceUtilities.h"
#include "support/device_fixture.h"

namespace {

struct Expected {
  std::string host;
  uint16_t port;
};

TEST(PSHAddressTest, TextForm) {
  struct Case {
    const char* text;
    std::optional<Expected> expected;
  };
  // A missing, zero, unreadable or out-of-range port falls back to 80; 70000 must not be cut to 16
  // bits, which would give 4464. Text after a second colon is ignored. An empty host, by contrast,
  // makes the whole text unusable.
  const Case table[] = {
      {"10.0.0.1:7000", Expected{"10.0.0.1", 7000}},
      {"push.example:81", Expected{"push.example", 81}},
      {"host", Expected{"host", 80}},
      {"host:", Expected{"host", 80}},
      {"host:0", Expected{"host", 80}},
      {"host:abc", Expected{"host", 80}},
      {"host:8080:extra", Expected{"host", 8080}},
      {"host:70000", Expected{"host", 80}},
      {"host:-5", Expected{"host", 80}},
      {"", std::nullopt},
      {":7000", std::nullopt},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.text);
    const std::optional<PSHAddress> address = PSHAddress::addressWithString(row.text);
    ASSERT_EQ(address.has_value(), row.expected.has_value());
    if (!address) continue;
    EXPECT_EQ(address->host(), row.expected->host);
    EXPECT_EQ(address->port(), row.expected->port);
    EXPECT_FALSE(address->httpWrapAddress());
  }
}

TEST(PSHAddressTest, DictionaryFormRoundTrips) {
  const PSHAddress address("10.0.0.1", 7000);
  const plat::Value dictionary = address.infoDictionary();
  // The keys are spelled out, so a changed key name fails here; the round trip alone would still
  // succeed.
  EXPECT_EQ(dictionary, plat::Value::dictionary({{"kPSHAddressHostKey", "10.0.0.1"}, {"kPSHAddressPortKey", 7000}}));
  EXPECT_EQ(PSHAddress::addressWithDictionary(dictionary), address);
  // Only the host is required: a dictionary without a port gives 80, one with an empty host gives
  // no address.
  EXPECT_EQ(PSHAddress::addressWithDictionary(plat::Value::dictionary({{"kPSHAddressHostKey", "h"}}))->port(), 80);
  EXPECT_FALSE(PSHAddress::addressWithDictionary(plat::Value::dictionary({{"kPSHAddressHostKey", ""}})));
  EXPECT_FALSE(PSHAddress::addressWithDictionary(plat::Value("10.0.0.1:7000")));
}

TEST(PSHAddressTest, HttpAddressTakesThePathOfTheDefaultUrl) {
  struct Case {
    const char* text;
    const char* resource;
    const char* expected;
  };
  // Host and port come from the text, the path from the URL: "E" names no port, so it gets 80 and
  // not the URL's 9000. The port is written out even when it is 80, a trailing slash is kept, and
  // a URL without a path adds nothing.
  const Case table[] = {
      {"C:8080", "http://report.example.invalid/v2/report", "http://C:8080/v2/report"},
      {"D:81", "http://user.example.invalid/v1/user/", "http://D:81/v1/user/"},
      {"E", "http://user.example.invalid:9000/v1/user/", "http://E:80/v1/user/"},
      {"F:82", "http://no-path.example.invalid", "http://F:82"},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.text);
    const auto address = PSHAddress::addressWithString(row.text, row.resource);
    ASSERT_TRUE(address);
    EXPECT_EQ(address->httpWrapAddress(), std::optional<std::string>(row.expected));
  }
  EXPECT_FALSE(PSHAddress::addressWithString("", "http://x/y"));
}

// A stored report URL yields the URL's own host and port, not the text
// before its first ":" (which would be the scheme).
TEST(PSHAddressTest, StoredUrlsAreParsedAsUrls) {
  struct Case {
    const char* url;
    std::optional<Expected> expected;
  };
  // The default port follows the scheme, 80 for http and 443 for https, and a port of 0 counts as
  // none. A path alone has no host and is refused.
  const Case table[] = {
      {"http://C:8080/v2/report", Expected{"C", 8080}},
      {"http://10.0.0.3/v2/report", Expected{"10.0.0.3", 80}},
      {"https://secure.example.invalid/v1/user/", Expected{"secure.example.invalid", 443}},
      {"http://h:0/x", Expected{"h", 80}},
      {"not a url", std::nullopt},
      {"/v2/report", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.url);
    const auto address = PSHAddress::addressWithURL(row.url);
    ASSERT_EQ(address.has_value(), row.expected.has_value());
    if (!address) continue;
    EXPECT_EQ(address->host(), row.expected->host);
    EXPECT_EQ(address->port(), row.expected->port);
    EXPECT_EQ(address->httpWrapAddress(), std::optional<std::string>(row.url));
  }
}

std::string textAt(const plat::Data& bytes, size_t offset, size_t length) {
  return std::string(bytes.begin() + offset, bytes.begin() + offset + length);
}

TEST(PSHSisRequestTest, LayoutOfTheRequest) {
  const plat::Data bytes = PSHSisRequest(4, 0x1234, "-1", "0123456789abcdef01234567").data();
  ASSERT_EQ(bytes.size(), 128u);
  // 0x80 followed by 0x00 is 128, the size of the whole request.
  EXPECT_EQ(bytes[0], 0x80);
  EXPECT_EQ(bytes[1], 0x00) << "the length is little-endian";
  EXPECT_EQ(bytes[2], 'U');
  EXPECT_EQ(bytes[3], 'E');
  EXPECT_EQ(textAt(bytes, 4, 2), "-1") << "the carrier name overwrites bytes 4 and 5";
  EXPECT_EQ(bytes[6], 0x34) << "the uid's low byte is kept after a short name";
  EXPECT_EQ(textAt(bytes, 42, 24), "0123456789abcdef01234567");
  EXPECT_EQ(textAt(bytes, 92, 5), "1.8.2");
  // These bytes lie at the edges of the fields: the carrier name has room from 4 to 41, the app
  // key from 42 to 91, and the version starts at 92. What a value does not fill stays zero, such
  // as byte 66 after the 24-character key.
  for (size_t i : {7u, 41u, 66u, 91u, 97u, 127u}) EXPECT_EQ(bytes[i], 0) << i;

  const plat::Data longName = PSHSisRequest(3, 0x1234, "中国移动", "k").data();
  EXPECT_EQ(textAt(longName, 4, 12), "中国移动");
  EXPECT_EQ(longName[5], static_cast<uint8_t>("中国移动"[1])) << "a long name overwrites the network type";
}

// Over-long carrier names and app keys are cut to their fields: the request
// stays 128 bytes and the fields after them keep their places.
TEST(PSHSisRequestTest, LongFieldsAreClampedToTheirRoom) {
  struct Case {
    const char* name;
    std::string carrier;
    std::string appkey;
  };
  const Case table[] = {
      {"ASCII carrier name of 200 bytes", std::string(200, 'c'), "key"},
      {"carrier name of 300 multi-byte characters",
       [] {
         std::string text;
         for (int i = 0; i < 100; ++i) text += "移";
         return text;
       }(),
       "key"},
      {"app key of 500 characters", "-1", std::string(500, 'k')},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    const plat::Data bytes = PSHSisRequest(4, 1, row.carrier, row.appkey).data();
    ASSERT_EQ(bytes.size(), 128u);
    EXPECT_EQ(textAt(bytes, 92, 5), "1.8.2");
    const std::string carrier = plat::text::truncateToUtf8Bytes(row.carrier, 38);
    // A cut at a character boundary may lose up to two bytes here: 38 bytes hold twelve three-byte
    // characters, 36 bytes in all. A shorter name such as "-1" must be kept whole.
    EXPECT_GE(carrier.size(), std::min<size_t>(row.carrier.size(), 36u));
    EXPECT_EQ(textAt(bytes, 4, carrier.size()), carrier) << "cut at a character boundary";
    const std::string keyField = textAt(bytes, 42, 50);
    // A short key ends at the first zero byte. With 500 characters the field holds no zero, find
    // returns npos, and substr then takes all 50 bytes.
    EXPECT_EQ(keyField.substr(0, keyField.find('\0')), row.appkey.substr(0, 50));
    for (size_t i = 97; i < 128; ++i) EXPECT_EQ(bytes[i], 0) << i;
  }
}

TEST(PSHSisRequestTest, TheCurrentRequestDescribesThisDevice) {
  hbtest::TempDevice device;
  struct Case {
    const char* name;
    std::optional<plat::CarrierInfo> carrier;
    int32_t status;
    uint8_t networkType;
    std::string carrierName;
  };
  // The first two rows share a carrier, so the status alone turns 4 into 2. Cellular without a SIM
  // gives 0, like no network, and the missing carrier's name becomes "-1".
  const Case table[] = {
      {"Wi-Fi", plat::CarrierInfo{"中国联通", "460", "01", "cn"}, PSHNetworkStatusReachableViaWiFi, 4, "中国联通"},
      {"cellular", plat::CarrierInfo{"中国联通", "460", "01", "cn"}, PSHNetworkStatusReachableViaWWAN, 2, "中国联通"},
      {"no network", plat::CarrierInfo{"Other", "1", "2", "x"}, PSHNetworkStatusNotReachable, 0, "Other"},
      {"no SIM on cellular", std::nullopt, PSHNetworkStatusReachableViaWWAN, 0, "-1"},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(plat::DeviceProfile::update([&](plat::DeviceProfile& profile) { profile.carrier = row.carrier; }));
    const PSHSisRequest request = PSHSisRequest::currentRequest(7, "key", row.status);
    EXPECT_EQ(request.networkType(), row.networkType);
    EXPECT_EQ(request.carrierName(), row.carrierName);
  }
}

TEST(PSHSisResponseTest, ReadsOnlyWellFormedReplies) {
  struct Case {
    const char* name;
    std::optional<std::string> reply;
    std::optional<std::vector<std::string>> ips;
    std::optional<std::string> user;
  };
  using Ips = std::vector<std::string>;
  // The two fields are judged apart: an unusable ips still leaves the user "D:81". One element
  // that is not text discards the whole list, so "A:1" and "C:3" are not kept. An empty user
  // counts as absent.
  const Case table[] = {
      {"full reply", R"({"ips":["A:7000","B:7001","C:8080"],"user":"D:81"})", Ips{"A:7000", "B:7001", "C:8080"},
       "D:81"},
      {"no data", std::nullopt, std::nullopt, std::nullopt},
      {"not JSON", "\xff\xfe garbage", std::nullopt, std::nullopt},
      {"an array", R"(["A:1","B:2","C:3"])", std::nullopt, std::nullopt},
      {"empty object", "{}", std::nullopt, std::nullopt},
      {"ips not an array", R"({"ips":"A:1","user":"D:81"})", std::nullopt, "D:81"},
      {"ips with a number", R"({"ips":["A:1",2,"C:3"]})", std::nullopt, std::nullopt},
      {"empty user", R"({"ips":["A:1"],"user":""})", Ips{"A:1"}, std::nullopt},
      {"user not a string", R"({"user":81})", std::nullopt, std::nullopt},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    std::optional<plat::Data> data;
    if (row.reply) data = plat::Data(row.reply->begin(), row.reply->end());
    const PSHSisResponse response = PSHSisResponse::responseWithData(data);
    EXPECT_EQ(response.ips, row.ips);
    EXPECT_EQ(response.user, row.user);
  }
}

// Replies come from the network: random bytes and damaged copies of a good
// reply never crash the reader, and whatever it keeps is well-formed.
TEST(PSHSisResponseTest, DamagedRepliesAreReadSafely) {
  // A fixed seed gives the same bytes at every run, so a failing round can be repeated.
  plat::Random random(7);
  const std::string good = R"({"ips":["A:7000","B:7001","C:8080"],"user":"D:81"})";
  for (int round = 0; round < 2000; ++round) {
    plat::Data bytes;
    if (round % 2 == 0) {
      bytes.resize(static_cast<size_t>(random.uniformInt(0, 200)));
      for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random.uniformInt(0, 255));
    } else {
      bytes.assign(good.begin(), good.end());
      for (int change = 0; change < 3; ++change) {
        bytes[static_cast<size_t>(random.uniformInt(0, static_cast<int64_t>(bytes.size()) - 1))] =
            static_cast<uint8_t>(random.uniformInt(0, 255));
      }
    }
    const PSHSisResponse response = PSHSisResponse::responseWithData(bytes);
    if (response.user) {
      EXPECT_FALSE(response.user->empty());
    }
    if (response.hasAddresses()) {
      // The result is dropped because a damaged text may be no address at all; the call must
      // merely return.
      for (const std::string& address : *response.ips) (void)PSHAddress::addressWithString(address, "http://x/y");
    }
  }
}

}  // namespace
