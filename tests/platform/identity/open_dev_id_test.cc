/*
 * Checks that two OpenDevID schemes in one application keep apart, and that an oversized record in
 * a pasteboard slot does not hold up a lookup. The tests obtain an identifier, change an opt-out
 * or a slot, and ask again. Clearing the cached value between the steps matters: without it the
 * answer could come from memory and the stored records would go untested.
 */
#include "platform/identity/open_dev_id.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/foundation/clock/clock.h"
#include "foundation/doubling_archive.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/pasteboard/pasteboard.h"
#include "support/device_fixture.h"
#include "support/test_environment.h"

namespace plat {
namespace {

// Two schemes of one application: each has its own names, record, slots and cache.
class FirstScheme : public OpenDevID<FirstScheme> {
 public:
  // The first name is the error domain and the prefix of the slot names; the last one begins the
  // description in the error.
  static constexpr OpenDevIDNames kNames{"com.example.first", "First", "First", "First_app",
                                         "First_created",     "First_slot", "First_optOut", "FirstID"};
};
class SecondScheme : public OpenDevID<SecondScheme> {
 public:
  static constexpr OpenDevIDNames kNames{"com.example.second", "Second", "Second", "Second_app",
                                         "Second_created",     "Second_slot", "Second_optOut", "SecondID"};
};

class OpenDevIDSchemes : public ::testing::Test {
 protected:
  OpenDevIDSchemes() {
    // The cached values are static and outlive a test, so an identifier from an earlier device
    // could answer here. They are cleared on both sides, while env_ and device_ exist: a
    // constructor body runs after the members are built, a destructor body before they go.
    FirstScheme::clearCachedValue();
    SecondScheme::clearCachedValue();
  }
  ~OpenDevIDSchemes() override {
    FirstScheme::clearCachedValue();
    SecondScheme::clearCachedValue();
  }

  // Declared before the device, so it is set up first and torn down last.
  hbtest::TestEnvironment env_{{.sharedClock = true}};
  hbtest::TempDevice device_;
};

TEST_F(OpenDevIDSchemes, EachSchemeKeepsItsOwnNamesAndCache) {
  Error error;
  const std::string first = FirstScheme::valueWithError(&error);
  // The error is filled in on success too; its code, not its presence, tells the outcome.
  EXPECT_EQ(error.domain, "com.example.first");
  EXPECT_EQ(error.userInfo[OpenDevIDStore::kErrorDescriptionKey].stringValue(), "FirstID succesfully retrieved");
  const std::string second = SecondScheme::valueWithError(&error);
  EXPECT_EQ(error.userInfo[OpenDevIDStore::kErrorDescriptionKey].stringValue(), "SecondID succesfully retrieved")
      << "the first scheme's cache does not answer for the second";
  EXPECT_NE(first, second);

  EXPECT_EQ(FirstScheme::slotName(0), "com.example.first.slot.0");
  // `false` looks a pasteboard up without creating it, so the check cannot make itself true.
  EXPECT_TRUE(Pasteboard::pasteboardWithName("com.example.first.slot.0", false));
  EXPECT_TRUE(Pasteboard::pasteboardWithName("com.example.second.slot.0", false));
  EXPECT_FALSE(Pasteboard::pasteboardWithName("com.example.first.slot.1", false)) << "neither took the other's slot";
  const auto defaults = UserDefaults::standardUserDefaults();
  // The record is a dictionary, with the identifier under a key inside it.
  EXPECT_EQ(defaults->objectForKey("First")["First"], Value(first));
  EXPECT_EQ(defaults->objectForKey("Second")["Second"], Value(second));

  SecondScheme::setOptOut(true);
  // An opted-out scheme answers with 40 zeros, although an identifier was retrieved just before.
  EXPECT_EQ(SecondScheme::valueWithError(&error), std::string(40, '0'));
  EXPECT_EQ(error.code, OpenDevIDStore::kOptedOut);
  // Makes the first scheme read its stored record again, so the opt-out is checked against storage
  // and not just memory.
  FirstScheme::clearCachedValue();
  EXPECT_EQ(FirstScheme::valueWithError(&error), first) << "an opt-out belongs to its scheme";
  EXPECT_EQ(error.code, OpenDevIDStore::kRetrieved);
}

// Another application may plant anything in a slot. A keyed archive whose
// objects each list the next one twice is read in moments and ignored, as an
// unreadable record is, for every n up to 40.
TEST_F(OpenDevIDSchemes, ASlotThatWouldExpandExponentiallyIsReadInMomentsAndIgnored) {
  Error error;
  const std::string identifier = FirstScheme::valueWithError(&error);
  // Following each reference separately would take about 2^n steps: a million for n = 20, but
  // 10^12 for n = 40, far beyond the one-second limit.
  for (int n : {20, 30, 40}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    // `true` creates the slot. It is the one after slot 0, which holds the scheme's own record.
    std::shared_ptr<Pasteboard> slot = Pasteboard::pasteboardWithName(FirstScheme::slotName(1), true);
    ASSERT_TRUE(slot);
    ASSERT_TRUE(slot->setData(hbtest::doublingArchive(n), FirstScheme::kNames.label));
    // Without this the cached identifier would be returned and the planted archive never read.
    FirstScheme::clearCachedValue();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FirstScheme::valueWithError(&error), identifier);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(error.code, OpenDevIDStore::kRetrieved);
  }
}

}  // namespace
}  // namespace plat
