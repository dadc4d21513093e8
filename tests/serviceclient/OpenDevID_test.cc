/*
 * Checks how the device identifier is decided and stored, with most cases run through each client
 * facade. The identifier lives in three places: a cache in the process, a record in the
 * application's user defaults, and copies in numbered pasteboard slots shared by the applications
 * of a device. A test seeds slots or the local record, asks a client for the value, then reads the
 * stores directly to see what was written. Clearing the cache between two calls makes the second
 * decide from the stores, as a new launch would. The last tests use a real second process, which
 * is this binary running one disabled test.
 */
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/plist/keyed_archive.h"
#include "platform/foundation/plist/plist.h"
#include "platform/pasteboard/pasteboard.h"
#include "platform/pasteboard/self_process.h"
#include "serviceclient/facades.h"
#include "support/device_fixture.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using plat::Pasteboard;
using plat::Value;
using serviceclient::OpenDevID;
using ::testing::ElementsAre;

// What an opted-out application gets: as long as a real identifier, so callers cannot tell by
// length.
const std::string kZeros(40, '0');
// 32 letters and 8 digits make the 40 lowercase hexadecimal characters of a well-formed
// identifier, so a test may expect it to be adopted from storage.
const std::string kIdV = std::string(32, 'a') + "00000001";
const std::string kIdW = std::string(32, 'b') + "00000002";

// Opens the slot without creating it, so that looking does not change what existingSlots()
// reports. A missing slot reads as an empty record.
Value::Dictionary slotRecord(int slot) {
  auto pasteboard = Pasteboard::pasteboardWithName(OpenDevID::slotName(slot), false);
  return pasteboard ? OpenDevID::_getDictFromPasteboard(*pasteboard) : Value::Dictionary();
}

// "(none)" covers a missing slot, a missing key and a value that is not a string. It cannot equal
// a 40-character identifier, so comparisons fail with a readable message.
std::string slotIdentifier(int slot) {
  const Value record(slotRecord(slot));
  return record[OpenDevID::kIdentifierKey].isString() ? record[OpenDevID::kIdentifierKey].asString() : "(none)";
}

// Slots come in ascending order, which lets the tests compare the whole list with ElementsAre.
std::vector<int> existingSlots() {
  std::vector<int> slots;
  for (int slot = 0; slot < OpenDevID::kSlotCount; ++slot) {
    if (Pasteboard::pasteboardWithName(OpenDevID::slotName(slot), false)) slots.push_back(slot);
  }
  return slots;
}

// A slot as another application of the device would have left it.
void writeSlot(int slot, const Value::Dictionary& record) {
  auto pasteboard = Pasteboard::pasteboardWithName(OpenDevID::slotName(slot), true);
  // A failed ASSERT leaves this helper but not the test that called it; the test is marked failed
  // and goes on.
  ASSERT_TRUE(pasteboard);
  ASSERT_TRUE(OpenDevID::_setDict(record, *pasteboard));
}

// The application UID differs for each n, so no two of these slots seem to belong to one
// application, and none to the application under test.
Value::Dictionary otherApp(const std::string& identifier, int n) {
  return {{OpenDevID::kIdentifierKey, identifier},
          {OpenDevID::kAppUIDKey, "OTHER-APP-" + std::to_string(n)},
          {OpenDevID::kSlotKey, OpenDevID::slotName(n)}};
}

Value localRecord() { return plat::UserDefaults::standardUserDefaults()->objectForKey(OpenDevID::kUserDefaultsKey); }

std::string resultText(const plat::Error& error) { return error.userInfo[OpenDevID::kErrorDescriptionKey].stringValue(); }

// The cache belongs to the process and would carry an identifier from one test into the next. It
// is cleared after the members are built and again before they are destroyed, so both happen while
// the test's device exists.
class OpenDevIDFixture : public ::testing::Test {
 protected:
  OpenDevIDFixture() { OpenDevID::clearCachedValue(); }
  ~OpenDevIDFixture() override { OpenDevID::clearCachedValue(); }

  hbtest::TestEnvironment env_{{.sharedClock = true}};
  hbtest::TempDevice device_;
};

// Tests ask for values through ID, the client under test, but inspect the stores through
// serviceclient::OpenDevID, so both clients are held to the same slot names and keys.
template <typename Facade>
class OpenDevIDTest : public OpenDevIDFixture {
 protected:
  using ID = typename Facade::OpenDevID;
};
TYPED_TEST_SUITE(OpenDevIDTest, sctest::Facades, sctest::FacadeNames);

