#include "analytics/thrift/VVTKeyedArchiver.h"

#include <gtest/gtest.h>

#include "analytics/thrift/VVTUALogEntry.h"
#include "analytics/thrift/log_entry_fixture.h"
#include "analytics/thrift/thrift_test_support.h"
#include "platform/foundation/plist/plist.h"

namespace {

using vvttest::archiveOf;
using vvttest::writeRecord;

TEST(VVTKeyedArchiverTest, TheArchiveIsAKeyedDictionaryOfTheSetFields) {
  VVTResponse response;
  response.setResp_code(1);
  response.setMsg(std::nullopt);
  response.setImprint(std::make_shared<VVTImprint>());
  response.imprint()->setVersion(3);

  EXPECT_EQ(
      archiveOf(response),
      plat::Value::dictionary({{"$class", "VVTResponse"},
                               {"resp_code", 1},
                               {"$null", plat::Value::array({"msg"})},
                               {"imprint", plat::Value::dictionary({{"$class", "VVTImprint"}, {"version", 3}})}}));
}

TEST(VVTKeyedArchiverTest, ALogEntryRoundTripsThroughBytesWithSetUnsetAndNilFields) {
  auto entry = vvttest::completeLogEntry(2);
  entry->setActive_user(nullptr);
  entry->device_info()->unsetCpu();
  entry->misc_info()->setLanguage(std::nullopt);

  plat::Error error;
  std::optional<plat::Data> data = VVTKeyedArchiver::archivedDataWithRootObject(*entry, &error);
  ASSERT_TRUE(data) << error.description();
  auto restored = VVTKeyedArchiver::unarchiveObjectWithData<VVTUALogEntry>(*data, &error);
  ASSERT_TRUE(restored) << error.description();

  EXPECT_EQ(archiveOf(*restored), archiveOf(*entry));
  EXPECT_EQ(writeRecord(*restored), writeRecord(*entry));
  EXPECT_TRUE(restored->active_userIsSet());
  EXPECT_EQ(restored->active_user(), nullptr);
  EXPECT_FALSE(restored->device_info()->cpuIsSet());
  EXPECT_TRUE(restored->misc_info()->languageIsSet());
  EXPECT_EQ(restored->misc_info()->language(), std::nullopt);
}

TEST(VVTKeyedArchiverTest, ClientStatsFromAnEmptyArchiveWriteNoField) {
  VVTClientStats stats;
  ASSERT_TRUE(stats.initWithCoder(plat::Value::dictionary({{"$class", "VVTClientStats"}})));
  EXPECT_FALSE(stats.successful_requestsIsSet());
  EXPECT_EQ(writeRecord(stats), vvttest::hex("00"));
}

TEST(VVTKeyedArchiverTest, ValuesOfTheWrongShapeLeaveTheirFieldUnset) {
  VVTEvent event;
  ASSERT_TRUE(event.initWithCoder(plat::Value::dictionary({
      {"$class", "VVTEvent"},
      {"name", 5},                                            // not a string
      {"acc", plat::Value(static_cast<long long>(1) << 40)},  // beyond 32 bits
      {"duration", "long"},                                   // not an integer
      {"ts", 9},
      {"properties", plat::Value::dictionary({{"k", plat::Value::dictionary({{"$class", "VVTPage"}})}})},
      {"$null", plat::Value::array({"ts", "acc", 7})},  // ts has a value; acc is a scalar
  })));
  EXPECT_FALSE(event.nameIsSet());
  EXPECT_FALSE(event.accIsSet());
  EXPECT_FALSE(event.durationIsSet());
  EXPECT_FALSE(event.propertiesIsSet()) << "an archive of another class is no property value";
  EXPECT_EQ(event.ts(), 9);
}

TEST(VVTKeyedArchiverTest, BytesThatAreNoArchiveOfTheClassAreRefused) {
  VVTResponse response(4, "kept", nullptr);
  plat::Error error;
  EXPECT_FALSE(VVTKeyedArchiver::unarchiveData(vvttest::hex("00 01 02"), response, &error));
  EXPECT_EQ(error.domain, plat::plist::kErrorDomain);

  const auto otherClass = VVTKeyedArchiver::archivedDataWithRootObject(VVTPage("p", 1));
  ASSERT_TRUE(otherClass);
  error = {};
  EXPECT_FALSE(VVTKeyedArchiver::unarchiveData(*otherClass, response, &error));
  EXPECT_EQ(error.code, VVTKeyedArchiver::kErrorCodeCorruptArchive);
  EXPECT_EQ(response.msg(), "kept") << "a refused archive leaves the record untouched";

  const auto notADictionary = plat::plist::write(plat::Value::array({1}), plat::plist::Format::Binary);
  ASSERT_TRUE(notADictionary);
  EXPECT_EQ(VVTKeyedArchiver::unarchiveObjectWithData<VVTResponse>(*notADictionary), nullptr);
}

TEST(VVTKeyedArchiverTest, TextThePropertyListCannotCarryFailsWithAnError) {
  plat::Error error;
  EXPECT_FALSE(VVTKeyedArchiver::archivedDataWithRootObject(VVTPage(std::string("\xC3\x28"), 1), &error));
  EXPECT_EQ(error.code, plat::plist::kErrorCodeWrite);
}

// U+0000 is text like any other: the list carries it.
TEST(VVTKeyedArchiverTest, TextHoldingNulRoundTrips) {
  const std::string name("a\0b", 3);
  const auto data = VVTKeyedArchiver::archivedDataWithRootObject(VVTPage(name, 1));
  ASSERT_TRUE(data);
  const std::shared_ptr<VVTPage> page = VVTKeyedArchiver::unarchiveObjectWithData<VVTPage>(*data);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->page_name(), name);
}

}  // namespace
