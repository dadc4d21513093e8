/*
 * Exercises UserDefaults against a real preferences file in a temporary device folder. Changes go
 * in through the shared object that standardUserDefaults() gives for the current device and
 * application, and are then checked on two sides: in memory through that same object, and on disk
 * through a second UserDefaults opened on the same path. The two sides differ when a write failed,
 * when a value is only registered, or when the file was changed from outside, and much of the
 * suite pins down those gaps. Injected write faults and captured log text make the failing paths
 * visible.
 */
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/files/device.h"
#include "platform/foundation/files/file_faults.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/plist/plist.h"
#include "support/device_fixture.h"
#include "support/moved_aside.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using plat::UserDefaults;
using plat::Value;

// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// fails when the file is missing.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The parent folders come first because ofstream does not create them. The unnamed stream is
// destroyed at the end of its statement, so the bytes are flushed and the file closed before the
// caller goes on.
void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own device
// and no preferences left by another.
class UserDefaultsTest : public ::testing::Test {
 protected:
  // The path is spelled out from its parts rather than asked of UserDefaults, so a change of
  // location in the code under test shows up as a failure.
  fs::path preferencesFile() const {
    return device_.deviceFolder() / "Applications" / hbtest::TempDevice::kBundleIdentifier / "Library/Preferences" /
           (std::string(hbtest::TempDevice::kBundleIdentifier) + ".plist");
  }
  // What a fresh reader of the file sees.
  Value storedValue(std::string_view key) const { return UserDefaults(preferencesFile()).objectForKey(key); }

  hbtest::TempDevice device_;
};