TYPED_TEST(OpenDevIDTest, FreshDeviceMakesAnIdentifierAndClaimsSlotZero) {
  using ID = typename TestFixture::ID;
  // The error is filled in on success too: code 0 with a text that says where the value came from.
  plat::Error error;
  const std::string value = ID::valueWithError(&error);
  EXPECT_TRUE(ID::isValidOpenDevID(value)) << value;
  EXPECT_EQ(error.domain, "com.vared.opendevid");
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(resultText(error), "OpenDevID succesfully retrieved");

  EXPECT_THAT(existingSlots(), ElementsAre(0));
  EXPECT_EQ(OpenDevID::slotName(0), "com.vared.opendevid.slot.0");
  // The slot has to outlive the application that made it, or other applications could not find the
  // identifier later.
  EXPECT_TRUE(Pasteboard::pasteboardWithName(OpenDevID::slotName(0), false)->isPersistent());
  const Value local = localRecord();
  ASSERT_TRUE(local.isDictionary());
  EXPECT_EQ(local["OpenDevID"], Value(value));
  EXPECT_EQ(local["OpenDevID_slot"], Value(OpenDevID::slotName(0)));
  EXPECT_EQ(local["OpenDevID_createdTS"], Value(plat::Date{plat::VirtualClock::kDefaultStart}));
  EXPECT_TRUE(local["OpenDevID_appUID"].isString());
  // Being opted out is marked by the presence of this key, so a fresh record must lack it.
  EXPECT_FALSE(local.contains("OpenDevID_optOutTS"));
  EXPECT_EQ(Value(slotRecord(0)), local) << "the slot holds the local record";

  // The cache was not cleared, so this call takes the short path. The code is still 0; just the
  // text tells the two paths apart.
  EXPECT_EQ(ID::valueWithError(&error), value);
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(resultText(error), "OpenDevID in cache from first call");
  EXPECT_EQ(ID::value(), value);
}

// Slots hold the record as a keyed archive under the scheme's type, so that
// every application of the scheme reads the others' records.
TYPED_TEST(OpenDevIDTest, SlotsHoldKeyedArchivesOfTheRecord) {
  using ID = typename TestFixture::ID;
  // Writes the bytes itself instead of calling _setDict, so the test pins the stored format and
  // not merely that the code can read what it wrote.
  auto raw = [](int slot, const Value::Dictionary& record) {
    auto pasteboard = Pasteboard::pasteboardWithName(OpenDevID::slotName(slot), true);
    ASSERT_TRUE(pasteboard);
    const std::optional<plat::Data> bytes = plat::keyed_archive::archive(Value(record));
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(pasteboard->setData(*bytes, "com.vared.opendevid"));
  };
  raw(0, otherApp(kIdV, 0));
  raw(1, otherApp(kIdV, 1));
  // An earlier build's plain property list still counts.
  auto plain = Pasteboard::pasteboardWithName(OpenDevID::slotName(2), true);
  ASSERT_TRUE(plain);
  ASSERT_TRUE(plain->setData(*plat::plist::write(Value(otherApp(kIdW, 2)), plat::plist::Format::Binary),
                             "com.vared.opendevid"));
  // Slots 0 and 1 outvote slot 2 by two to one.
  EXPECT_EQ(ID::value(), kIdV);

  // Slots 0 to 2 are occupied, the plain property list included, so the application's own copy
  // lands in slot 3.
  const std::optional<plat::Data> written =
      Pasteboard::pasteboardWithName(OpenDevID::slotName(3), false)->dataForPasteboardType("com.vared.opendevid");
  ASSERT_TRUE(written);
  const std::optional<Value> record = plat::keyed_archive::unarchive(*written);
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["OpenDevID"], Value(kIdV));
  EXPECT_EQ((*record)["OpenDevID_slot"], Value(OpenDevID::slotName(3)));
  EXPECT_EQ(slotIdentifier(2), kIdW);
}

