/*
 * Checks how the applications of one device come to share a single device identifier. Each
 * application leaves a dictionary in a numbered pasteboard, called a slot here, and keeps its own
 * copy in user defaults; the computed value is also cached for the life of the process. A test
 * seeds slots or user defaults, asks for the value, then reads both stores back through the
 * helpers at the top. The later tests start this same test binary again as further applications,
 * steer them through environment variables and read their answers from result files.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/plist/plist.h"
#include "platform/pasteboard/pasteboard.h"
#include "platform/pasteboard/self_process.h"
#include "pushclient/utilities/PSHDeviceUtilities.h"
#include "pushclient/utilities/PSHOpenDevID.h"
#include "support/device_fixture.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using plat::Pasteboard;
using plat::Value;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What an opted-out application is given in place of its identifier; it has the same length of 40
// characters.
const std::string kZeros(40, '0');
// Both are 32 letters plus 8 digits, so 40 lower-case hexadecimal characters, which is a valid
// form. They must differ, because the tests tell from the result which of the two was adopted.
const std::string kIdX = std::string(32, 'a') + "00000001";
const std::string kIdY = std::string(32, 'b') + "00000002";

// Must build the same names as the code under test, since slots are found by name: slot 3 is the
// label followed by ".slot.3".
std::string slotName(int slot) { return std::string(PSHOpenDevID::kLabel) + ".slot." + std::to_string(slot); }

Value::Dictionary slotContents(int slot) {
  // Passing false looks the pasteboard up without creating it. Reading a slot must not bring it
  // into existence, or the checks on which slots exist would count it.
  auto pasteboard = Pasteboard::pasteboardWithName(slotName(slot), false);
  return pasteboard ? PSHOpenDevID::_getDictFromPasteboard(*pasteboard) : Value::Dictionary();
}

std::string slotIdentifier(int slot) {
  const Value contents(slotContents(slot));
  // The dictionary is held in a named local so that it outlives this reference. A missing slot
  // gives an empty dictionary and ends up as "(none)", which cannot equal an identifier.
  const Value& identifier = contents[PSHOpenDevID::kIdentifierKey];
  return identifier.isString() ? identifier.asString() : std::string("(none)");
}

// The numbers of the slots that exist.
std::vector<int> existingSlots() {
  std::vector<int> slots;
  // Goes through the numbers in ascending order, so the tests can compare with an exact list.
  // Numbers from kSlotCount upwards are not looked at here.
  for (int slot = 0; slot < PSHOpenDevID::kSlotCount; ++slot) {
    if (Pasteboard::pasteboardWithName(slotName(slot), false)) slots.push_back(slot);
  }
  return slots;
}

// Puts a slot dictionary as another application would have left it.
void writeSlot(int slot, const Value::Dictionary& contents) {
  auto pasteboard = Pasteboard::pasteboardWithName(slotName(slot), true);
  // A failed ASSERT returns from this helper, not from the calling test, which goes on with its
  // later checks.
  ASSERT_TRUE(pasteboard);
  ASSERT_TRUE(PSHOpenDevID::_setDict(contents, *pasteboard));
}

// The number gives both the owner's name and the recorded slot name, so callers pass the number
// they also pass to writeSlot. For example, otherApp(kIdX, 2) is owned by "OTHER-APP-2" and names
// slot 2.
Value::Dictionary otherApp(const std::string& identifier, int n) {
  return {{PSHOpenDevID::kIdentifierKey, identifier},
          {PSHOpenDevID::kAppUIDKey, "OTHER-APP-" + std::to_string(n)},
          {PSHOpenDevID::kSlotKey, slotName(n)}};
}

Value localDictionary() { return plat::UserDefaults::standardUserDefaults()->objectForKey(PSHOpenDevID::kUserDefaultsKey); }

std::string errorText(const plat::Error& error) {
  const Value& text = error.userInfo[PSHOpenDevID::kErrorDescriptionKey];
  return text.isString() ? text.asString() : std::string();
}

// The cached identifier belongs to the process, not to a fixture, so it is cleared on both sides
// of every test. Without that, an identifier from one test's device would answer the first call on
// the next device. The destructor body runs before the members are destroyed, so the device still
// exists at that point.
class PSHOpenDevIDTest : public ::testing::Test {
 protected:
  PSHOpenDevIDTest() { PSHOpenDevID::clearCachedValue(); }
  ~PSHOpenDevIDTest() override { PSHOpenDevID::clearCachedValue(); }

  // The tests compare stored dates with exact values, so time has to come from the virtual clock,
  // which moves when a test advances it.
  hbtest::TestEnvironment env_{{.sharedClock = true}};
  hbtest::TempDevice device_;
};

TEST_F(PSHOpenDevIDTest, IdentifierFormat) {
  const std::string fresh = PSHOpenDevID::_generateFreshOpenDevID();
  EXPECT_TRUE(PSHOpenDevID::isValidOpenDevID(fresh)) << fresh;
  EXPECT_NE(PSHOpenDevID::_generateFreshOpenDevID(), fresh);

  struct FormatCase {
    std::string identifier;
    bool valid;
  };
  // Each bad row breaks the rule in one way: case, one character too few or too many, or a last
  // character outside 0-9 and a-f. The letter g is the first one past that range.
  const FormatCase table[] = {
      {kIdX, true},
      {std::string(40, 'f'), true},
      {std::string(40, 'F'), false},  // upper case
      {std::string(39, 'a'), false},
      {std::string(41, 'a'), false},
      {std::string(39, 'a') + "g", false},
      {std::string(39, 'a') + " ", false},
      {"", false},
  };
  for (const FormatCase& row : table) EXPECT_EQ(PSHOpenDevID::isValidOpenDevID(row.identifier), row.valid) << row.identifier;
}

TEST_F(PSHOpenDevIDTest, FreshDeviceMakesAnIdentifierAndClaimsSlotZero) {
  plat::Error error;
  const std::string value = PSHOpenDevID::valueWithError(&error);
  EXPECT_TRUE(PSHOpenDevID::isValidOpenDevID(value)) << value;
  EXPECT_EQ(error.domain, PSHOpenDevID::kLabel);
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(errorText(error), "APOpenDevID succesfully retrieved");

  EXPECT_THAT(existingSlots(), ElementsAre(0));
  // A persistent pasteboard outlives the process that made it, which is what lets an application
  // started later find the identifier.
  EXPECT_TRUE(Pasteboard::pasteboardWithName(slotName(0), false)->isPersistent());
  const Value local = localDictionary();
  ASSERT_TRUE(local.isDictionary());
  EXPECT_EQ(local[PSHOpenDevID::kIdentifierKey], Value(value));
  EXPECT_EQ(local[PSHOpenDevID::kSlotKey], Value(slotName(0)));
  // No time has passed on the virtual clock, so the creation date is exactly its start.
  EXPECT_EQ(local[PSHOpenDevID::kCreatedTSKey], Value(plat::Date{plat::VirtualClock::kDefaultStart}));
  EXPECT_TRUE(local[PSHOpenDevID::kAppUIDKey].isString());
  EXPECT_FALSE(local.contains(PSHOpenDevID::kOptOutTSKey));
  EXPECT_EQ(Value(slotContents(0)), local) << "the slot holds the local dictionary";

  // The second call is answered from the cache. Value and code are the same as before, so the
  // description is what shows which path was taken.
  EXPECT_EQ(PSHOpenDevID::valueWithError(&error), value);
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(errorText(error), "APOpenDevID in cache from first call");
  EXPECT_EQ(PSHOpenDevID::value(), value);
}

TEST_F(PSHOpenDevIDTest, RelaunchKeepsTheIdentifierTheAppUUIDAndTheSlot) {
  const std::string value = PSHOpenDevID::value();
  const Value appUID = localDictionary()[PSHOpenDevID::kAppUIDKey];
  // These two calls stand in for a relaunch: one drops the cached identifier, the other the
  // defaults object in memory. The next call has to work from what was stored on the device.
  PSHOpenDevID::clearCachedValue();
  plat::UserDefaults::resetStandardUserDefaults();

  plat::Error error;
  EXPECT_EQ(PSHOpenDevID::valueWithError(&error), value);
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(localDictionary()[PSHOpenDevID::kAppUIDKey], appUID);
  EXPECT_THAT(existingSlots(), ElementsAre(0)) << "no second slot for the same application";
}

TEST_F(PSHOpenDevIDTest, TheIdentifierMostSlotsHoldWins) {
  // kIdX has two votes against one for kIdY. The minority sits in slot 0, so taking the first
  // identifier found would fail this test. Slot 1 is left as a gap between used slots, to be
  // claimed.
  writeSlot(0, otherApp(kIdY, 0));
  writeSlot(2, otherApp(kIdX, 2));
  writeSlot(3, otherApp(kIdX, 3));
  EXPECT_EQ(PSHOpenDevID::value(), kIdX);
  EXPECT_THAT(existingSlots(), ElementsAre(0, 1, 2, 3)) << "the first free slot is taken";
  EXPECT_EQ(slotIdentifier(1), kIdX);
}

TEST_F(PSHOpenDevIDTest, LocalIdentifierIsKeptAndADifferentMajorityIsADiscrepancy) {
  // The local dictionary names no slot, so the application still has to claim one. Slots 0 and 1
  // are in use, which makes 2 the first free number.
  plat::UserDefaults::standardUserDefaults()->setObject(
      Value::dictionary({{PSHOpenDevID::kIdentifierKey, kIdY}, {PSHOpenDevID::kAppUIDKey, "MY-APP"}}),
      PSHOpenDevID::kUserDefaultsKey);
  writeSlot(0, otherApp(kIdX, 0));
  writeSlot(1, otherApp(kIdX, 1));

  plat::Error error;
  EXPECT_EQ(PSHOpenDevID::valueWithError(&error), kIdY);
  // Code 2 comes together with a usable value: the local identifier is returned even though both
  // slots disagree with it.
  EXPECT_EQ(error.code, 2);
  EXPECT_EQ(errorText(error),
            "Found a discrepancy between stored APOpenDevID (reliable) and redundant copies; one of the apps on the "
            "device is most likely corrupting the APOpenDevID protocol");
  EXPECT_EQ(slotIdentifier(2), kIdY) << "its own copy goes to the first free slot";
}

// Identifiers from the shared slots are adopted only in their proper form.
TEST_F(PSHOpenDevIDTest, MalformedSlotIdentifiersAreNeverAdopted) {
  // In order: upper case, too short, letters outside the hexadecimal range, a number instead of a
  // string, and 41 characters.
  const Value badValues[] = {Value(std::string(40, 'A')), Value("short"), Value(std::string(40, 'z')), Value(42),
                             Value(kIdX + "0")};
  int slot = 0;
  for (const Value& bad : badValues) {
    // Every bad value goes into two slots, so it would have a majority over a single vote if it
    // were counted. The five values fill slots 0 to 9, and slot 10 then gets bytes that are not a
    // dictionary.
    writeSlot(slot, {{PSHOpenDevID::kIdentifierKey, bad}, {PSHOpenDevID::kAppUIDKey, "OTHER"}});
    writeSlot(slot + 1, {{PSHOpenDevID::kIdentifierKey, bad}, {PSHOpenDevID::kAppUIDKey, "OTHER"}});
    slot += 2;
  }
  Pasteboard::pasteboardWithName(slotName(slot), true)->setData(plat::Data{'j', 'u', 'n', 'k'}, PSHOpenDevID::kLabel);

  const std::string value = PSHOpenDevID::value();
  EXPECT_TRUE(PSHOpenDevID::isValidOpenDevID(value));
  EXPECT_EQ(slotIdentifier(0), value) << "a slot holding nothing usable is free";
}

TEST_F(PSHOpenDevIDTest, MalformedLocalIdentifierIsReplaced) {
  plat::UserDefaults::standardUserDefaults()->setObject(
      Value::dictionary({{PSHOpenDevID::kIdentifierKey, "NOT-AN-ID"}}), PSHOpenDevID::kUserDefaultsKey);
  writeSlot(0, otherApp(kIdX, 0));
  plat::Error error;
  // The malformed local identifier counts as having none, so the slot's identifier is adopted and
  // stored locally. The code is 0, not the 2 of a discrepancy, because there was no valid local
  // identifier to disagree with.
  EXPECT_EQ(PSHOpenDevID::valueWithError(&error), kIdX);
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(localDictionary()[PSHOpenDevID::kIdentifierKey], Value(kIdX));
}

TEST_F(PSHOpenDevIDTest, RecordedSlotNameOutsideTheSchemeIsNeverWritten) {
  // The local identifier is valid and only the recorded slot name is not one of the scheme's. The
  // identifier is kept, while the name is dropped and replaced by that of a newly claimed slot.
  plat::UserDefaults::standardUserDefaults()->setObject(
      Value::dictionary({{PSHOpenDevID::kIdentifierKey, kIdX}, {PSHOpenDevID::kSlotKey, "../../elsewhere"}}),
      PSHOpenDevID::kUserDefaultsKey);
  EXPECT_EQ(PSHOpenDevID::value(), kIdX);
  EXPECT_EQ(Pasteboard::pasteboardWithName("../../elsewhere", false), nullptr);
  EXPECT_THAT(existingSlots(), ElementsAre(0));
  EXPECT_EQ(localDictionary()[PSHOpenDevID::kSlotKey], Value(slotName(0)));
}

TEST_F(PSHOpenDevIDTest, OptOutGivesZerosUntilOptedInAgain) {
  const std::string value = PSHOpenDevID::value();
  const Value slotBefore = Value(slotContents(0));
  // Moves the clock so that the opt-out date differs from the creation date. The start is
  // 12:26:40, so 60 seconds later gives the 12:27:40 in the expected text.
  env_.clock()->advance(std::chrono::seconds(60));
  PSHOpenDevID::setOptOut(true);

  plat::Error error;
  EXPECT_EQ(PSHOpenDevID::valueWithError(&error), kZeros);
  EXPECT_EQ(error.code, 1);
  const std::string appUID = localDictionary()[PSHOpenDevID::kAppUIDKey].asString();
  EXPECT_EQ(errorText(error), "Application with unique id " + appUID +
                                  " is opted-out from APOpenDevID as of 2020-09-13 12:27:40 +0000");
  EXPECT_EQ(localDictionary()[PSHOpenDevID::kOptOutTSKey], Value(plat::Date{plat::VirtualClock::kDefaultStart + 60}));
  EXPECT_EQ(Value(slotContents(0)), slotBefore) << "opting out leaves the slots alone";

  // With the cache empty, the zeros have to come from the opt-out date kept in user defaults.
  PSHOpenDevID::clearCachedValue();
  EXPECT_EQ(PSHOpenDevID::value(), kZeros) << "the opt-out lasts beyond the process";

  // Opting in removes the stored date and brings back the same identifier, which was kept all
  // along, not a fresh one.
  PSHOpenDevID::setOptOut(false);
  EXPECT_EQ(PSHOpenDevID::valueWithError(&error), value);
  EXPECT_EQ(error.code, 0);
  EXPECT_FALSE(localDictionary().contains(PSHOpenDevID::kOptOutTSKey));
}

TEST_F(PSHOpenDevIDTest, AllSlotsFullAdoptsTheMajorityAndWritesNoSlot) {
  // There are 100 slots, so kIdX holds 60 (0 to 59) and kIdY holds 40 (60 to 99).
  for (int slot = 0; slot < PSHOpenDevID::kSlotCount; ++slot) writeSlot(slot, otherApp(slot < 60 ? kIdX : kIdY, slot));
  plat::Error error;
  EXPECT_EQ(PSHOpenDevID::valueWithError(&error), kIdX);
  EXPECT_EQ(error.code, 0);
  // With no slot claimed there is no name to record, yet the call still succeeds with code 0.
  EXPECT_FALSE(localDictionary().contains(PSHOpenDevID::kSlotKey));
  EXPECT_EQ(slotIdentifier(99), kIdY) << "no other application's slot is taken over";
  EXPECT_EQ(Pasteboard::pasteboardWithName(slotName(100), false), nullptr);
}

// The first computation is one at a time: threads racing for it get one identifier.
TEST_F(PSHOpenDevIDTest, ThreadsOfOneProcessGetOneIdentifier) {
  // Sized before any thread starts. Each thread writes to its own element through a reference, so
  // the vector must not grow while they run, and it is read only after all have been joined.
  std::vector<std::string> values(8);
  std::vector<std::thread> threads;
  for (std::string& value : values) threads.emplace_back([&value] { value = PSHOpenDevID::value(); });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::set<std::string>(values.begin(), values.end()).size(), 1u);
  EXPECT_THAT(existingSlots(), ElementsAre(0));
}

TEST_F(PSHOpenDevIDTest, PushDeviceIdIsIPhoneAndEighteenCharacters) {
  const std::string value = PSHOpenDevID::value();
  // The prefix has 6 characters, so the result has 24, made from the first 18 of the identifier's
  // 40.
  EXPECT_EQ(PSHOpenDevIDString(), "iPhone" + value.substr(0, 18));
}

// What a second application on the same device computes, in a process of its
// own. Run only by the tests below.
TEST(PSHOpenDevIDOtherApplication, DISABLED_Run) {
  // The DISABLED_ prefix makes GoogleTest skip this test in an ordinary run. It uses no fixture,
  // because the device to work on is the parent's, named in the environment.
  const char* resultFile = std::getenv("PSH_OPENDEVID_RESULT");
  ASSERT_NE(resultFile, nullptr);
  // Tell the parent this process is here, then wait at its gate, so that
  // several processes start computing at the same moment.
  if (const char* ready = std::getenv("PSH_OPENDEVID_READY")) {
    // Opening a FIFO for writing waits until somebody has it open for reading; the parent does so
    // before it starts a child. One byte stands for one arrival.
    const int fifo = ::open(ready, O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(::write(fifo, "r", 1), 1);
    ::close(fifo);
    const int gate = ::open(std::getenv("PSH_OPENDEVID_GATE"), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(gate, 0);
    // Waits for as long as the parent holds the exclusive lock. The lock asked for is shared so
    // that all children can pass at once when the parent lets go; exclusive locks would let them
    // through one by one.
    ASSERT_EQ(::flock(gate, LOCK_SH), 0);
    ::close(gate);
  }
  const char* action = std::getenv("PSH_OPENDEVID_ACTION");
  // Opting out comes before the first request for the value, so this process computes its answer
  // already opted out.
  if (action && std::string(action) == "optout") PSHOpenDevID::setOptOut(true);
  plat::Error error;
  const std::string value = PSHOpenDevID::valueWithError(&error);
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the parent reads it. The value is on the first line and the code on the second.
  std::ofstream(resultFile) << value << "\n" << error.code << "\n";
}

// A child that left no result file shows up as an empty value with code -1, which is none of the
// codes the tests expect.
struct ChildResult {
  std::string value;
  int code = -1;
};

// The test process is itself one application and each child is another. They share the device
// folder, and so the slots, but each has its own bundle and its own user defaults.
class PSHOpenDevIDTwoProcessTest : public PSHOpenDevIDTest {
 protected:
  // Starts an application of its own (bundle `identifier`) on this device.
  std::unique_ptr<hbtest::SelfProcess> startApplication(const std::string& identifier,
                                                        const std::string& action = "value",
                                                        hbtest::SelfProcess::Environment extra = {}) {
    const fs::path bundle = scratch_ / (identifier + ".app");
    fs::create_directories(bundle);
    // The bundle identifier is what makes the child a different application. Starting the same
    // identifier again is a relaunch that finds its earlier user defaults.
    EXPECT_TRUE(plat::plist::writeFile(bundle / "Info.plist", Value::dictionary({{"CFBundleIdentifier", identifier}}),
                                       plat::plist::Format::Xml));
    // Added to whatever the caller passed, so the ready and gate variables reach the child along
    // with these four.
    extra.insert(extra.end(), {{"HB_DEVICE_DIR", device_.deviceFolder().string()},
                               {"HB_BUNDLE_DIR", bundle.string()},
                               {"PSH_OPENDEVID_ACTION", action},
                               {"PSH_OPENDEVID_RESULT", (scratch_ / (identifier + ".result")).string()}});
    // The first argument must match the suite and test name of the disabled test above, or the
    // child would have nothing to run.
    return std::make_unique<hbtest::SelfProcess>("PSHOpenDevIDOtherApplication.DISABLED_Run", extra,
                                                 scratch_ / (identifier + ".output"));
  }

  ChildResult resultOf(const std::string& identifier) {
    // To be called after the child has been waited for, because the file is written at the very
    // end of its run.
    std::ifstream in(scratch_ / (identifier + ".result"));
    ChildResult result;
    in >> result.value >> result.code;
    return result;
  }

  ChildResult runApplication(const std::string& identifier, const std::string& action = "value") {
    auto child = startApplication(identifier, action);
    // Waits for the child to finish, so applications started this way run one after another and do
    // not compete for a slot.
    EXPECT_TRUE(child->wait());
    return resultOf(identifier);
  }

  std::string slotOwner(int slot) {
    const Value contents(slotContents(slot));
    const Value& owner = contents[PSHOpenDevID::kAppUIDKey];
    return owner.isString() ? owner.asString() : std::string();
  }

  hbtest::TempDir scratch_;
};

TEST_F(PSHOpenDevIDTwoProcessTest, FreshDeviceSecondApplicationAdoptsTheFirstOnesIdentifier) {
  // The child goes first here, while this process has neither a cached nor a local identifier. The
  // value it returns below can only have come from slot 0.
  const ChildResult other = runApplication("com.example.other");
  EXPECT_TRUE(PSHOpenDevID::isValidOpenDevID(other.value));
  EXPECT_EQ(other.code, 0);
  EXPECT_EQ(slotIdentifier(0), other.value);

  plat::Error error;
  EXPECT_EQ(PSHOpenDevID::valueWithError(&error), other.value);
  EXPECT_EQ(error.code, 0);
  EXPECT_THAT(existingSlots(), ElementsAre(0, 1));
  EXPECT_EQ(slotIdentifier(1), other.value);
  EXPECT_NE(slotOwner(0), slotOwner(1)) << "each application writes a slot of its own";
}

TEST_F(PSHOpenDevIDTwoProcessTest, TwoApplicationsShareTheSlots) {
  const std::string mine = PSHOpenDevID::value();
  const ChildResult other = runApplication("com.example.other");
  EXPECT_EQ(other.value, mine);
  EXPECT_EQ(other.code, 0);
  EXPECT_THAT(existingSlots(), ElementsAre(0, 1));
  EXPECT_EQ(slotIdentifier(1), mine);

  const ChildResult again = runApplication("com.example.other");
  EXPECT_EQ(again.value, mine);
  EXPECT_THAT(existingSlots(), ElementsAre(0, 1)) << "a relaunch reuses its slot";
}

TEST_F(PSHOpenDevIDTwoProcessTest, CorruptSlotIsNotAdoptedByTheOtherApplication) {
  // The length is right but Z is not a hexadecimal digit, so the slot counts neither as a vote nor
  // as occupied.
  writeSlot(0, {{PSHOpenDevID::kIdentifierKey, std::string(40, 'Z')}, {PSHOpenDevID::kAppUIDKey, "BROKEN"}});
  const ChildResult other = runApplication("com.example.other");
  EXPECT_TRUE(PSHOpenDevID::isValidOpenDevID(other.value)) << other.value;
  EXPECT_EQ(other.code, 0);
  EXPECT_EQ(slotIdentifier(0), other.value) << "the corrupt slot is reclaimed";

  EXPECT_EQ(PSHOpenDevID::value(), other.value);
}

TEST_F(PSHOpenDevIDTwoProcessTest, OptOutBelongsToOneApplication) {
  const std::string mine = PSHOpenDevID::value();
  const ChildResult optedOut = runApplication("com.example.other", "optout");
  EXPECT_EQ(optedOut.value, kZeros);
  EXPECT_EQ(optedOut.code, 1);

  // Forces this process to consult its own stored state again, now that the other application has
  // opted out.
  PSHOpenDevID::clearCachedValue();
  plat::Error error;
  EXPECT_EQ(PSHOpenDevID::valueWithError(&error), mine) << "this application did not opt out";
  EXPECT_EQ(error.code, 0);

  PSHOpenDevID::setOptOut(true);
  EXPECT_EQ(PSHOpenDevID::value(), kZeros);
  // By now two applications have opted out. The third still gets the identifier because opting out
  // does not clear the slots.
  const ChildResult third = runApplication("com.example.third");
  EXPECT_EQ(third.value, mine) << "the slots still carry the identifier";
}

TEST_F(PSHOpenDevIDTwoProcessTest, AllSlotsFullSecondApplicationAdoptsTheMajority) {
  // Multiples of 3, from 0 to 99, hold kIdY: 34 slots against 66 for kIdX. Slot 0 is among the
  // minority, so the first slot does not decide the outcome.
  for (int slot = 0; slot < PSHOpenDevID::kSlotCount; ++slot) writeSlot(slot, otherApp(slot % 3 ? kIdX : kIdY, slot));
  const ChildResult other = runApplication("com.example.other");
  EXPECT_EQ(other.value, kIdX);
  EXPECT_EQ(other.code, 0);
  for (int slot = 0; slot < PSHOpenDevID::kSlotCount; ++slot) {
    EXPECT_EQ(slotOwner(slot), "OTHER-APP-" + std::to_string(slot)) << "slot " << slot << " was taken over";
  }
  EXPECT_EQ(PSHOpenDevID::value(), kIdX);
}

// Applications computing at the same moment on a fresh device agree: the
// scan and the claim of a slot are one step for the whole device.
TEST_F(PSHOpenDevIDTwoProcessTest, ApplicationsStartingTogetherAgreeOnOneIdentifier) {
  const fs::path ready = scratch_ / "ready";
  const fs::path gate = scratch_ / "gate";
  ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
  // Held for reading and writing, the FIFO never reports end of file while
  // the children come and go.
  const int fifo = ::open(ready.c_str(), O_RDWR | O_CLOEXEC);
  const int gateFd = ::open(gate.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fifo, 0);
  ASSERT_GE(gateFd, 0);
  // The lock has to be held before the first child starts, otherwise an early child could pass the
  // gate and claim a slot before the others arrive.
  ASSERT_EQ(::flock(gateFd, LOCK_EX), 0);

  const std::vector<std::string> applications = {"com.example.first", "com.example.second", "com.example.third"};
  std::vector<std::unique_ptr<hbtest::SelfProcess>> children;
  for (const std::string& application : applications) {
    children.push_back(startApplication(application, "value",
                                        {{"PSH_OPENDEVID_READY", ready.string()}, {"PSH_OPENDEVID_GATE", gate.string()}}));
  }
  // Wait until every child stands at the gate (with a real-time limit, in
  // case one dies on the way), then open it for all at once.
  for (size_t arrived = 0; arrived < applications.size(); ++arrived) {
    // The limit is 60000 milliseconds for each arrival. poll returns 1 when a byte is waiting and
    // 0 when the time runs out. Reading a single byte leaves those of other children in the FIFO
    // for the next round.
    pollfd waiting{fifo, POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 60000), 1) << "a child did not arrive";
    char byte;
    ASSERT_EQ(::read(fifo, &byte, 1), 1);
  }
  ::flock(gateFd, LOCK_UN);
  ::close(gateFd);
  ::close(fifo);

  std::set<std::string> values;
  for (size_t i = 0; i < applications.size(); ++i) {
    // All children were started before the first wait, so waiting for them in order does not make
    // them run in order.
    ASSERT_TRUE(children[i]->wait());
    const ChildResult result = resultOf(applications[i]);
    EXPECT_TRUE(PSHOpenDevID::isValidOpenDevID(result.value)) << result.value;
    values.insert(result.value);
  }
  EXPECT_EQ(values.size(), 1u) << "one identifier for the device";
  EXPECT_THAT(existingSlots(), ElementsAre(0, 1, 2));
  // Two applications writing to the same slot would leave fewer than three distinct owners.
  EXPECT_EQ(std::set<std::string>({slotOwner(0), slotOwner(1), slotOwner(2)}).size(), 3u)
      << "each application has a slot of its own";
  // This process computes last, and takes the identifier the three children agreed on.
  EXPECT_EQ(PSHOpenDevID::value(), *values.begin());
}

}  // namespace
