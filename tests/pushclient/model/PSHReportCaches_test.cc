/*
 * Tests how report data is kept in memory, turned into JSON-safe trees and stored on disk between
 * launches. The serializer wraps what JSON cannot hold in marker dictionaries and rebuilds
 * registered model classes by name; the file cache cases bring a whole report cache back from
 * disk. The memory and report caches are checked for eviction order, limits and moves between
 * pending and sending items. Application notices drive clearing and writing, so those cases post a
 * notice and let the run loop or the push thread work before they look.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/foundation/files/file_faults.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/json/json.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/plist/keyed_archive.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/device/application_notifications.h"
#include "pushclient/model/PSHFileCache.h"
#include "pushclient/model/PSHMemoryCache.h"
#include "pushclient/model/PSHPageFlow.h"
#include "pushclient/model/PSHReportCache.h"
#include "pushclient/utilities/PSHDataUtilities.h"
#include "pushclient/utilities/VEDUZIDIVSerializer.h"
#include "pushclient/support/push_thread.h"
#include "support/device_fixture.h"
#include "support/moved_aside.h"

namespace {

using plat::Value;

// A model class with one inherited property that it does not declare again.
class BaseModel : public PSHSerializable {
 public:
  std::string className() const override { return "TestBaseModel"; }
  std::vector<std::pair<std::string, PSHObject>> declaredProperties() const override { return {{"base", base}}; }
  void setValueForKey(std::string_view key, const PSHObject& value) override {
    if (key == "base") base = value;
  }
  PSHObject base;
};

// The property missing is declared but has no setter branch, so it is recorded as null and ignored
// on the way back. The setter does take base: if the serializer ever recorded inherited
// properties, the rebuilt object would show it.
class TestModel : public BaseModel {
 public:
  std::string className() const override { return "TestModel"; }
  std::vector<std::pair<std::string, PSHObject>> declaredProperties() const override {
    return {{"name", name}, {"tags", tags}, {"missing", PSHObject()}};
  }
  void setValueForKey(std::string_view key, const PSHObject& value) override {
    if (key == "name") name = value;
    if (key == "tags") tags = value;
    if (key == "base") base = value;
  }
  PSHObject name;
  PSHObject tags;
};
// Rebuilding starts from the class name in the tree, so the name registered here and className()
// have to agree.
PSH_REGISTER_SERIALIZABLE_CLASS(TestModel);

std::shared_ptr<TestModel> model(std::string name) {
  auto object = std::make_shared<TestModel>();
  object->name = Value(std::move(name));
  object->tags = PSHObject::Set{{Value("a"), Value("b")}};
  object->base = Value("inherited");
  return object;
}

// Goes through JSON text, not just the tree, so a value that the writer refuses or changes shows
// up in the comparison. A failed write or read passes an empty Value on to the rebuild instead of
// stopping the test.
PSHObject roundTrip(const PSHObject& object) {
  const Value tree = VEDUZIDIVSerializer::getJSONDataFromObject(object);
  // Everything the tree holds must survive JSON.
  std::optional<std::string> json = plat::json::write(tree);
  EXPECT_TRUE(json.has_value());
  std::optional<Value> read = json ? plat::json::read(*json) : std::nullopt;
  return VEDUZIDIVSerializer::getObjectFromJSON(read.value_or(Value()));
}

TEST(VEDUZIDIVSerializer, PlainContainersAreTheirOwnTree) {
  const Value plain = Value::dictionary({{"a", 1}, {"b", Value::array({"x", 2.5})}});
  EXPECT_EQ(VEDUZIDIVSerializer::getJSONDataFromObject(PSHObject(plain)), plain);
  EXPECT_EQ(roundTrip(PSHObject(plain)).toValue(), plain);
}

TEST(VEDUZIDIVSerializer, MarkersWrapWhatJsonCannotHold) {
  struct Case {
    const char* name;
    PSHObject object;
    Value tree;
  };
  // Bytes map to characters one to one, as in ISO Latin-1: 0xFF becomes U+00FF, which UTF-8 writes
  // as C3 BF. An array holding a set is marked true because something inside it needs wrapping,
  // while the inner set of plain values is marked false. Null has no marker of its own and travels
  // as numberObject.
  const Case cases[] = {
      {"top-level string", PSHObject(Value("s")), Value::dictionary({{"hasCustomObject", 0}, {"stringObject", "s"}})},
      {"top-level number", PSHObject(Value(7)), Value::dictionary({{"hasCustomObject", 0}, {"numberObject", 7}})},
      {"top-level null", PSHObject(Value::null()),
       Value::dictionary({{"hasCustomObject", 0}, {"numberObject", Value::null()}})},
      {"set of strings", PSHObject(PSHObject::Set{{Value("a")}}),
       Value::dictionary({{"hasCustomObject", false}, {"setObject", Value::array({"a"})}})},
      {"data", PSHObject(Value(plat::Data{0x41, 0xFF})),
       Value::dictionary({{"hasCustomObject", 0}, {"dataObject", "A\xC3\xBF"}})},
      {"array holding a set", PSHObject(PSHObject::Array{PSHObject(PSHObject::Set{{Value(1)}})}),
       Value::dictionary({{"hasCustomObject", true},
                          {"arrayObject", Value::array({Value::dictionary(
                                              {{"hasCustomObject", false}, {"setObject", Value::array({1})}})})}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VEDUZIDIVSerializer::getJSONDataFromObject(c.object), c.tree);
    EXPECT_EQ(roundTrip(c.object), c.object);
  }
}

TEST(VEDUZIDIVSerializer, ModelObjectsComeBackByClassNameWithTheirOwnProperties) {
  PSHObject array(PSHObject::Array{PSHObject(model("first"))});
  const Value tree = VEDUZIDIVSerializer::getJSONDataFromObject(array);
  EXPECT_EQ(tree["hasCustomObject"], Value(true));
  const Value& recorded = tree["arrayObject"][0];
  EXPECT_EQ(recorded["className"], Value("TestModel"));
  EXPECT_EQ(recorded["missing"], Value::null());
  EXPECT_FALSE(recorded.contains("base")) << "inherited properties are not recorded";

  PSHObject back = roundTrip(array);
  ASSERT_TRUE(back.isArray());
  ASSERT_EQ(back.array().size(), 1u);
  std::shared_ptr<TestModel> rebuilt = back.array()[0].modelAs<TestModel>();
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->name, PSHObject(Value("first")));
  EXPECT_EQ(rebuilt->tags, model("x")->tags);
  // The original had base set to "inherited"; nil here shows that an inherited property is lost in
  // the trip.
  EXPECT_TRUE(rebuilt->base.isNil());
}

TEST(VEDUZIDIVSerializer, AnUnknownClassRebuildsAsNil) {
  Value tree = VEDUZIDIVSerializer::getJSONDataFromObject(PSHObject(model("m")));
  tree.set("className", "NoSuchClass");
  EXPECT_TRUE(VEDUZIDIVSerializer::getObjectFromJSON(tree).isNil());
}

TEST(VEDUZIDIVSerializer, EveryByteSurvivesTheDefaultEncoding) {
  plat::Data all(256);
  // The counter is an int because a uint8_t wraps from 255 to 0 and would never end the loop. The
  // 256 values include zero and the control characters, which JSON has to escape.
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  EXPECT_EQ(roundTrip(PSHObject(Value(all))), PSHObject(Value(all)));
}

// The encoding passed to a call stays in force for later ones, which is why the ASCII set here
// also makes the following read refuse U+00FF. The last call is made only for its side effect: it
// puts ISO Latin-1 back, and without it later tests in the process would run with ASCII.
TEST(VEDUZIDIVSerializer, DataTheEncodingCannotWriteHasNoTree) {
  const plat::Data notAscii{0x80};
  EXPECT_TRUE(VEDUZIDIVSerializer::getJSONDataFromObject(PSHObject(Value(notAscii)), PSHTextEncoding::ASCII).isAbsent());
  EXPECT_EQ(VEDUZIDIVSerializer::currentEncoding(), PSHTextEncoding::ASCII) << "the encoding stays set";
  EXPECT_TRUE(VEDUZIDIVSerializer::getObjectFromJSON(Value::dictionary({{"dataObject", "\xC3\xBF"}})).isNil());
  (void)VEDUZIDIVSerializer::getJSONDataFromObject(PSHObject(), PSHTextEncoding::ISOLatin1);
}

TEST(PSHMemoryCache, EvictsTheOldestBeforeReachingItsLimitAndKeepsKeysUnique) {
  std::shared_ptr<PSHMemoryCache> cache = PSHMemoryCache::create();
  // setObject takes the value first and the key second. The thousandth entry pushes out key "0",
  // so the count stays at 999.
  for (int i = 0; i < 999; ++i) cache->setObject(i, std::to_string(i));
  EXPECT_EQ(cache->cachedCount(), 999);
  cache->setObject(999, "999");
  EXPECT_EQ(cache->cachedCount(), 999);
  EXPECT_FALSE(cache->hasObjectForKey("0"));
  EXPECT_EQ(cache->cacheKeys().front(), "1");

  // A known key is replaced, not counted twice.
  cache->setObject("again", "500");
  EXPECT_EQ(cache->cachedCount(), 999);
  EXPECT_EQ(static_cast<int64_t>(cache->cacheObjects().size()), cache->cachedCount());
  // Replacing a value also moves its key to the newest end, so it is no longer among the next to
  // be evicted.
  EXPECT_EQ(cache->cacheKeys().back(), "500");

  // A limit of 0 or less still ends: the cache keeps only the newest entry.
  cache->setMaxCacheCount(0);
  // With 999 entries held and a limit of 0, one more setObject drops every older entry and still
  // stores x.
  cache->setObject(1, "x");
  EXPECT_EQ(cache->cachedCount(), 1);
}

TEST(PSHMemoryCache, RemovalsKeepTheCountEqualToTheEntries) {
  std::shared_ptr<PSHMemoryCache> cache = PSHMemoryCache::create();
  // The entries c and f hold the same value under different keys. removeObject goes by value, so
  // one call removes both.
  for (const char* key : {"a", "b", "c", "d", "e"}) cache->setObject(key[0] == 'c' ? Value("same") : Value(key), key);
  cache->setObject("same", "f");
  cache->removeObject("same");
  EXPECT_THAT(cache->cacheKeys(), ::testing::ElementsAre("a", "b", "d", "e"));
  // Indexes past the end are tolerated: with a, b, d and e held, everything from index 1 on goes
  // and a stays.
  cache->removeObjectsAtIndexes(1, 10);
  EXPECT_THAT(cache->cacheKeys(), ::testing::ElementsAre("a"));
  cache->removeObjectForKey("a");
  // The cache is already empty at this point; the count has to stay at 0 and not go negative.
  cache->removeFirstObject();
  EXPECT_EQ(cache->cachedCount(), 0);
  EXPECT_TRUE(cache->cacheObjects().empty());
}

TEST(PSHMemoryCache, AMemoryWarningEmptiesOnlyCachesThatAllowIt) {
  std::shared_ptr<PSHMemoryCache> clears = PSHMemoryCache::create();
  std::shared_ptr<PSHMemoryCache> keeps = PSHMemoryCache::create();
  keeps->setClearWhenMemoryLow(false);
  std::shared_ptr<PSHReportCache> reports = PSHReportCache::create();
  clears->setObject(1, "k");
  keeps->setObject(1, "k");
  reports->addCacheObject(Value::dictionary({{"itime", 1}}), "7");
  plat::NotificationCenter::defaultCenter().post(plat::UIApplicationDidReceiveMemoryWarningNotification);
  plat::RunLoop::main().runUntilIdle();
  EXPECT_EQ(clears->cachedCount(), 0);
  EXPECT_EQ(keeps->cachedCount(), 1);
  EXPECT_EQ(reports->count(), 1) << "pending report items survive a memory warning";
}

TEST(PSHReportCache, SendingItemsMoveBackOnFailureAndLeaveOnSuccess) {
  std::shared_ptr<PSHReportCache> cache = PSHReportCache::create();
  const Value package = Value::array({Value::dictionary({{"n", 1}}), Value::dictionary({{"n", 2}})});
  cache->addSendingCacheObject(package, "1");
  cache->addSendingCacheObject(Value::dictionary({{"n", 3}}), "2");
  cache->changeSendingObjectFailedForKey("1");
  EXPECT_TRUE(cache->checkReportFlag("1"));
  EXPECT_EQ(cache->objectForKey("1"), package);
  cache->removeSendingObjectForKey("2");
  // The text is "0" although package 1 is pending, so it leaves pending items out.
  EXPECT_EQ(cache->description(), "0");
  cache->changeSendingObjectFailedForKey("2");
  EXPECT_FALSE(cache->checkReportFlag("2")) << "an answered package does not come back";

  cache->addSendingCacheObject(Value::dictionary({{"n", 4}}), "3");
  // Whatever was still being sent returns to the pending items, so an unanswered package can go
  // out again.
  cache->resetCache();
  EXPECT_TRUE(cache->checkReportFlag("3"));
  EXPECT_TRUE(cache->sendingPackageCache().empty());
}

TEST(PSHReportCache, OutgrowingItsByteLimitDropsATenthOfTheOldestPendingItems) {
  std::shared_ptr<PSHReportCache> cache = PSHReportCache::create();
  // The text of each item is 100 bytes under its share of the limit, which leaves room for the key
  // and the {"pad":""} around it; 150 of them stay below the limit. The last item has twice the
  // padding and goes over it.
  const size_t padding = PSHReportCache::kMaxCacheBytes / 150 - 100;
  for (int i = 0; i < 150; ++i) {
    cache->addCacheObject(Value::dictionary({{"pad", std::string(padding, 'x')}}), std::to_string(i));
  }
  ASSERT_EQ(cache->count(), 150) << "still below the limit";
  cache->addCacheObject(Value::dictionary({{"pad", std::string(2 * padding, 'y')}}), "last");
  // A tenth of 151 items, rounded down, is 15, so keys 0 to 14 go and 136 items remain.
  EXPECT_EQ(cache->count(), 151 - 15);
  EXPECT_FALSE(cache->checkReportFlag("14"));
  EXPECT_TRUE(cache->checkReportFlag("15"));
  EXPECT_TRUE(cache->checkReportFlag("last")) << "the newest item stays";
}

// The length the byte limit counts follows every change: each item counts
// once, wherever it is and however often it moved between the two parts.
TEST(PSHReportCache, TheCountedLengthFollowsEveryMove) {
  std::shared_ptr<PSHReportCache> cache = PSHReportCache::create();
  auto measured = [&] {
    size_t length = 0;
    for (const auto& [key, object] : cache->cacheObjects()) length += key.size() + PSHJSONLength(object);
    for (const auto& [key, object] : cache->sendingPackageCache()) length += key.size() + PSHJSONLength(object);
    return length;
  };
  const Value small = Value::dictionary({{"itime", 1700000000}});
  const Value package = Value::array({small, Value::dictionary({{"itime", 1700000001}, {"msg_id", "77"}})});
  // The steps share one cache and depend on their order: each starts from what the last one left.
  // Replacements swap a short value for a long one and the reverse, so a total that fails to
  // subtract the old length is caught.
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"add pending", [&] { cache->addCacheObject(small, "1"); }},
      {"add sending", [&] { cache->addSendingCacheObject(package, "2"); }},
      {"replace sending", [&] { cache->addSendingCacheObject(small, "2"); }},
      {"replace pending", [&] { cache->addCacheObject(package, "1"); }},
      {"sending fails", [&] { cache->changeSendingObjectFailedForKey("2"); }},
      {"sending again", [&] { cache->addSendingCacheObject(package, "3"); }},
      {"reset", [&] { cache->resetCache(); }},
      {"answered", [&] {
         cache->addSendingCacheObject(package, "4");
         cache->removeSendingObjectForKey("4");
       }},
      {"oldest dropped", [&] { cache->removeFirstObject(); }},
      {"removed by key", [&] { cache->removeCacheObjectForKey("3"); }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    step();
    EXPECT_EQ(cache->cacheLength(), measured());
  }
  // Before the last two steps items 1, 2 and 3 are pending; dropping the oldest and removing 3
  // leaves one.
  EXPECT_EQ(cache->count(), 1);
}

class PSHFileCacheTest : public ::testing::Test {
 protected:
  std::filesystem::path file(const char* name) const {
    return plat::Sandbox::current().cachesDirectory() / PSHFileCache::kCacheUser / name;
  }
  hbtest::TempDevice device_;
};

TEST_F(PSHFileCacheTest, ValuesAndModelsSurviveARestart) {
  std::shared_ptr<PSHReportCache> reports = PSHReportCache::create();
  // Key 2 is added before key 1 so that insertion order differs from sorted order; only a store
  // that keeps the order gives "2", "1" back.
  reports->addCacheObject(Value::dictionary({{"itime", 1700000000}}), "2");
  reports->addCacheObject(Value::dictionary({{"itime", 1700000001}}), "1");
  reports->addSendingCacheObject(Value::dictionary({{"itime", 1700000002}}), "3");
  {
    std::shared_ptr<PSHFileCache> cache = PSHFileCache::create("VEDUZIDIV");
    cache->setObject(PSHObject(reports), "__PSHHistroyCache");
    cache->setObject(PSHObject(Value(12)), "vared_user_default_badge_number");
    cache->setObject(PSHObject(PSHObject::Set{{Value::array({"trace"})}}), "__PSHCrashLog");
    cache->setObject(PSHObject(Value(1)), "gone");
    // Storing nil removes the entry, so nothing under this key is found after the restart.
    cache->setObject(PSHObject(), "gone");
    ASSERT_TRUE(cache->synchronize());
  }
  // The first cache object is gone by now, so the values can only come from the file.
  std::shared_ptr<PSHFileCache> cache = PSHFileCache::create("VEDUZIDIV");
  EXPECT_FALSE(cache->hasObjectForKey("gone"));
  EXPECT_TRUE(cache->objectForKey("missing").isNil());
  EXPECT_EQ(cache->objectForKey("vared_user_default_badge_number"), PSHObject(Value(12)));
  EXPECT_TRUE(cache->objectForKey("__PSHCrashLog").isSet());
  std::shared_ptr<PSHReportCache> back = cache->objectForKey("__PSHHistroyCache").modelAs<PSHReportCache>();
  ASSERT_NE(back, nullptr);
  EXPECT_THAT(back->cacheKeys(), ::testing::ElementsAre("2", "1"));
  EXPECT_EQ(back->sendingPackageCache(), reports->sendingPackageCache());
}

TEST_F(PSHFileCacheTest, AFailedWriteLeavesThePreviousFile) {
  std::shared_ptr<PSHFileCache> cache = PSHFileCache::create("VEDUZIDIV");
  cache->setObject(PSHObject(Value("old")), "key");
  ASSERT_TRUE(cache->synchronize());
  cache->setObject(PSHObject(Value("new")), "key");
  // Makes the next write fail. The reset after it keeps the fault setting from reaching later
  // writes.
  plat::FileFaults::failNthWrite(1);
  EXPECT_FALSE(cache->synchronize());
  plat::FileFaults::reset();
  EXPECT_EQ(PSHFileCache::create("VEDUZIDIV")->objectForKey("key"), PSHObject(Value("old")));
  EXPECT_EQ(cache->objectForKey("key"), PSHObject(Value("new"))) << "memory keeps the newer value for the next write";
}

TEST_F(PSHFileCacheTest, EnteringTheBackgroundWritesTheFile) {
  std::shared_ptr<PSHFileCache> cache = PSHFileCache::create("VEDUZIDIV");
  cache->setObject(PSHObject(Value("kept")), "key");
  plat::NotificationCenter::defaultCenter().post(plat::UIApplicationDidEnterBackgroundNotification);
  plat::RunLoop::main().runUntilIdle();
  EXPECT_EQ(PSHFileCache::create("VEDUZIDIV")->objectForKey("key"), PSHObject(Value("kept")));
}

TEST_F(PSHFileCacheTest, OnlyTheBackgroundAndAMemoryWarningWriteTheFile) {
  struct Case {
    const char* notice;
    bool writes;
  };
  int n = 0;
  for (const Case c : {Case{plat::UIApplicationDidReceiveMemoryWarningNotification, true},
                       Case{plat::UIApplicationWillResignActiveNotification, false},
                       Case{plat::UIApplicationWillTerminateNotification, false},
                       Case{plat::UIApplicationDidBecomeActiveNotification, false},
                       Case{plat::UIApplicationWillEnterForegroundNotification, false}}) {
    SCOPED_TRACE(c.notice);
    // Each notice gets its own file name, otherwise a file written in the first row would make the
    // later ones seem to write too.
    const std::string name = "notice" + std::to_string(++n);
    std::shared_ptr<PSHFileCache> cache = PSHFileCache::create(name);
    cache->setObject(PSHObject(Value("kept")), "key");
    plat::NotificationCenter::defaultCenter().post(c.notice);
    plat::RunLoop::main().runUntilIdle();
    EXPECT_EQ(std::filesystem::exists(file(name.c_str())), c.writes);
  }
}

TEST_F(PSHFileCacheTest, TheOlderArchiveIsMovedInOnceAndRemoved) {
  const Value old = Value::dictionary({{"__PSHStart_time", 1700000000.5},
                                       {"__PSHLastDeviceInfo", Value::dictionary({{"model", "iPhone7,2"}})}});
  std::optional<plat::Data> archive = plat::keyed_archive::archive(old);
  ASSERT_TRUE(archive);
  // The archive is placed by hand before any cache exists, since creating the cache is what
  // triggers the move.
  std::filesystem::create_directories(file("VARED").parent_path());
  ASSERT_TRUE(plat::files::writeAtomically(file("VARED"), *archive));

  std::shared_ptr<PSHFileCache> cache = PSHFileCache::create("VEDUZIDIV");
  EXPECT_FALSE(std::filesystem::exists(file("VARED")));
  EXPECT_EQ(cache->objectForKey("__PSHStart_time").toValue(), Value(1700000000.5));
  EXPECT_EQ(cache->objectForKey("__PSHLastDeviceInfo").toValue(), old["__PSHLastDeviceInfo"]);
  // The old archive is gone and nothing here called synchronize, so this value shows that the move
  // wrote the new file itself.
  EXPECT_EQ(PSHFileCache::create("VEDUZIDIV")->objectForKey("__PSHStart_time").toValue(), Value(1700000000.5));
}

// A cache file, or an older archive, that cannot be read is kept aside for
// the reports it holds: neither the next write nor the move-in replaces it.
TEST_F(PSHFileCacheTest, FilesThatCannotBeReadAreKeptAside) {
  // In the second pass the readable VEDUZIDIV file written by the first is still there, so a
  // damaged archive is set aside even when a current cache file exists.
  for (const char* name : {"VEDUZIDIV", "VARED"}) {
    SCOPED_TRACE(name);
    const std::string garbage = std::string("{\"cut\": ") + name;
    std::filesystem::create_directories(file(name).parent_path());
    ASSERT_TRUE(plat::files::writeAtomically(file(name), plat::Data(garbage.begin(), garbage.end())));

    std::shared_ptr<PSHFileCache> cache = PSHFileCache::create("VEDUZIDIV");
    EXPECT_FALSE(cache->hasObjectForKey("cut"));
    cache->setObject(PSHObject(Value("new")), "key");
    ASSERT_TRUE(cache->synchronize());
    const std::vector<std::filesystem::path> aside = hbtest::filesMovedAside(file(name));
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(plat::files::contentsOfFile(aside.front()), plat::Data(garbage.begin(), garbage.end()));
    EXPECT_EQ(PSHFileCache::create("VEDUZIDIV")->objectForKey("key"), PSHObject(Value("new")));
  }
}

TEST(PSHPage, AFinishedPageLastsAtLeastOneSecond) {
  struct Case {
    double start, stop;
    int64_t duration;
  };
  // Durations are cut to whole seconds and then raised to at least 1: 2.9 s gives 2, 0.4 s gives
  // 1. A stop before the start, 100 to 90, also gives 1, so a clock set back cannot yield a
  // negative time.
  for (const Case c : {Case{100, 100.4, 1}, Case{100, 102.9, 2}, Case{100, 100, 1}, Case{100, 90, 1}}) {
    SCOPED_TRACE(c.stop);
    PSHPage page("p");
    page.PFStart(c.start);
    page.PFStop(c.stop);
    EXPECT_EQ(page.duration, c.duration);
  }
  EXPECT_EQ(PSHPage().pageName, "unknow");
}

}  // namespace

namespace {

// The application's notices are posted on the main thread; caches living on
// the push client thread must hear them there (their thread checkers abort
// on any other thread).
TEST_F(PSHFileCacheTest, ApplicationNoticesFromTheMainThreadAreHandledOnTheCachesOwnThread) {
  pshtest::PushThread push(std::make_shared<plat::VirtualClock>());
  std::shared_ptr<PSHFileCache> fileCache;
  std::shared_ptr<PSHMemoryCache> memory;
  // The caches are created on the push thread, because that makes it the thread they belong to.
  push.call([&] {
    fileCache = PSHFileCache::create("VEDUZIDIV");
    fileCache->setObject(PSHObject(Value("kept")), "key");
    memory = PSHMemoryCache::create();
    memory->setObject(1, "k");
  });
  plat::NotificationCenter::defaultCenter().post(plat::UIApplicationDidReceiveMemoryWarningNotification);
  plat::NotificationCenter::defaultCenter().post(plat::UIApplicationDidEnterBackgroundNotification);
  // The notices are posted on the main thread but handled on the other one, so the test has to
  // wait for both effects and cannot check at once.
  EXPECT_TRUE(push.runUntil([&] { return memory->cachedCount() == 0 && std::filesystem::exists(file("VEDUZIDIV")); }));
  // Both caches are released on their own thread. Left to the end of the function, their last
  // references would go on the main thread.
  push.call([&] {
    fileCache.reset();
    memory.reset();
  });
  EXPECT_EQ(PSHFileCache::create("VEDUZIDIV")->objectForKey("key"), PSHObject(Value("kept")));
}

}  // namespace