TYPED_TEST(OpenDevIDTest, RelaunchKeepsTheIdentifierAndItsSlot) {
  using ID = typename TestFixture::ID;
  const std::string value = ID::value();
  // Dropping the cached value and the shared defaults object leaves just what was stored on the
  // device, which is what a relaunched application would find.
  ID::clearCachedValue();
  plat::UserDefaults::resetStandardUserDefaults();
  plat::Error error;
  EXPECT_EQ(ID::valueWithError(&error), value);
  EXPECT_EQ(error.code, 0);
  EXPECT_THAT(existingSlots(), ElementsAre(0)) << "no second slot for the same application";
}

TYPED_TEST(OpenDevIDTest, TheIdentifierMostSlotsHoldWins) {
  using ID = typename TestFixture::ID;
  // The minority identifier sits in the lowest slot, so taking the first one found would give
  // kIdW. The gap at slot 1 also shows that the search for copies does not stop at a free slot.
  writeSlot(0, otherApp(kIdW, 0));
  writeSlot(2, otherApp(kIdV, 2));
  writeSlot(3, otherApp(kIdV, 3));
  plat::Error error;
  EXPECT_EQ(ID::valueWithError(&error), kIdV);
  EXPECT_EQ(error.code, 0);
  EXPECT_THAT(existingSlots(), ElementsAre(0, 1, 2, 3)) << "the first free slot is taken";
  EXPECT_EQ(slotIdentifier(1), kIdV);
  EXPECT_EQ(localRecord()["OpenDevID"], Value(kIdV));
}

TYPED_TEST(OpenDevIDTest, LocalIdentifierWinsAndADifferentMajorityIsADiscrepancy) {
  using ID = typename TestFixture::ID;
  // The local record holds an identifier but no slot name, as if this application had not yet
  // written its copy. Two slots then agree on another identifier: the local one is still returned,
  // and code 2 reports the disagreement.
  plat::UserDefaults::standardUserDefaults()->setObject(Value::dictionary({{"OpenDevID", kIdW}}), "OpenDevID");
  writeSlot(0, otherApp(kIdV, 0));
  writeSlot(1, otherApp(kIdV, 1));
  plat::Error error;
  EXPECT_EQ(ID::valueWithError(&error), kIdW);
  EXPECT_EQ(error.code, 2);
  EXPECT_EQ(resultText(error),
            "Found a discrepancy between stored OpenDevID (reliable) and redundant copies; one of the apps on the "
            "device is most likely corrupting the OpenDevID protocol");
  EXPECT_EQ(slotIdentifier(2), kIdW) << "its own copy goes to the first free slot";
}

// Only identifiers of the scheme's form are taken from storage; a record that
// lacks one gets the identifier decided, so that the next launch agrees.
TYPED_TEST(OpenDevIDTest, MalformedStoredIdentifiersAreNeverAdopted) {
  using ID = typename TestFixture::ID;
  int slot = 0;
  // The values fail in different ways: uppercase letters at the right length, too short, not a
  // string, and 41 characters. Each goes into two slots, 0 to 7 in all, so that it would have a
  // majority over a single copy if it were counted.
  for (const Value& bad : {Value(std::string(40, 'A')), Value("short"), Value(42), Value(kIdV + "0")}) {
    writeSlot(slot++, {{OpenDevID::kIdentifierKey, bad}, {OpenDevID::kAppUIDKey, "OTHER"}});
    writeSlot(slot++, {{OpenDevID::kIdentifierKey, bad}, {OpenDevID::kAppUIDKey, "OTHER"}});
  }
  Pasteboard::pasteboardWithName(OpenDevID::slotName(slot), true)->setData(plat::Data{'j', 'u', 'n', 'k'},
                                                                          OpenDevID::kLabel);
  // With the local record malformed as well, nothing stored can be adopted and a new identifier
  // has to be made.
  plat::UserDefaults::standardUserDefaults()->setObject(Value::dictionary({{"OpenDevID", "NOT-AN-ID"}}), "OpenDevID");

  const std::string value = ID::value();
  EXPECT_TRUE(ID::isValidOpenDevID(value)) << value;
  EXPECT_EQ(slotIdentifier(0), value) << "a slot holding nothing usable is free";
  EXPECT_EQ(localRecord()["OpenDevID"], Value(value));
  // The second answer can match only if the new identifier replaced the malformed one in storage.
  ID::clearCachedValue();
  EXPECT_EQ(ID::value(), value);
}

