/*
 * Checks what analytics records accept when they are made and what survives storage. Keyed events
 * are filtered and cut in initWithId before a record exists, so refused input shows up as a null
 * record, a missing value or a log line. Records of different classes then pass through
 * VVANRecordArchive as one property list and must come back in order as their own classes. The
 * numeric tests fix how values too large for 32 bits are narrowed, which differs between counts
 * and durations.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "analytics/records/VVANEkv.h"
#include "analytics/records/VVANError.h"
#include "analytics/records/VVANEvent.h"
#include "analytics/records/VVANRecordArchive.h"
#include "analytics/records/VVANTerminate.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/plist/plist.h"

namespace {

using plat::Value;
using Dictionary = plat::Value::Dictionary;

// Compared as a whole line, so a change to the logged text, even to its spacing, has to be made
// here too.
constexpr const char* kEkvLine =
    "ZADAV: (ERROR) Ruriv event's keys and values must be string ,key's max length 128 and value's max length 256";

// Numbering starts at 10 so that the keys have two digits and sort in counting order for up to 90
// entries. With k9 and k10 the text order would differ, and the test of the first ten entries
// depends on it.
Dictionary numbered(int count, const std::string& prefix = "k") {
  Dictionary attributes;
  for (int i = 0; i < count; ++i) attributes[prefix + std::to_string(10 + i)] = Value("v");
  return attributes;
}

// One reserved key refuses the whole record instead of just dropping the attribute.
TEST(VVANEkv, ReservedAttributeKeysMakeNoRecord) {
  for (const char* reserved : {"id", "ts", "du"}) {
    SCOPED_TRACE(reserved);
    plat::LogCapture log;
    EXPECT_EQ(VVANEkv::initWithId("e", std::nullopt, Dictionary{{reserved, Value("x")}}, false), nullptr);
    EXPECT_TRUE(log.contains("ZADAV: (ERROR) 关键字id, ts, du是统计SDK保留字段，不能作为key使用。"));
  }
}

// Strings that are too long are shortened, not refused: the key goes from 200 to 128 bytes and the
// value from 300 to 256. The number is dropped, so two of three attributes remain, and the record
// logs the line once in total.
TEST(VVANEkv, KeyedAttributesAreStringsCutToTheirByteBudgets) {
  plat::LogCapture log;
  const std::string longKey(200, 'k');
  const std::string longValue(300, 'v');
  auto record = VVANEkv::initWithId("e", std::nullopt,
                                    Dictionary{{longKey, Value(longValue)}, {"n", Value(3)}, {"s", Value("ok")}}, false);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->type(), "ekv");
  EXPECT_EQ(record->values().size(), 2u);
  EXPECT_EQ(record->values().at(std::string(128, 'k')), Value(std::string(256, 'v')));
  EXPECT_EQ(record->values().at("s"), Value("ok"));
  EXPECT_FALSE(record->values().contains("n"));  // a number is no "ekv" value
  EXPECT_EQ(log.count(kEkvLine), 1u);
}

TEST(VVANEkv, GameAttributesKeepValuesOfAnyKind) {
  auto record = VVANEkv::initWithId("g", std::nullopt, Dictionary{{"n", Value(3)}, {"s", Value("x")}}, true);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->type(), "gkv");
  EXPECT_EQ(record->values().at("n"), Value(3));
}

TEST(VVANEkv, OnlyTheFirstTenLookedAtCanBeTaken) {
  // Twelve entries, the first of which is refused: nine survive, never the
  // eleventh or twelfth.
  Dictionary attributes = numbered(12);
  // The first key, k10, now holds a number and is refused. It still uses up one of the ten places,
  // so k11 to k19 are kept and k20 does not move up.
  attributes.begin()->second = Value(1);
  auto record = VVANEkv::initWithId("e", std::nullopt, attributes, false);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->values().size(), 9u);
  EXPECT_FALSE(record->values().contains("k20"));
  EXPECT_FALSE(record->values().contains("k21"));

  Dictionary counted = numbered(10);
  // The key __ct__ does not count towards the ten, so ten ordinary attributes and this one make
  // 11.
  counted["__ct__"] = Value("4");
  EXPECT_EQ(VVANEkv::initWithId("e", std::nullopt, counted, false)->values().size(), 11u);
}

TEST(VVANRecordArchive, RecordsRoundTripWithTheirFields) {
  auto event = std::make_shared<VVANEvent>();
  event->setEvent_id("buy");
  event->setLabel(std::string("shoes"));
  event->setAcc(5);
  event->setDu(1200);
  event->setSession_id(std::string("S1"));
  auto ekv = VVANEkv::initWithId("keyed", std::string("pk"), Dictionary{{"a", Value("b")}}, false);
  ekv->setDu(42);
  auto terminate = std::make_shared<VVANTerminate>(12.5);
  terminate->pageViews().push_back(Value::array({Value("home"), Value(3)}));
  terminate->setLatitude(39.9);
  terminate->setLongitude(116.4);
  terminate->setGps_time(1600000000123);
  auto error = std::make_shared<VVANError>();
  error->setContext(std::string("boom"));

  // Four classes share one list, and the casts below succeed only if the archive restores each
  // entry as its own class and in the same order.
  std::vector<std::shared_ptr<VVANBaseEvent>> records{event, ekv, terminate, error};
  std::optional<plat::Data> data = VVANRecordArchive::archivedDataWithRecords(records);
  ASSERT_TRUE(data);
  std::optional<VVANRecordArchive::Records> restored = VVANRecordArchive::unarchiveRecords(*data);
  ASSERT_TRUE(restored);
  ASSERT_EQ(restored->size(), 4u);

  auto event2 = std::dynamic_pointer_cast<VVANEvent>((*restored)[0]);
  ASSERT_NE(event2, nullptr);
  EXPECT_EQ(event2->event_id(), "buy");
  EXPECT_EQ(event2->label(), "shoes");
  EXPECT_EQ(event2->acc(), 5);
  EXPECT_EQ(event2->du(), 1200);
  EXPECT_EQ(event2->session_id(), "S1");
  // The test sets neither ts nor date, so the restored values are compared with those of the
  // source record.
  EXPECT_EQ(event2->ts(), event->ts());
  EXPECT_EQ(event2->date(), event->date());
  EXPECT_TRUE(event2->isEqual(*event));

  auto ekv2 = std::dynamic_pointer_cast<VVANEkv>((*restored)[1]);
  ASSERT_NE(ekv2, nullptr);
  EXPECT_EQ(ekv2->key(), "pk");
  EXPECT_EQ(ekv2->du(), 42);
  EXPECT_EQ(ekv2->values(), ekv->values());

  auto terminate2 = std::dynamic_pointer_cast<VVANTerminate>((*restored)[2]);
  ASSERT_NE(terminate2, nullptr);
  EXPECT_EQ(terminate2->type(), "terminate");
  EXPECT_EQ(terminate2->duration(), 12.5);
  EXPECT_EQ(terminate2->pageViews(), terminate->pageViews());
  EXPECT_EQ(terminate2->gps_time(), 1600000000123);

  auto error2 = std::dynamic_pointer_cast<VVANError>((*restored)[3]);
  ASSERT_NE(error2, nullptr);
  EXPECT_EQ(error2->context(), "boom");
}

TEST(VVANError, AttributesNameTheMessageTypeWithContextAndSession) {
  VVANError error;
  EXPECT_EQ(error.type(), "error");
  // Fields that are not set are left out of the dictionary, not stored as empty values.
  EXPECT_EQ(Value(error.attributes()), Value(Dictionary{{"message_type", Value("error")}}));
  error.setContext(std::string("boom"));
  error.setSession_id(std::string("S1"));
  EXPECT_EQ(Value(error.attributes()),
            Value(Dictionary{
                {"message_type", Value("error")}, {"context", Value("boom")}, {"session_id", Value("S1")}}));
}

TEST(VVANRecordArchive, CountsAreStoredAsThirtyTwoBits) {
  auto event = std::make_shared<VVANEvent>();
  // Only the low 32 bits are kept: 2^32 + 7 comes back as 7. Counts wrap here, whereas durations
  // are held at the limits of the type.
  event->setAcc((int64_t{1} << 32) + 7);
  auto restored = VVANRecordArchive::unarchiveRecords(*VVANRecordArchive::archivedDataWithRecords(
      std::vector<std::shared_ptr<VVANEvent>>{event}));
  EXPECT_EQ(std::dynamic_pointer_cast<VVANEvent>(restored->at(0))->acc(), 7);
}

TEST(VVANRecordArchive, EntriesThatDoNotDecodeAreDroppedOneByOne) {
  plat::Value::Dictionary good;
  good["$class"] = Value("VVANEvent");
  good["self.event_id"] = Value("kept");
  // The first three entries fail in different ways: one is no dictionary, one names a class that
  // is not accepted as a record, and one names an unknown class. The last has just an event ID,
  // which shows that missing fields do not stop a record from decoding.
  const Value array = Value::array({Value("not a record"), Value::dictionary({{"$class", Value("VVGameLevel")}}),
                                    Value::dictionary({{"$class", Value("Unknown")}}), Value(good)});
  auto restored = VVANRecordArchive::unarchiveRecords(*plat::plist::write(array, plat::plist::Format::Binary));
  ASSERT_TRUE(restored);
  ASSERT_EQ(restored->size(), 1u);
  EXPECT_EQ(std::dynamic_pointer_cast<VVANEvent>(restored->at(0))->event_id(), "kept");

  // Data that is no property list gives no result at all, which a caller can tell from a list
  // whose entries were dropped.
  EXPECT_FALSE(VVANRecordArchive::unarchiveRecords(plat::Data{'g', 'a', 'r', 'b', 'a', 'g', 'e'}));
}

TEST(VVANBaseEvent, DurationsSaturateInsteadOfOverflowing) {
  // Values beyond the 32-bit range stop at its limits, NaN becomes 0, and fractions are cut
  // towards zero, so -2.9 gives -2 and not -3.
  EXPECT_EQ(vvanTruncateToInt32(1e12), INT32_MAX);
  EXPECT_EQ(vvanTruncateToInt32(-1e12), INT32_MIN);
  EXPECT_EQ(vvanTruncateToInt32(std::nan("")), 0);
  EXPECT_EQ(vvanTruncateToInt32(-2.9), -2);
}

}  // namespace
