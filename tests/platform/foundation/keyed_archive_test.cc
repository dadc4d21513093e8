/*
 * Checks that a keyed archive gives back the graph put into it and that broken or oversized
 * archives end in an error. The bytes come from archive() itself, from object tables built by hand
 * and written as property lists, from a stored fixture, and from a generator of heavily shared
 * arrays. They all go through unarchive(), whose result or error code is then compared.
 */
#include "platform/foundation/plist/keyed_archive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/doubling_archive.h"
#include "platform/foundation/plist/plist.h"

namespace {

using plat::Value;

TEST(KeyedArchive, ValueGraphsRoundTrip) {
  const Value graph = Value::dictionary({
      {"string", "text é"},
      {"numbers", Value::array({1, 2.5, true})},
      {"data", Value(plat::Data{0, 1, 255})},
      {"date", Value(plat::Date{1700000000.0})},
      {"null", Value::null()},
      {"nested", Value::dictionary({{"empty", Value::array()}})},
  });
  std::optional<plat::Data> bytes = plat::keyed_archive::archive(graph);
  ASSERT_TRUE(bytes);
  // An empty optional never equals a Value, so a failed read fails this comparison too.
  EXPECT_EQ(plat::keyed_archive::unarchive(*bytes), graph);
}

// Wraps an object table in the archive's outer dictionary. A CF$UID is an index into $objects;
// slot 0 holds "$null", so the default root points at slot 1, where callers put their main object.
Value archiveWithObjects(Value objects, Value root = Value::dictionary({{"CF$UID", 1}})) {
  return Value::dictionary({{"$archiver", "NSKeyedArchiver"},
                            {"$version", 100000},
                            {"$top", Value::dictionary({{"root", std::move(root)}})},
                            {"$objects", std::move(objects)}});
}

TEST(KeyedArchive, DamagedArchivesAreErrorsNotCrashes) {
  const Value arrayClass = Value::dictionary({{"$classname", "NSArray"}, {"$classes", Value::array({"NSArray"})}});
  struct Case {
    const char* name;
    Value archive;
  };
  // Reference 9 points past a table of one slot. In the cycle, the array in slot 1 lists slot 1 as
  // its own element, while its class in slot 2 is sound, so the loop is the only defect. The last
  // object has no $class to say how to decode it.
  const Case cases[] = {
      {"no objects", Value::dictionary({{"$top", Value::dictionary()}})},
      {"reference out of range", archiveWithObjects(Value::array({"$null"}), Value::dictionary({{"CF$UID", 9}}))},
      {"cycle", archiveWithObjects(Value::array(
                    {"$null",
                     Value::dictionary({{"NS.objects", Value::array({Value::dictionary({{"CF$UID", 1}})})},
                                        {"$class", Value::dictionary({{"CF$UID", 2}})}}),
                     arrayClass}))},
      {"object without a class", archiveWithObjects(Value::array({"$null", Value::dictionary({{"x", 1}})}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<plat::Data> bytes = plat::plist::write(c.archive, plat::plist::Format::Binary);
    // The damage is in the graph, not in the property list, so writing must succeed for the
    // failure to come from unarchive().
    ASSERT_TRUE(bytes);
    plat::Error error;
    EXPECT_FALSE(plat::keyed_archive::unarchive(*bytes, &error));
    EXPECT_EQ(error.code, plat::keyed_archive::kErrorCodeCorruptArchive);
  }
  plat::Error error;
  // These bytes are not a property list at all; only the failure is checked, not its code.
  EXPECT_FALSE(plat::keyed_archive::unarchive(plat::Data{'x'}, &error));
}

TEST(KeyedArchive, ObjectsOfUnknownClassesAreLeftOut) {
  // The root array in slot 1 refers to slots 3 and 4. Slot 3 is the string "kept"; slot 4 has the
  // class in slot 5, Custom, which is not known even though NSObject is among its $classes. The
  // element is dropped without a null in its place, so one entry remains.
  const Value archive = archiveWithObjects(Value::array({
      "$null",
      Value::dictionary({{"NS.objects", Value::array({Value::dictionary({{"CF$UID", 3}}),
                                                      Value::dictionary({{"CF$UID", 4}})})},
                         {"$class", Value::dictionary({{"CF$UID", 2}})}}),
      Value::dictionary({{"$classname", "NSArray"}, {"$classes", Value::array({"NSArray", "NSObject"})}}),
      "kept",
      Value::dictionary({{"$class", Value::dictionary({{"CF$UID", 5}})}}),
      Value::dictionary({{"$classname", "Custom"}, {"$classes", Value::array({"Custom", "NSObject"})}}),
  }));
  std::optional<plat::Data> bytes = plat::plist::write(archive, plat::plist::Format::Binary);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(plat::keyed_archive::unarchive(*bytes), Value::array({"kept"}));
}

// An archive the earlier writer left: a backslash and a zero in a string are
// the two characters they always were.
TEST(KeyedArchive, ArchivesWrittenBeforeStillRead) {
  std::ifstream file(std::filesystem::path(HB_TEST_DATA_DIR) / "foundation/fixtures/written_before_archive.xml",
                     std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const plat::Data bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  Value::Array records;
  for (int i = 0; i < 3; ++i) {
    records.push_back(Value::dictionary({{"$class", "VVANEvent"}, {"label", "tap \\0 here"}, {"count", i}}));
  }
  EXPECT_EQ(plat::keyed_archive::unarchive(bytes),
            Value::dictionary({{"records", Value(std::move(records))},
                               {"backslash zero", "a\\0b"},
                               {"unicode", "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC"}}));
}

// Text holding U+0000 (a record's text, an identifier from a damaged slot)
// survives the archive, which is written as XML.
TEST(KeyedArchive, TextHoldingNulRoundTrips) {
  // The lengths keep the NULs that a plain literal would cut off: 4 is "key" and its NUL, and 5 is
  // a, NUL, b, a backslash and the literal's own ending NUL. XML cannot hold U+0000, so it must be
  // escaped, and the real backslash must come through beside it.
  const Value graph = Value::dictionary({{std::string("key\0", 4), Value::array({std::string("a\0b\\", 5)})}});
  std::optional<plat::Data> bytes = plat::keyed_archive::archive(graph);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(plat::keyed_archive::unarchive(*bytes), graph);
}

// n arrays nested, each holding the next one twice, the innermost two "leaf"s.
Value doubledLeaves(int n) {
  Value value("leaf");
  // Each pass doubles the leaves: n = 2 gives [[leaf, leaf], [leaf, leaf]], and n = 12 gives 4096
  // of them.
  for (int i = 0; i < n; ++i) value = Value::array({value, value});
  return value;
}

// Shared objects are decoded once: a few kilobytes stay a few milliseconds of
// work, whether the archive holds what it would expand to or expands past
// what its size can honestly hold and is refused.
TEST(KeyedArchive, SharedObjectsAreDecodedOnceAndTheirCopiesBounded) {
  for (int n : {1, 2, 12}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    EXPECT_EQ(plat::keyed_archive::unarchive(hbtest::doublingArchive(n)), doubledLeaves(n));
  }
  // Expanded, these would hold from 2^20, about a million, to 2^40, about a million million
  // leaves, so they must be refused before the copies are made. Both formats are tried because
  // their sizes differ for the same graph.
  for (int n : {20, 22, 30, 40}) {
    for (plat::plist::Format format : {plat::plist::Format::Xml, plat::plist::Format::Binary}) {
      const plat::Data archive = hbtest::doublingArchive(n, format);
      SCOPED_TRACE("n = " + std::to_string(n) + ", " + std::to_string(archive.size()) + " bytes");
      // Started after the archive is built, so only the decoding counts; the steady clock is not
      // moved by changes to the system time.
      const auto start = std::chrono::steady_clock::now();
      plat::Error error;
      EXPECT_FALSE(plat::keyed_archive::unarchive(archive, &error));
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
      EXPECT_EQ(error.code, plat::keyed_archive::kErrorCodeCorruptArchive);
      // The damaged archives above share this error code, so the text is what shows that the size
      // of the expansion was the reason.
      EXPECT_NE(error.userInfo[plat::plist::kDebugDescriptionKey].stringValue().find("expand"), std::string::npos);
    }
  }
}

}  // namespace
