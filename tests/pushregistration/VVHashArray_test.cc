// The keyed array under the message cache: its index maps stay true through
// replacements and removals, and its stored form comes back whole.

#include "pushregistration/VVHashArray.h"

#include <gtest/gtest.h>

#include <map>

#include "pushregistration/utilities/VArevazoUtils.h"

namespace {

plat::Value record(const std::string& id) { return plat::Value::dictionary({{"msg_id", id}, {"ts", 1.0}}); }

// Every index maps to its key and back, and each element is found by its key.
void expectConsistent(const VVHashArray& array, const std::vector<std::string>& keys) {
  ASSERT_EQ(array.count(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i]);
    EXPECT_EQ(array.keyAtIndex(i), keys[i]);
    EXPECT_EQ(array.objectForKey(keys[i]), array.objectAtIndex(i));
    EXPECT_EQ(array.objectAtIndex(i)["msg_id"], plat::Value(keys[i]));
  }
}

TEST(VVHashArray, ReplacesInPlaceAndRenumbersAfterRemovals) {
  VVHashArray array;
  for (const char* id : {"a", "b", "c", "d", "e"}) array.addObject(record(id), id);
  array.addObject(plat::Value::dictionary({{"msg_id", "c"}, {"duration", 5}}), "c");
  expectConsistent(array, {"a", "b", "c", "d", "e"});
  EXPECT_EQ(array.objectForKey("c")["duration"], plat::Value(5));

  array.removeObjectAtIndex(0);
  expectConsistent(array, {"b", "c", "d", "e"});
  array.removeObjectForKey("d");
  expectConsistent(array, {"b", "c", "e"});
  array.removeObjectAtIndex(2);  // the last one
  expectConsistent(array, {"b", "c"});
  array.removeObjectForKey("unknown");
  array.removeObjectAtIndex(7);
  expectConsistent(array, {"b", "c"});
  EXPECT_TRUE(array.objectForKey("a").isAbsent());

  array.addObject(record("f"), "f");  // a new key after removals appends at the end
  expectConsistent(array, {"b", "c", "f"});
  array.addObject(plat::Value(), "g");
  array.addObject(record("h"), "");
  expectConsistent(array, {"b", "c", "f"});
  array.removeAllObjects();
  expectConsistent(array, {});
}

TEST(VVHashArray, StoredFormComesBackAndTornIndexMapsAreRebuiltFromTheRecords) {
  VVHashArray array;
  for (const char* id : {"x", "y", "z"}) array.addObject(record(id), id);
  array.removeObjectAtIndex(0);
  std::optional<VVHashArray> back = VVHashArray::fromArchiveValue(array.archiveValue());
  ASSERT_TRUE(back);
  expectConsistent(*back, {"y", "z"});
  EXPECT_EQ(back->description(), array.description());

  // Maps that no longer match the elements: every record with an id survives.
  plat::Value torn = array.archiveValue();
  torn.set("dictForIdKey", plat::Value::dictionary({{"0", "z"}}));
  back = VVHashArray::fromArchiveValue(torn);
  ASSERT_TRUE(back);
  expectConsistent(*back, {"y", "z"});

  EXPECT_FALSE(VVHashArray::fromArchiveValue(plat::Value()));
  EXPECT_FALSE(VVHashArray::fromArchiveValue(plat::Value::dictionary({{"arrayForObjects", "no"}})));
}

TEST(VVHashArray, IndexMapsFollowTheElementsAndRenumberingPastTheCountIsRefused) {
  VVHashArray array;
  for (const char* id : {"a", "b", "c"}) array.addObject(record(id), id);
  array.removeObjectAtIndex(1);
  EXPECT_EQ(array.dictForKeyID(), (std::map<std::string, size_t>{{"a", 0}, {"c", 1}}));
  EXPECT_EQ(array.dictForIdKey(), (std::map<size_t, std::string>{{0, "a"}, {1, "c"}}));
  ASSERT_EQ(array.arrayForObjects().size(), 2u);
  EXPECT_EQ(array.arrayForObjects()[1], record("c"));

  VArevazoUtils::setOpenLog(true);
  ::testing::internal::CaptureStdout();
  array.updateObjectIndexAfterRemove(3);
  array.updateObjectIndexAfterRemove(2);  // at the count: nothing left to move
  const std::string out = ::testing::internal::GetCapturedStdout();
  VArevazoUtils::setOpenLog(false);
  const std::string refusal = "updateObjectIndexAfterRemove index error index is over arrayForObjects count";
  EXPECT_NE(out.find(refusal), std::string::npos) << out;
  EXPECT_EQ(out.find(refusal), out.rfind(refusal)) << "only the index past the count is refused: " << out;
  expectConsistent(array, {"a", "c"});
}

}  // namespace
