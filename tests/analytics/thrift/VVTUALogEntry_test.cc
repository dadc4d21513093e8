#include "analytics/thrift/VVTUALogEntry.h"

#include <gtest/gtest.h>

#include "analytics/thrift/log_entry_fixture.h"
#include "analytics/thrift/thrift_test_support.h"

namespace {

using vvttest::archiveOf;
using vvttest::readRecord;
using vvttest::writeRecord;

TEST(VVTUALogEntryTest, ACompleteLogEntryRoundTripsWithItsSetFlags) {
  auto entry = vvttest::completeLogEntry(3);
  // Some optional fields left unset, and one set empty, at several depths.
  entry->app_info()->unsetWrapper_type();
  entry->misc_info()->unsetLatitude();
  (*entry->sessions())[0]->setLocations(std::vector<std::shared_ptr<VVTLocation>>{});
  (*entry->instant_msgs())[0]->unsetGame_events();

  const plat::Data bytes = writeRecord(*entry);
  auto readBack = readRecord<VVTUALogEntry>(bytes);

  // The archive holds every set field with its value, nested records included.
  // (Descriptions would differ: the unset latitude keeps its value in the original.)
  EXPECT_EQ(archiveOf(*readBack), archiveOf(*entry));
  EXPECT_EQ(writeRecord(*readBack), bytes);

  EXPECT_FALSE(readBack->app_info()->wrapper_typeIsSet());
  EXPECT_TRUE(readBack->app_info()->wrapper_versionIsSet());
  EXPECT_FALSE(readBack->misc_info()->latitudeIsSet());
  EXPECT_TRUE(readBack->misc_info()->longitudeIsSet());
  const auto& session = (*readBack->sessions())[0];
  EXPECT_TRUE(session->locationsIsSet());
  EXPECT_TRUE(session->locations()->empty());
  EXPECT_FALSE((*readBack->instant_msgs())[0]->game_eventsIsSet());
  const auto& event = (*(*readBack->instant_msgs())[0]->events())[2];
  EXPECT_EQ(event->properties()->at("count")->long_value(), 2);
  EXPECT_FALSE(event->properties()->at("count")->string_valueIsSet());
  EXPECT_EQ(readBack->control_policy()->latent()->interval(), 45000);
  EXPECT_NO_THROW(readBack->validate());
}

TEST(VVTUALogEntryTest, ANilFieldIsSetButNotWrittenSoItReadsBackUnset) {
  auto entry = vvttest::completeLogEntry(0);
  entry->setActive_user(nullptr);
  EXPECT_TRUE(entry->active_userIsSet());

  auto readBack = readRecord<VVTUALogEntry>(writeRecord(*entry));
  EXPECT_FALSE(readBack->active_userIsSet());
  EXPECT_TRUE(readBack->control_policyIsSet());
}

TEST(VVTUALogEntryTest, ReadsFieldsInAnyOrder) {
  VVTUALogEntry forward;
  forward.setActivate_msg(std::make_shared<VVTActivateMsg>(5));
  forward.setClient_stats(std::make_shared<VVTClientStats>(1, 2, 3));
  const plat::Data bytes = writeRecord(forward);
  // Field 1 (client stats: its header, three i32 fields and a stop, 25 bytes) moved behind field 5.
  const size_t statsLength = 3 + 3 * 7 + 1;
  plat::Data swapped(bytes.begin() + static_cast<std::ptrdiff_t>(statsLength), bytes.end() - 1);
  swapped.insert(swapped.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(statsLength));
  swapped.push_back(0);

  auto readBack = readRecord<VVTUALogEntry>(swapped);
  EXPECT_EQ(archiveOf(*readBack), archiveOf(forward));
}

}  // namespace