TYPED_TEST(OpenDevIDTest, OptOutGivesZerosUntilOptedInAgain) {
  using ID = typename TestFixture::ID;
  const std::string value = ID::value();
  const Value slotBefore(slotRecord(0));
  // Moves the clock so that the opt-out time differs from the creation time: 12:26:40 plus 60
  // seconds is the 12:27:40 in the message below.
  this->env_.clock()->advance(std::chrono::seconds(60));
  ID::setOptOut(true);

  plat::Error error;
  // The identifier was cached by the first call, yet the opt-out takes effect without clearing the
  // cache.
  EXPECT_EQ(ID::valueWithError(&error), kZeros);
  EXPECT_EQ(error.code, 1);
  // The application's UUID is the one its record keeps from launch to launch.
  const std::string appUID = localRecord()["OpenDevID_appUID"].stringValue();
  EXPECT_THAT(appUID, ::testing::MatchesRegex("[0-9A-F-]{36}"));
  EXPECT_EQ(resultText(error),
            "Application with unique id " + appUID + " is opted-out from OpenDevID as of 2020-09-13 12:27:40 +0000");
  EXPECT_EQ(localRecord()["OpenDevID_optOutTS"], Value(plat::Date{plat::VirtualClock::kDefaultStart + 60}));
  EXPECT_EQ(Value(slotRecord(0)), slotBefore) << "opting out leaves the slots alone";

  ID::clearCachedValue();
  EXPECT_EQ(ID::value(), kZeros) << "the opt-out lasts beyond the process";
  ID::setOptOut(false);
  // The earlier identifier comes back, so opting out hides it but does not discard it.
  EXPECT_EQ(ID::valueWithError(&error), value);
  EXPECT_EQ(error.code, 0);
  EXPECT_FALSE(localRecord().contains("OpenDevID_optOutTS"));
}

TYPED_TEST(OpenDevIDTest, AllSlotsTakenAdoptsTheMajorityAndWritesNoSlot) {
  using ID = typename TestFixture::ID;
  // Slots 0 to 59 hold kIdV and the rest kIdW, so kIdV is the majority as long as kSlotCount stays
  // below 120.
  for (int slot = 0; slot < OpenDevID::kSlotCount; ++slot) writeSlot(slot, otherApp(slot < 60 ? kIdV : kIdW, slot));
  plat::Error error;
  EXPECT_EQ(ID::valueWithError(&error), kIdV);
  EXPECT_EQ(error.code, 0);
  // No slot was free to claim, so the local record names none.
  EXPECT_FALSE(localRecord().contains("OpenDevID_slot"));
  for (int slot = 0; slot < OpenDevID::kSlotCount; ++slot) {
    // The UID shows whose record a slot holds; a slot overwritten by this application would no
    // longer carry the other one's. ASSERT stops at the first mismatch instead of repeating it for
    // the remaining slots.
    ASSERT_EQ(Value(slotRecord(slot))["OpenDevID_appUID"], Value("OTHER-APP-" + std::to_string(slot)));
  }
}

TYPED_TEST(OpenDevIDTest, ThreadsOfOneProcessGetOneIdentifier) {
  using ID = typename TestFixture::ID;
  // The vector is sized before the threads start and not resized, so the references stay valid and
  // each thread writes a string of its own.
  std::vector<std::string> values(8);
  std::vector<std::thread> threads;
  for (std::string& value : values) threads.emplace_back([&value] { value = ID::value(); });
  for (std::thread& thread : threads) thread.join();
  // The cache starts empty, so the threads compete to make the identifier. One distinct value and
  // one claimed slot mean that it was decided once.
  EXPECT_EQ(std::set<std::string>(values.begin(), values.end()).size(), 1u);
  EXPECT_THAT(existingSlots(), ElementsAre(0));
}

// Both clients use one store, so they agree within a process ...
TEST_F(OpenDevIDFixture, BothClientsReportTheSameIdentifier) {
  const std::string pushRegistration = VArevazoOpenDevID::value();
  EXPECT_EQ(VVANOpenDevID::value(), pushRegistration);
  VVANOpenDevID::setOptOut(true);
  EXPECT_EQ(VArevazoOpenDevID::value(), kZeros) << "the opt-out is the application's, for both clients";
  VArevazoOpenDevID::setOptOut(false);
  EXPECT_EQ(VVANOpenDevID::value(), pushRegistration);
}