TEST_F(UserDefaultsTest, ValuesSurviveARoundTripThroughThePreferencesFile) {
  // The numbers and the date are exact in binary (2.5, and half a second on the date), so equality
  // after the round trip needs no tolerance. The bytes 0 and 255 would expose handling that stops
  // at a zero or narrows to text.
  const Value::Dictionary values{
      {"text", "UserHasLaunched"},
      {"integer", 42},
      {"negative", -7},
      {"real", 2.5},
      {"flag", true},
      {"off", false},
      {"bytes", plat::Data{0, 1, 254, 255}},
      {"date", plat::Date{1'300'000'000.5}},
      {"list", Value::array({"a", 1, Value::array({2.5})})},
      {"nested", Value::dictionary({{"inner", Value::dictionary({{"x", "y"}})}})},
      {"empty text", ""},
  };
  auto defaults = UserDefaults::standardUserDefaults();
  // A true result says that the value was accepted, not that it reached the disk: setObject also
  // gives true when the write behind it fails. The file is therefore examined separately below.
  for (const auto& [key, value] : values) EXPECT_TRUE(defaults->setObject(value, key)) << key;

  ASSERT_TRUE(fs::exists(preferencesFile()));
  EXPECT_EQ(readText(preferencesFile()).substr(0, 6), "bplist") << "kept as a binary property list";
  UserDefaults reader(preferencesFile());
  for (const auto& [key, value] : values) {
    Value read = reader.objectForKey(key);
    EXPECT_EQ(read, value) << key;
    // The type is compared on its own, so true coming back as 1 fails however equality treats
    // numbers of different kinds.
    EXPECT_EQ(read.type(), value.type()) << key << ": booleans, integers and reals stay apart";
  }
  // Comparing whole dictionaries also catches extra keys, which the loop over the expected ones
  // cannot notice.
  EXPECT_EQ(Value(reader.dictionaryRepresentation()), Value(values));
}

TEST_F(UserDefaultsTest, StandardDefaultsBelongToTheCurrentDeviceAndApplication) {
  auto defaults = UserDefaults::standardUserDefaults();
  // Asking twice yields the same shared object, which is what lets separate callers see one
  // another's changes before a write.
  EXPECT_EQ(defaults, UserDefaults::standardUserDefaults());
  EXPECT_EQ(defaults->preferencesFile(), preferencesFile());
  defaults->setObject("first device", "where");
  {
    // While this second device lives it is the current one; when the block ends the first is
    // current again, with its stored value still there.
    hbtest::TempDevice second;
    auto other = UserDefaults::standardUserDefaults();
    EXPECT_NE(other, defaults);
    EXPECT_TRUE(other->objectForKey("where").isAbsent());
    other->setObject("second device", "where");
  }
  EXPECT_EQ(UserDefaults::standardUserDefaults()->objectForKey("where"), Value("first device"));

  // Changing the bundle identifier alone is enough to switch files. The identifier occurs twice in
  // the path, as the application folder and as the file name.
  device_.setInfoDictionary({{"CFBundleIdentifier", "org.other.app"}});
  auto otherApplication = UserDefaults::standardUserDefaults();
  EXPECT_EQ(otherApplication->preferencesFile(),
            device_.deviceFolder() / "Applications/org.other.app/Library/Preferences/org.other.app.plist");
  EXPECT_TRUE(otherApplication->objectForKey("where").isAbsent());
}

TEST_F(UserDefaultsTest, TypedReadsUseThePlatformCoercions) {
  struct Case {
    const char* name;
    Value stored;
    // nullopt means that no string is given at all, which differs from an empty string.
    std::optional<std::string> text;
    int64_t integer;
    double real;
    bool flag;
  };
  // Reals are cut toward zero, so 3.9 reads as 3 and -3.9 as -3. Text is read as a number up to
  // the first character that does not fit: "  42abc" skips the spaces and stops at 'a', giving 42.
  // "YES" has no digits and so reads as 0, yet its flag is true. Data, dates and containers give
  // no string, zero and false.
  const Case cases[] = {
      {"text number", "2", "2", 2, 2.0, true},
      {"text real", "2.7", "2.7", 2, 2.7, true},
      {"text yes", "YES", "YES", 0, 0.0, true},
      {"text true", "true", "true", 0, 0.0, true},
      {"text no", "NO", "NO", 0, 0.0, false},
      {"text with space and tail", "  42abc", "  42abc", 42, 42.0, true},
      {"text negative", "-1", "-1", -1, -1.0, true},
      {"text zero", "0", "0", 0, 0.0, false},
      {"text word", "hello", "hello", 0, 0.0, false},
      {"integer", 7, "7", 7, 7.0, true},
      {"integer zero", 0, "0", 0, 0.0, false},
      {"real", 3.9, "3.9", 3, 3.9, true},
      {"negative real", -3.9, "-3.9", -3, -3.9, true},
      {"true", true, "1", 1, 1.0, true},
      {"false", false, "0", 0, 0.0, false},
      {"data", plat::Data{1, 2}, std::nullopt, 0, 0.0, false},
      {"date", plat::Date{5}, std::nullopt, 0, 0.0, false},
      {"array", Value::array({1}), std::nullopt, 0, 0.0, false},
      {"dictionary", Value::dictionary({{"a", 1}}), std::nullopt, 0, 0.0, false},
      {"missing", Value(), std::nullopt, 0, 0.0, false},
  };
  auto defaults = UserDefaults::standardUserDefaults();
  for (const Case& c : cases) {
    // The same key is reused, so each round replaces the last. In the final round the absent value
    // removes the key, and the reads then meet a key that really is missing.
    defaults->setObject(c.stored, "key");
    EXPECT_EQ(defaults->stringForKey("key"), c.text) << c.name;
    EXPECT_EQ(defaults->integerForKey("key"), c.integer) << c.name;
    EXPECT_DOUBLE_EQ(defaults->doubleForKey("key"), c.real) << c.name;
    EXPECT_EQ(defaults->boolForKey("key"), c.flag) << c.name;
  }
}

TEST_F(UserDefaultsTest, ContainerAndDataReadsAnswerOnlyTheirOwnType) {
  auto defaults = UserDefaults::standardUserDefaults();
  defaults->setObject(Value::array({"a", 2}), "array");
  defaults->setObject(Value::dictionary({{"k", "v"}}), "dictionary");
  defaults->setObject(plat::Data{9, 8}, "data");
  defaults->setObject("text", "string");

  // The extra parentheses are needed because the preprocessor would split the macro's arguments at
  // the comma inside the braces.
  EXPECT_EQ(defaults->arrayForKey("array"), (Value::Array{"a", 2}));
  EXPECT_EQ(defaults->dictionaryForKey("dictionary"), (Value::Dictionary{{"k", "v"}}));
  EXPECT_EQ(defaults->dataForKey("data"), (plat::Data{9, 8}));
  // A value of another type answers like a missing key, not with a conversion or an empty
  // container.
  for (const char* other : {"dictionary", "data", "string", "missing"}) {
    EXPECT_FALSE(defaults->arrayForKey(other)) << other;
  }
  for (const char* other : {"array", "data", "string", "missing"}) {
    EXPECT_FALSE(defaults->dictionaryForKey(other)) << other;
  }
  for (const char* other : {"array", "dictionary", "string", "missing"}) {
    EXPECT_FALSE(defaults->dataForKey(other)) << other;
  }
}

TEST_F(UserDefaultsTest, RegisteredValuesStandBehindPersistentOnes) {
  auto defaults = UserDefaults::standardUserDefaults();
  // After both calls volume is 7 from the second, while name survives from the first: registering
  // merges key by key and does not replace the whole set.
  defaults->registerDefaults({{"volume", 5}, {"name", "registered"}});
  defaults->registerDefaults({{"volume", 7}, {"extra", true}});  // later registrations add and replace
  EXPECT_EQ(defaults->integerForKey("volume"), 7);
  EXPECT_EQ(defaults->stringForKey("name"), "registered");

  defaults->setObject("stored", "name");
  EXPECT_EQ(defaults->stringForKey("name"), "stored");
  // The merged view holds one entry per key, with the stored name covering the registered one.
  EXPECT_EQ(defaults->dictionaryRepresentation(),
            (Value::Dictionary{{"volume", 7}, {"name", "stored"}, {"extra", true}}));

  // Removal takes away the stored value only, so the registered one shows through again instead of
  // the key becoming absent.
  defaults->removeObjectForKey("name");
  EXPECT_EQ(defaults->stringForKey("name"), "registered");

  // The registration domain is never written.
  defaults->setObject(1, "written");
  // storedValue() opens its own reader, which has no registrations, so anything it finds must come
  // from the file. Storing "written" just before made sure that a file was written after the
  // registrations.
  EXPECT_TRUE(storedValue("volume").isAbsent());
  EXPECT_TRUE(storedValue("name").isAbsent());
  EXPECT_EQ(storedValue("written"), Value(1));
}

TEST_F(UserDefaultsTest, AbsentRemovesAndNonPropertyListValuesAreRefused) {
  auto defaults = UserDefaults::standardUserDefaults();
  defaults->setObject("kept", "key");

  plat::LogCapture log;
  // The null stands alone, inside an array, and two dictionaries deep, so a check of the outermost
  // value or of one level only would let some of these through.
  for (const Value& refused : {Value::null(), Value::array({1, Value::null()}),
                               Value::dictionary({{"inner", Value::dictionary({{"x", Value::null()}})}})}) {
    EXPECT_FALSE(defaults->setObject(refused, "key")) << refused.description();
  }
  EXPECT_EQ(log.count("not a property list value"), 3u);
  EXPECT_EQ(defaults->objectForKey("key"), Value("kept"));

  // An absent Value is not the same as Value::null(): it is accepted and acts as a removal, in
  // memory and in the file.
  EXPECT_TRUE(defaults->setObject(Value(), "key"));
  EXPECT_TRUE(defaults->objectForKey("key").isAbsent());
  EXPECT_TRUE(storedValue("key").isAbsent());
}

TEST_F(UserDefaultsTest, UnreadableFileIsTreatedAsEmptyAndKeptAsideOnTheNextWrite) {
  const std::string garbage = "not a property list \x01\x02";
  // The second text is well-formed XML, but its root is a string. Since defaults need a dictionary
  // at the root, it counts as unreadable too.
  const std::string contents[] = {garbage, "<?xml version=\"1.0\"?><plist><string>x</string></plist>"};
  for (size_t i = 0; i < std::size(contents); ++i) {
    // Without the reset the shared object could answer from the previous round's memory and never
    // load the contents put in place here.
    UserDefaults::resetStandardUserDefaults();
    writeText(preferencesFile(), contents[i]);

    plat::LogCapture log;
    auto defaults = UserDefaults::standardUserDefaults();
    EXPECT_TRUE(log.contains(preferencesFile().string()));
    EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
    defaults->registerDefaults({{"registered", 1}});
    EXPECT_EQ(readText(preferencesFile()), contents[i]) << "reading does not overwrite";
    EXPECT_FALSE(defaults->synchronize()) << "the file still cannot be read";
    EXPECT_EQ(readText(preferencesFile()), contents[i]);

    // The first real change is what moves the bad file aside; loading, registering and
    // synchronizing left it where it was. Round 0 leaves one file aside and round 1 leaves two,
    // hence i + 1.
    EXPECT_TRUE(defaults->setObject("fresh", "key"));
    const std::vector<fs::path> aside = hbtest::filesMovedAside(preferencesFile());
    ASSERT_EQ(aside.size(), i + 1) << "an earlier file moved aside is never replaced";
    EXPECT_EQ(readText(aside.back()), contents[i]);
    EXPECT_EQ(storedValue("key"), Value("fresh"));
  }
}

// A file of which only part can be read gives that part, and the part joins
// the next write, while the whole file is kept aside.
TEST_F(UserDefaultsTest, WhatCanBeReadOfADamagedFileIsKept) {
  plat::Data bytes = *plat::plist::write(Value::dictionary({{"kept", "intact"}, {"lost", "damaged"}}),
                                         plat::plist::Format::Binary);
  const std::string text(bytes.begin(), bytes.end());
  // In a binary property list 0x57 marks an ASCII string of 7 bytes, the length of "damaged", and
  // + 1 steps past that marker to the 'd'. The literal is split because "\x57da" would be taken as
  // one longer hex escape. Replacing a byte in place keeps the size and all offsets, so the other
  // entry stays readable.
  bytes[text.find("\x57" "damaged") + 1] = 0xFF;  // no ASCII
  writeText(preferencesFile(), std::string(bytes.begin(), bytes.end()));

  plat::LogCapture log;
  auto defaults = UserDefaults::standardUserDefaults();
  EXPECT_TRUE(log.contains("is unreadable"));
  EXPECT_EQ(defaults->objectForKey("kept"), Value("intact"));
  EXPECT_TRUE(defaults->objectForKey("lost").isAbsent());

  EXPECT_TRUE(defaults->setObject("new", "added"));
  EXPECT_EQ(storedValue("kept"), Value("intact"));
  EXPECT_EQ(storedValue("added"), Value("new"));
  const std::vector<fs::path> aside = hbtest::filesMovedAside(preferencesFile());
  ASSERT_EQ(aside.size(), 1u);
  // What is kept aside is the damaged file byte for byte, not the part that could be read from it.
  EXPECT_EQ(readText(aside.front()), std::string(bytes.begin(), bytes.end()));
}

TEST_F(UserDefaultsTest, FailedWriteKeepsTheOldFileAndIsRetried) {
  auto defaults = UserDefaults::standardUserDefaults();
  defaults->setObject("old", "key");
  const std::string before = readText(preferencesFile());

  // Armed after "old" is stored, so write 1 is the one that "new" causes.
  plat::FileFaults::failNthWrite(1);
  plat::LogCapture log;
  EXPECT_TRUE(defaults->setObject("new", "key"));
  EXPECT_TRUE(log.contains("Cannot write preferences file"));
  EXPECT_EQ(readText(preferencesFile()), before);
  EXPECT_EQ(storedValue("key"), Value("old"));
  EXPECT_EQ(defaults->objectForKey("key"), Value("new")) << "the change stays in memory";
  EXPECT_TRUE(defaults->hasUnwrittenChanges());

  // The fault covered one write, so this retry succeeds and clears the unwritten state without the
  // value being set again.
  EXPECT_TRUE(defaults->synchronize());
  EXPECT_EQ(storedValue("key"), Value("new"));
  EXPECT_FALSE(defaults->hasUnwrittenChanges());
}

TEST_F(UserDefaultsTest, FailedWriteIsRetriedByTheNextChangeEvenAnEmptyOne) {
  auto defaults = UserDefaults::standardUserDefaults();
  plat::FileFaults::failEveryWrite();
  plat::LogCapture log;
  defaults->setObject(1, "a");
  EXPECT_FALSE(defaults->synchronize());
  EXPECT_FALSE(fs::exists(preferencesFile()));

  plat::FileFaults::reset();
  // Removing a key that does not exist changes nothing, yet it still flushes the pending "a" left
  // by the failed writes.
  defaults->removeObjectForKey("never there");
  EXPECT_EQ(storedValue("a"), Value(1));
}

TEST_F(UserDefaultsTest, SynchronizeTakesInChangesMadeToTheFile) {
  auto defaults = UserDefaults::standardUserDefaults();
  defaults->setObject("/outside/the/home", "WebDatabaseDirectory");
  defaults->setObject("kept", "other");

  plat::Value changed = plat::Value::dictionary({{"WebDatabaseDirectory", "/home/Library/Caches"}, {"other", "kept"}});
  // This goes around the UserDefaults object, and in XML where the object itself writes binary.
  // The object keeps answering from memory until synchronize(), which takes the file's values
  // since no change of its own is waiting.
  ASSERT_TRUE(plat::plist::writeFile(preferencesFile(), changed, plat::plist::Format::Xml));
  EXPECT_EQ(defaults->stringForKey("WebDatabaseDirectory"), "/outside/the/home");
  EXPECT_TRUE(defaults->synchronize());
  EXPECT_EQ(defaults->stringForKey("WebDatabaseDirectory"), "/home/Library/Caches");
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
  auto defaults = UserDefaults::standardUserDefaults();
  constexpr int kThreads = 4;
  constexpr int kKeysPerThread = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop variable changes while the threads run.
    threads.emplace_back([t, defaults] {
      for (int i = 0; i < kKeysPerThread; ++i) {
        // Keys such as "t2k14" name both thread and round, so no two writes share a key and none
        // may legitimately replace another.
        std::string key = "t" + std::to_string(t) + "k" + std::to_string(i);
        defaults->setObject(i, key);
        EXPECT_EQ(defaults->integerForKey(key), i);
      }
    });
  }
  // All writers must be finished before the file is counted, and destroying a thread that was not
  // joined would end the process.
  for (std::thread& thread : threads) thread.join();

  UserDefaults reader(preferencesFile());
  // 4 threads with 15 keys make 60 entries. Fewer would mean that one writer saved a state lacking
  // another's key.
  EXPECT_EQ(reader.dictionaryRepresentation().size(), static_cast<size_t>(kThreads * kKeysPerThread));
}

}  // namespace
