#include "platform/foundation/plist/keyed_archive.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(plat::keyed_archive::unarchive(*bytes), graph);
}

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
    ASSERT_TRUE(bytes);
    plat::Error error;
    EXPECT_FALSE(plat::keyed_archive::unarchive(*bytes, &error));
    EXPECT_EQ(error.code, plat::keyed_archive::kErrorCodeCorruptArchive);
  }
  plat::Error error;
  EXPECT_FALSE(plat::keyed_archive::unarchive(plat::Data{'x'}, &error));
}

TEST(KeyedArchive, ObjectsOfUnknownClassesAreLeftOut) {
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

}  // namespace