// ... and across processes. The child computes with the client its
// environment names, then with the other one, and writes both values.
TEST(OpenDevIDOtherProcess, DISABLED_Run) {
  // The DISABLED_ prefix keeps this out of ordinary runs; runProcess() starts it by name and sets
  // both variables.
  const char* resultFile = std::getenv("SC_OPENDEVID_RESULT");
  const char* client = std::getenv("SC_OPENDEVID_CLIENT");
  ASSERT_NE(resultFile, nullptr);
  ASSERT_NE(client, nullptr);
  const bool analyticsFirst = std::string(client) == "VVAN";
  const std::string first = analyticsFirst ? VVANOpenDevID::value() : VArevazoOpenDevID::value();
  // Without this the second client could answer from the first one's cached value and the
  // comparison would prove nothing.
  OpenDevID::clearCachedValue();
  const std::string second = analyticsFirst ? VArevazoOpenDevID::value() : VVANOpenDevID::value();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the process exits and the parent reads it.
  std::ofstream(resultFile) << first << "\n" << second << "\n";
}

// Parent and child share one device folder, and so the same slots, while the bundle folder decides
// which application the child is.
class OpenDevIDTwoProcessTest : public OpenDevIDFixture {
 protected:
  // Runs a second process of this device: the same application when
  // `bundle` is empty, else an application of its own with that identifier.
  std::pair<std::string, std::string> runProcess(const std::string& client, const std::string& bundle = "") {
    fs::path bundleFolder = device_.bundleFolder();
    if (!bundle.empty()) {
      bundleFolder = scratch_ / (bundle + ".app");
      fs::create_directories(bundleFolder);
      EXPECT_TRUE(plat::plist::writeFile(bundleFolder / "Info.plist",
                                         Value::dictionary({{"CFBundleIdentifier", bundle}}), plat::plist::Format::Xml));
    }
    // The client and bundle in the name keep the runs of one test from reading each other's
    // results.
    const fs::path result = scratch_ / (client + bundle + ".result");
    hbtest::SelfProcess child("OpenDevIDOtherProcess.DISABLED_Run",
                              {{"HB_DEVICE_DIR", device_.deviceFolder().string()},
                               {"HB_BUNDLE_DIR", bundleFolder.string()},
                               {"SC_OPENDEVID_CLIENT", client},
                               {"SC_OPENDEVID_RESULT", result.string()}},
                              scratch_ / (client + bundle + ".output"));
    // The result file is complete only once the child has ended. EXPECT is used because ASSERT
    // cannot be used in a function that returns a value.
    EXPECT_TRUE(child.wait());
    std::pair<std::string, std::string> values;
    // If the child wrote nothing, both strings stay empty and the caller's comparisons fail too.
    std::ifstream(result) >> values.first >> values.second;
    return values;
  }

  hbtest::TempDir scratch_;
};

TEST_F(OpenDevIDTwoProcessTest, BothClientsGiveOneIdentifierAcrossProcesses) {
  const std::string mine = VArevazoOpenDevID::value();
  ASSERT_TRUE(OpenDevID::isValidOpenDevID(mine));

  // The same application in another process, starting with either client.
  for (const std::string client : {"VVAN", "VArevazo"}) {
    const auto [first, second] = runProcess(client);
    EXPECT_EQ(first, mine) << client;
    EXPECT_EQ(second, mine) << client;
  }
  // Another application of the device finds it through the slots.
  const auto [first, second] = runProcess("VVAN", "com.example.other");
  EXPECT_EQ(first, mine);
  EXPECT_EQ(second, mine);
  // The two runs of the same application added no slot; the other application claimed slot 1.
  EXPECT_THAT(existingSlots(), ElementsAre(0, 1));
  EXPECT_EQ(slotIdentifier(1), mine);
  EXPECT_EQ(VVANOpenDevID::value(), mine);
}

TEST_F(OpenDevIDTwoProcessTest, AnIdentifierMadeElsewhereIsAdoptedByBothClients) {
  // The child runs before this process has asked for a value, so the identifier can reach this
  // application only through the slot the child wrote.
  const auto [first, second] = runProcess("VVAN", "com.example.first");
  ASSERT_TRUE(OpenDevID::isValidOpenDevID(first)) << first;
  EXPECT_EQ(second, first);
  EXPECT_EQ(VArevazoOpenDevID::value(), first);
  OpenDevID::clearCachedValue();
  EXPECT_EQ(VVANOpenDevID::value(), first);
}

}  // namespace
